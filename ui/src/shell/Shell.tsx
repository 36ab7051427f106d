// The root of the page: the sign-in gate, the forced password change and,
// once signed in, the layout with the open view. Views that are not built
// yet show a placeholder panel.
import { useCallback, useEffect, useReducer, useRef, useState } from "react";
import { Construction } from "lucide-react";
import { load_me } from "../api/account";
import { on_crawl_job_finished } from "../api/crawl_jobs";
import { on_bridge_auth_failure } from "../api/session";
import { useAsync, useWindowEvent } from "../hooks";
import { PRODUCT_NAME } from "../config";
import { StatePanel, ViewHeader } from "../design/components";
import { drop_crawl_results, follow_project_changes } from "../services/cache";
import { EVENTS } from "../services/keys";
import { BackgroundLoop } from "./background_slot";
import { CoreUnreachable } from "./CoreUnreachable";
import { Layout, ViewLoader, type Account } from "./Layout";
import { PasswordChange } from "./PasswordChange";
import { clear_password_change, clear_session, initial_session, session_reducer, store_must_change, store_sign_in } from "./session";
import { SignIn } from "./SignIn";
import { TEST_VIEWS } from "./test_views";
import type { ViewComponent } from "./view_props";
import { ACTIVE_VIEW_KEY, stored_view, view_info } from "./views";

// Views built so far, by id; every other id gets the placeholder.
export type ViewComponents = Record<string, ViewComponent>;

export function Placeholder({ id, open }: { id: string; open: (id: string) => void }) {
  const info = view_info(id);
  return (
    <div className="view">
      <ViewHeader kicker={info.section} title={id} description={info.description || undefined} />
      <section className="card" aria-label={`${id} placeholder`}>
        <StatePanel
          icon={<Construction size={22} />}
          title={`${id} is not available yet`}
          action={
            id === "Overview" ? undefined : (
              <button type="button" className="btn secondary" onClick={() => open("Overview")}>
                Go to Overview
              </button>
            )
          }
        >
          This part of {PRODUCT_NAME} is still being built. Everything else in the workspace keeps working.
        </StatePanel>
      </section>
    </div>
  );
}

// The open view and its switching: a new view is "not ready" for two
// animation frames (the loader stands in); a newer switch cancels a pending
// one.
function useViewSwitch(onSwitch: () => void): { active: string; ready: boolean; open: (id: string) => void } {
  const [active, setActive] = useState(() => stored_view(localStorage.getItem(ACTIVE_VIEW_KEY)));
  const [ready, setReady] = useState(true);
  const current = useRef(active);
  const frames = useRef<number[]>([]);
  const on_switch = useRef(onSwitch);
  on_switch.current = onSwitch;

  const cancel = () => {
    for (const frame of frames.current) cancelAnimationFrame(frame);
    frames.current = [];
  };
  useEffect(() => cancel, []);

  const open = useCallback((id: string) => {
    const next = id === "Research" ? "SEO Opportunities" : id;
    if (next === current.current) return;
    current.current = next;
    localStorage.setItem(ACTIVE_VIEW_KEY, next);
    on_switch.current();
    cancel();
    setReady(false);
    setActive(next);
    const first = requestAnimationFrame(() => {
      const second = requestAnimationFrame(() => {
        frames.current = [];
        setReady(true);
      });
      frames.current = [second];
    });
    frames.current = [first];
  }, []);

  return { active, ready, open };
}

interface Me extends Account {
  mustChangePassword?: boolean;
}

export function Shell({ views = {} }: { views?: ViewComponents }) {
  const [session, dispatch] = useReducer(session_reducer, undefined, () => initial_session());
  const [unreachable, setUnreachable] = useState(false);
  const [navOpen, setNavOpen] = useState(false);
  const { active, ready, open } = useViewSwitch(() => setNavOpen(false));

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
  const me = useAsync(() => load_me<Me | null>({ silent: true }), [session.signedIn], { enabled: session.signedIn });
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

  const signOut = useCallback(() => {
    clear_session();
    dispatch({ type: "signed-out" });
  }, []);

  if (unreachable) return <CoreUnreachable />;
  if (!session.signedIn) {
    return (
      <SignIn
        message={session.message}
        onSignedIn={(token, mustChange) => {
          store_sign_in(token, mustChange);
          dispatch({ type: "signed-in", mustChange });
        }}
      />
    );
  }
  if (checking) {
    return (
      <main className="full-page" aria-label="Signing in">
        <ViewLoader id={active} />
      </main>
    );
  }
  if (session.mustChange) {
    return (
      <PasswordChange
        onChanged={() => {
          clear_password_change();
          dispatch({ type: "password-changed" });
        }}
      />
    );
  }
  return (
    <>
      <BackgroundLoop />
      <Layout
        active={active}
        ready={ready}
        open={open}
        navOpen={navOpen}
        setNavOpen={setNavOpen}
        views={{ ...views, ...TEST_VIEWS }}
        account={account}
        onSignOut={signOut}
        Placeholder={Placeholder}
      />
    </>
  );
}
