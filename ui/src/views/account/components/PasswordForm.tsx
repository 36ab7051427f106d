// The password change: the current password and the new one twice.
import { Field } from "../../../widgets/Field";
import { usePasswordChange } from "../use_profile";

export function PasswordForm() {
  const { current, setCurrent, next, setNext, confirm, setConfirm, busy, result, submit } = usePasswordChange();

  return (
    <form className="card stack" aria-label="Change password" onSubmit={(e) => void submit(e)}>
      <div className="stack tight">
        <h2 className="section-title">Change password</h2>
        <p className="muted">Use your current password to secure the account with a new one.</p>
      </div>
      <Field label="Current password">
        <input className="input" type="password" autoComplete="current-password" required value={current} onChange={(e) => setCurrent(e.target.value)} />
      </Field>
      <div className="field-row">
        <Field label="New password">
          <input className="input" type="password" autoComplete="new-password" required minLength={12} value={next} onChange={(e) => setNext(e.target.value)} />
        </Field>
        <Field label="Confirm new password">
          <input
            className="input"
            type="password"
            autoComplete="new-password"
            required
            minLength={12}
            value={confirm}
            onChange={(e) => setConfirm(e.target.value)}
          />
        </Field>
      </div>
      {result ? (
        <p className={result.ok ? "form-ok" : "form-error"} role={result.ok ? "status" : "alert"}>
          {result.text}
        </p>
      ) : null}
      <div className="row">
        <button type="submit" className="btn primary" disabled={busy}>
          {busy ? "Changing…" : "Change password"}
        </button>
        <span className="caption">Minimum 12 characters, upper/lower case and a number.</span>
      </div>
    </form>
  );
}
