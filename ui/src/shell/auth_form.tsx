// What the sign-in and password-change forms share: one submit at a time
// (a second one while the first runs is ignored), the busy state, the
// failure's text, and the frame, error line and submit button they show.
import { useRef, useState, type FormEvent, type ReactNode } from "react";

export function failure_text(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

export interface SingleSubmit {
  busy: boolean;
  error: string;
  setError: (error: string) => void;
  // Runs `action` unless one is running; its failure's text (or `fallback`)
  // becomes the error.
  submit: (event: FormEvent, action: () => Promise<void>, fallback: string) => Promise<void>;
}

export function useSingleSubmit(): SingleSubmit {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const running = useRef(false);
  const submit = async (event: FormEvent, action: () => Promise<void>, fallback: string) => {
    event.preventDefault();
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError("");
    try {
      await action();
    } catch (e) {
      setError(failure_text(e, fallback));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  return { busy, error, setError, submit };
}

export function AuthFrame(props: { children: ReactNode; aside?: ReactNode; label: string }) {
  return (
    <main className="auth" aria-label={props.label}>
      <div className="auth-card">
        <section className="auth-form">{props.children}</section>
        {props.aside}
      </div>
    </main>
  );
}

export function FormError({ error }: { error: string }) {
  return error ? (
    <p className="auth-error" role="alert">
      {error}
    </p>
  ) : null;
}

export function SubmitButton(props: { busy: boolean; icon: ReactNode; label: string; busyLabel: string }) {
  return (
    <button type="submit" className="btn primary auth-submit" aria-busy={props.busy}>
      {props.icon}
      {props.busy ? props.busyLabel : props.label}
    </button>
  );
}
