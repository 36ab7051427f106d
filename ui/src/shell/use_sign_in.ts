// The sign-in screen's state: "login" (first) and "forgot" (reset link)
// modes, the typed email and password, one submit at a time, and the line
// that a reset link was sent.
import { useState, type FormEvent } from "react";
import { request_password_reset, sign_in } from "../api/account";
import { useSingleSubmit } from "./auth_form";

export const RESET_SENT = "If the account exists, a password reset email has been sent.";

export function useSignIn(onSignedIn: (token: string, mustChange: boolean) => void) {
  const [mode, setMode] = useState<"login" | "forgot">("login");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [info, setInfo] = useState("");
  const { busy, error, setError, submit } = useSingleSubmit();
  const login = mode === "login";

  const send = (event: FormEvent) =>
    submit(
      event,
      async () => {
        if (login) {
          const answer = await sign_in(email, password);
          if (!answer.token) throw new Error("Login failed");
          onSignedIn(answer.token, answer.mustChangePassword);
        } else {
          await request_password_reset(email);
          setInfo(RESET_SENT);
          setMode("login");
        }
      },
      "Login failed",
    );

  const switchMode = (next: "login" | "forgot") => {
    setMode(next);
    setError("");
    setInfo("");
  };

  return { login, email, setEmail, password, setPassword, info, busy, error, send, switchMode };
}
