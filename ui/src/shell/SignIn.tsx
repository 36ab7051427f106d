// The sign-in screen: "login" (first) and "forgot" (reset link) modes, with
// the capability panel beside the form. Its state and calls live in
// use_sign_in.
import { useId } from "react";
import { BarChart3, LogIn, Mail, ShieldCheck, Sparkles } from "lucide-react";
import { APP_VERSION, PRODUCT_NAME } from "../config";
import { MAKER_DOMAIN } from "../widgets/PageHeader";
import { AuthFrame, FormError, SubmitButton } from "./auth_form";
import { Logo } from "./Logo";
import { useSignIn } from "./use_sign_in";

export const APP_BUILD = "202610161124";

const CAPABILITIES = [
  { icon: Sparkles, title: "AI Recommendations", text: "Actionable insights powered by advanced AI." },
  { icon: BarChart3, title: "Reports & Exports", text: "Beautiful reports and easy data exports." },
  { icon: ShieldCheck, title: "Secure & Private", text: "Your data is encrypted and never shared." },
];

export function SignIn(props: { message: string; onSignedIn: (token: string, mustChange: boolean) => void }) {
  const { login, email, setEmail, password, setPassword, info, busy, error, send, switchMode: switch_mode } = useSignIn(props.onSignedIn);
  const passwordId = useId();

  const aside = (
    <aside className="auth-aside" aria-label="What you can do">
      <div className="row auth-brand">
        <Logo size={36} />
        <div className="stack auth-brand-text">
          <span className="brand-name">{PRODUCT_NAME}</span>
          <span className="caption">{MAKER_DOMAIN}</span>
        </div>
      </div>
      <ul className="auth-capabilities">
        {CAPABILITIES.map(({ icon: Icon, title, text }) => (
          <li key={title} className="row">
            <span className="auth-capability-icon" aria-hidden="true">
              <Icon size={18} />
            </span>
            <span className="stack">
              <strong>{title}</strong>
              <span className="muted">{text}</span>
            </span>
          </li>
        ))}
      </ul>
      <p className="caption auth-footer">
        Version {APP_VERSION} · Build {APP_BUILD}
      </p>
    </aside>
  );

  return (
    <AuthFrame label="Sign in" aside={aside}>
      <span className="kicker">SECURE WORKSPACE</span>
      <h1 className="auth-heading">{login ? "Welcome back." : "Reset your password."}</h1>
      <p className="muted">{login ? "Sign in to manage crawls, reports and AI recommendations." : "We will email a time-limited reset link."}</p>
      {login && props.message ? (
        <div className="auth-box warning" role="status">
          <strong>You were signed out</strong>
          <span>{props.message}</span>
        </div>
      ) : null}
      {info ? (
        <div className="auth-box success" role="status">
          {info}
        </div>
      ) : null}
      <form className="stack auth-fields" onSubmit={(event) => void send(event)} noValidate>
        <label className="field">
          <span>Email address</span>
          <input type="email" autoComplete="username" autoFocus required value={email} onChange={(e) => setEmail(e.target.value)} />
        </label>
        {login ? (
          <div className="field">
            <span className="row spread">
              <label htmlFor={passwordId}>Password</label>
              <button type="button" className="link-button" onClick={() => switch_mode("forgot")}>
                Forgot password?
              </button>
            </span>
            <input id={passwordId} type="password" autoComplete="current-password" required value={password} onChange={(e) => setPassword(e.target.value)} />
          </div>
        ) : null}
        <FormError error={error} />
        <SubmitButton
          busy={busy}
          icon={login ? <LogIn size={16} aria-hidden="true" /> : <Mail size={16} aria-hidden="true" />}
          label={login ? "Sign in" : "Send reset link"}
          busyLabel={login ? "Signing in…" : "Sending reset link…"}
        />
        {!login ? (
          <button type="button" className="btn ghost" onClick={() => switch_mode("login")}>
            Back to sign in
          </button>
        ) : null}
      </form>
    </AuthFrame>
  );
}
