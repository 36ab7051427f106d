// The shell's session: signed in or not (with the "signed out" message),
// the forced password change, who is signed in, and whether the core can be
// reached at all. It follows the bridge's refused token, finished crawls
// (their lists are read again), project changes, the account page's
// sign-out and profile name, from the start.
import { useCallback, useEffect, useReducer, useState } from "react";
import { load_me, sign_out } from "../api/account";
import { QUIET } from "../api/notice";
import { on_crawl_job_finished } from "../api/crawl_jobs";
import { on_bridge_auth_failure } from "../api/session";
import { useAsync, useWindowEvent } from "../hooks";
import { drop_crawl_results, follow_project_changes } from "../api/transport/cache";
import { EVENTS } from "../lib/keys";
import type { Account } from "./Layout";
import { clear_password_change, clear_session, initial_session, session_reducer, store_must_change, store_sign_in } from "./session";

export function useSession() {
  const [session, dispatch] = useReducer(session_reducer, undefined, () => initial_session());
  const [unreachable, setUnreachable] = useState(false);

  useEffect(() => on_bridge_auth_failure(() => setUnreachable(true)), []);
  // The shell listens for finished crawls from the start (their lists are
  // read again); it is also how a refused token shows up at once.
  useEffect(() => on_crawl_job_finished(() => drop_crawl_results()), []);
  useEffect(() => follow_project_changes(), []);
  // A sign-out from the account page arrives as `{signedOut: true}`: the
  // session ends without the "signed out" box.
  useWindowEvent<CustomEvent<{ message?: unknown; signedOut?: unknown } | null>>(EVENTS.authExpired, (event) => {
    const detail = event.detail;
    if (detail?.signedOut === true) {
      clear_session();
      dispatch({ type: "signed-out" });
    } else {
      dispatch({ type: "auth-expired", message: detail?.message });
    }
  });

  // Who is signed in, and whether the account must change its password; a
  // failure leaves the session as it is.
  const me = useAsync(() => load_me(QUIET), [session.signedIn], { enabled: session.signedIn });
  const checking = session.signedIn && me.loading;
  // "Save profile" renames the account in the sidebar without a reload.
  useWindowEvent<CustomEvent<{ name?: unknown } | null>>(EVENTS.profileSaved, (event) => {
    const name = event.detail?.name;
    if (typeof name === "string") me.set((data) => (data ? { ...data, name } : null));
  });
  const account: Account | null = session.signedIn && me.data ? { name: me.data.name, email: me.data.email } : null;
  useEffect(() => {
    if (!me.data) return;
    const mustChange = me.data.mustChangePassword === true;
    store_must_change(mustChange);
    dispatch({ type: "must-change", value: mustChange });
  }, [me.data]);

  // Signing out from the account menu: the gateway is told (a failure changes
  // nothing here) and the session ends at once.
  const signOut = useCallback(() => {
    void sign_out().catch(() => undefined);
    clear_session();
    dispatch({ type: "signed-out" });
  }, []);

  const signedIn = (token: string, mustChange: boolean) => {
    store_sign_in(token, mustChange);
    dispatch({ type: "signed-in", mustChange });
  };
  const passwordChanged = () => {
    clear_password_change();
    dispatch({ type: "password-changed" });
  };

  return { session, unreachable, checking, account, signedIn, passwordChanged, signOut };
}
