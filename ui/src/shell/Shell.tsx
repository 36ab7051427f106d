// The frame of the page: sidebar navigation, top bar with breadcrumbs, and
// the open view. Views that are not built yet show a placeholder panel.
import { useCallback, useEffect, useState } from "react";
import { ChevronRight, CircleHelp, Construction } from "lucide-react";
import { listen_event, on_bridge_auth_failure } from "../bridge";
import { APP_VERSION, PRODUCT_NAME } from "../config";
import { StatePanel, ViewHeader } from "../design/components";
import { drop_crawl_results, follow_project_changes } from "../services/cache";
import { load_selected_project } from "../services/loaders";
import { CRAWL_JOB_FINISHED } from "../services/keys";
import { NoticeBar } from "../widgets/NoticeBar";
import { CoreUnreachable } from "./CoreUnreachable";
import { OnboardingGate } from "./onboarding_slot";
import { Logo } from "./Logo";
import type { ViewComponent } from "./view_props";
import { ACTIVE_VIEW_KEY, NAV_GROUPS, breadcrumb_root, stored_view, view_info } from "./views";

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

function NavItem({ id, active, open }: { id: string; active: boolean; open: (id: string) => void }) {
  const Icon = view_info(id).icon;
  return (
    <li>
      <button
        type="button"
        className={active ? "nav-item active" : "nav-item"}
        aria-current={active ? "page" : undefined}
        title={id}
        onClick={() => open(id)}
      >
        <Icon size={18} aria-hidden="true" />
        <span className="nav-label">{id}</span>
      </button>
    </li>
  );
}

export function Shell({ views = {} }: { views?: ViewComponents }) {
  const [active, setActive] = useState(() => stored_view(localStorage.getItem(ACTIVE_VIEW_KEY)));
  const [unreachable, setUnreachable] = useState(false);
  const [projectId, setProjectId] = useState("");

  const open = useCallback((id: string) => {
    const next = id === "Research" ? "SEO Opportunities" : id;
    localStorage.setItem(ACTIVE_VIEW_KEY, next);
    setActive(next);
  }, []);

  useEffect(() => on_bridge_auth_failure(() => setUnreachable(true)), []);
  // The shell listens for finished crawls from the start (their lists are
  // read again); it is also how a refused token shows up at once.
  useEffect(() => listen_event(CRAWL_JOB_FINISHED, () => drop_crawl_results()), []);
  useEffect(() => follow_project_changes(), []);
  useEffect(() => {
    let live = true;
    load_selected_project()
      .then((id) => live && setProjectId(id))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  if (unreachable) return <CoreUnreachable />;

  const info = view_info(active);
  const root = breadcrumb_root(active);
  const View = views[active];

  return (
    <div className="shell">
      <aside className="sidebar" aria-label="Navigation">
        <div className="brand">
          <Logo size={32} />
          <div className="brand-text">
            <span className="brand-name">{PRODUCT_NAME}</span>
            <span className="caption">SEO workspace</span>
          </div>
        </div>
        <nav className="nav">
          {NAV_GROUPS.map((group) => (
            <div className="nav-group" key={group.label}>
              <span className="kicker nav-group-label">{group.label}</span>
              <ul>
                {group.views.map((id) => (
                  <NavItem key={id} id={id} active={id === active} open={open} />
                ))}
              </ul>
            </div>
          ))}
        </nav>
        <div className="sidebar-foot">
          <ul>
            <NavItem id="Profile" active={active === "Profile"} open={open} />
            <NavItem id="Settings" active={active === "Settings"} open={open} />
          </ul>
          <span className="caption version">Version {APP_VERSION}</span>
        </div>
      </aside>
      <div className="main">
        <header className="topbar">
          <nav className="crumbs" aria-label="Breadcrumbs">
            <button type="button" className="crumb" onClick={() => open(root.opens)}>
              <info.icon size={16} aria-hidden="true" />
              {root.label}
            </button>
            <ChevronRight size={14} className="muted" aria-hidden="true" />
            <span className="crumb current" aria-current="page">
              {active}
            </span>
          </nav>
          <div className="row">
            <button type="button" className="btn ghost" onClick={() => open("Help")}>
              <CircleHelp size={18} aria-hidden="true" />
              Help
            </button>
          </div>
        </header>
        <NoticeBar />
        <main className="content" key={`${active}|${projectId}`} aria-label={info.id}>
          {View ? <View open={open} projectId={projectId} /> : <Placeholder id={active} open={open} />}
        </main>
        {localStorage.getItem("pellark-token") ? <OnboardingGate key={projectId} projectId={projectId} open={open} onOpenChange={() => undefined} /> : null}
      </div>
    </div>
  );
}
