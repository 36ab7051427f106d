// The forced password change: the account signed in with a temporary
// password and must pick its own before anything else.
import { useRef, useState, type FormEvent } from "react";
import { KeyRound } from "lucide-react";
import { gateway_request } from "../services/gateway";
import { AuthFrame } from "./SignIn";
import { Logo } from "./Logo";

export const PASSWORD_MISMATCH = "Passwords do not match";

function PasswordField(props: { label: string; value: string; onChange: (v: string) => void; autoComplete: string; autoFocus?: boolean }) {
  return (
    <label className="field">
      <span>{props.label}</span>
      <input
        type="password"
        required
        autoComplete={props.autoComplete}
        autoFocus={props.autoFocus}
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
      />
    </label>
  );
}

export function PasswordChange(props: { onChanged: () => void }) {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const running = useRef(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (running.current) return;
    if (next !== confirm) {
      setError(PASSWORD_MISMATCH);
      return;
    }
    running.current = true;
    setBusy(true);
    setError("");
    try {
      await gateway_request("/auth/password", {
        method: "PUT",
        body: JSON.stringify({ currentPassword: current, newPassword: next }),
        silent: true,
      });
      props.onChanged();
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : "The password could not be changed");
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <AuthFrame label="Change password">
      <div className="row auth-brand">
        <Logo size={32} />
        <span className="brand-name">Orvantis</span>
      </div>
      <span className="kicker">SECURITY REQUIRED</span>
      <h1 className="auth-heading">Change the temporary password.</h1>
      <p className="muted">Your temporary password cannot be used after initial setup.</p>
      <form className="stack auth-fields" onSubmit={submit} noValidate>
        <PasswordField label="Current password" value={current} onChange={setCurrent} autoComplete="current-password" autoFocus />
        <PasswordField label="New password" value={next} onChange={setNext} autoComplete="new-password" />
        <PasswordField label="Confirm new password" value={confirm} onChange={setConfirm} autoComplete="new-password" />
        <p className="caption">Minimum 12 characters, upper/lower case and a number.</p>
        {error ? (
          <p className="auth-error" role="alert">
            {error}
          </p>
        ) : null}
        <button type="submit" className="btn primary auth-submit" aria-busy={busy}>
          <KeyRound size={16} aria-hidden="true" />
          {busy ? "Securing account…" : "Secure account"}
        </button>
      </form>
    </AuthFrame>
  );
}
