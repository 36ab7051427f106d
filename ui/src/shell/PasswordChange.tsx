// The forced password change: the account signed in with a temporary
// password and must pick its own before anything else. Its state and call
// live in use_password_change.
import { KeyRound } from "lucide-react";
import { AuthFrame, FormError, SubmitButton } from "./auth_form";
import { Logo } from "./Logo";
import { usePasswordChange } from "./use_password_change";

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
  const { current, setCurrent, next, setNext, confirm, setConfirm, busy, error, send } = usePasswordChange(props.onChanged);

  return (
    <AuthFrame label="Change password">
      <div className="row auth-brand">
        <Logo size={32} />
        <span className="brand-name">Orvantis</span>
      </div>
      <span className="kicker">SECURITY REQUIRED</span>
      <h1 className="auth-heading">Change the temporary password.</h1>
      <p className="muted">Your temporary password cannot be used after initial setup.</p>
      <form className="stack auth-fields" onSubmit={(event) => void send(event)} noValidate>
        <PasswordField label="Current password" value={current} onChange={setCurrent} autoComplete="current-password" autoFocus />
        <PasswordField label="New password" value={next} onChange={setNext} autoComplete="new-password" />
        <PasswordField label="Confirm new password" value={confirm} onChange={setConfirm} autoComplete="new-password" />
        <p className="caption">Minimum 12 characters, upper/lower case and a number.</p>
        <FormError error={error} />
        <SubmitButton busy={busy} icon={<KeyRound size={16} aria-hidden="true" />} label="Secure account" busyLabel="Securing account…" />
      </form>
    </AuthFrame>
  );
}
