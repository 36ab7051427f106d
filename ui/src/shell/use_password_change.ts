// The forced password change's state: the three typed passwords, one
// submit at a time, and the mismatch refused before anything is sent.
import { useState, type FormEvent } from "react";
import { change_password } from "../api/account";
import { useSingleSubmit } from "./auth_form";

export const PASSWORD_MISMATCH = "Passwords do not match";

export function usePasswordChange(onChanged: () => void) {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const { busy, error, setError, submit } = useSingleSubmit();

  const send = (event: FormEvent) => {
    if (next !== confirm) {
      event.preventDefault();
      setError(PASSWORD_MISMATCH);
      return;
    }
    return submit(
      event,
      async () => {
        await change_password(current, next);
        onChanged();
      },
      "The password could not be changed",
    );
  };

  return { current, setCurrent, next, setNext, confirm, setConfirm, busy, error, send };
}
