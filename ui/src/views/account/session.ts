// Ending the session on this device: the stored token goes and the shell is
// told (the same event as an expired session, without a message).
import { EVENTS, PASSWORD_CHANGE_KEY, TOKEN_KEY } from "../../lib/keys";

export function end_local_session(): void {
  localStorage.removeItem(TOKEN_KEY);
  localStorage.removeItem(PASSWORD_CHANGE_KEY);
  window.dispatchEvent(new CustomEvent(EVENTS.authExpired, { detail: { signedOut: true } }));
}
