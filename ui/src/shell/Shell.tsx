// The root of the page: the sign-in gate, the forced password change and,
// once signed in, the layout with the open view. A view id without a
// component in the table it is given (views/index.ts has one for every view
// of the navigation) shows a placeholder panel.
import { useCallback, useEffect, useRef, useState } from "react";
import { Construction } from "lucide-react";
import { PRODUCT_NAME } from "../config";
import { StatePanel, ViewHeader } from "../design/components";
import { BackgroundLoopLater } from "./background_later";
import { CoreUnreachable } from "./CoreUnreachable";
import { DatabaseNotice } from "./use_database_notice";
import { Layout, ViewLoader } from "./Layout";
import { PasswordChange } from "./PasswordChange";
import { SignIn } from "./SignIn";
import { TEST_VIEWS } from "./test_views";
import { useSession } from "./use_session";
import type { ViewComponent } from "./view_props";
import { ACTIVE_VIEW_KEY, stored_view, view_info } from "./views";

// The views' components, by id; an id without one gets the placeholder.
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

export function Shell({ views = {} }: { views?: ViewComponents }) {
  const { session, unreachable, checking, account, signedIn, passwordChanged, signOut } = useSession();
  const [navOpen, setNavOpen] = useState(false);
  const { active, ready, open } = useViewSwitch(() => setNavOpen(false));

  if (unreachable) return <CoreUnreachable />;
  if (!session.signedIn) {
    return <SignIn message={session.message} onSignedIn={signedIn} />;
  }
  if (checking) {
    return (
      <main className="full-page" aria-label="Signing in">
        <ViewLoader id={active} />
      </main>
    );
  }
  if (session.mustChange) {
    return <PasswordChange onChanged={passwordChanged} />;
  }
  return (
    <>
      <BackgroundLoopLater />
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
      {/* after the layout, whose notice bar shows what it raises */}
      <DatabaseNotice />
    </>
  );
}
