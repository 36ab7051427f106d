// The sign-in state of the page: what local storage says at start, and how
// sign-in, a forced password change, sign-out and an expired session move
// it. Plain functions so the rules can be tested without a page.
import { reset_rule_loader } from "../api/analysis";
import { drop_remote_results } from "../api/transport/cache";
import { PASSWORD_CHANGE_KEY, TOKEN_KEY } from "../lib/keys";

export const SESSION_EXPIRED_FALLBACK = "Your session has expired. Please sign in again.";

export interface Session {
  signedIn: boolean;
  mustChange: boolean;
  // Shown on the sign-in screen under "You were signed out".
  message: string;
}

export type SessionAction =
  | { type: "signed-in"; mustChange: boolean }
  | { type: "must-change"; value: boolean }
  | { type: "password-changed" }
  | { type: "auth-expired"; message?: unknown }
  | { type: "signed-out" };

export function initial_session(storage: Storage = localStorage): Session {
  return {
    signedIn: Boolean(storage.getItem(TOKEN_KEY)),
    mustChange: storage.getItem(PASSWORD_CHANGE_KEY) === "true",
    message: "",
  };
}

export function session_reducer(state: Session, action: SessionAction): Session {
  switch (action.type) {
    case "signed-in":
      return { signedIn: true, mustChange: action.mustChange, message: "" };
    case "must-change":
      return state.mustChange === action.value ? state : { ...state, mustChange: action.value };
    case "password-changed":
      return { ...state, mustChange: false };
    case "auth-expired": {
      const message = typeof action.message === "string" && action.message ? action.message : SESSION_EXPIRED_FALLBACK;
      return { signedIn: false, mustChange: false, message };
    }
    case "signed-out":
      return { signedIn: false, mustChange: false, message: "" };
  }
}

// Whether the account must change its password, as the shell keeps it
// across restarts.
export function store_must_change(value: boolean, storage: Storage = localStorage): void {
  storage.setItem(PASSWORD_CHANGE_KEY, value ? "true" : "false");
}

// A successful sign-in: the token and the must-change flag are kept, and
// whatever the previous account cached from the gateway is dropped; the rule
// loader starts its page session again from the core's cache.
export function store_sign_in(token: string, mustChange: boolean, storage: Storage = localStorage): void {
  storage.setItem(TOKEN_KEY, token);
  store_must_change(mustChange, storage);
  drop_remote_results();
  reset_rule_loader();
}

export function clear_password_change(storage: Storage = localStorage): void {
  storage.removeItem(PASSWORD_CHANGE_KEY);
}

// Sign-out: the gateway's cached answers, the rule set kept in memory and
// the session keys go.
export function clear_session(storage: Storage = localStorage): void {
  drop_remote_results();
  reset_rule_loader();
  storage.removeItem(TOKEN_KEY);
  storage.removeItem(PASSWORD_CHANGE_KEY);
}
