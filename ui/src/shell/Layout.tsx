// The signed-in workspace: sidebar navigation with the account menu, the top
// bar (project selector, notifications, connection badge, update button,
// Help), the notice bar, breadcrumbs and the open view. The onboarding gate
// is rendered first; while it is open the workspace is inert.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Bell, ChevronRight, ChevronsUpDown, CircleHelp, LoaderCircle, LogOut, Menu, Settings, UserRound, X } from "lucide-react";
import { PRODUCT_NAME } from "../config";
import { NoticeBar } from "../widgets/NoticeBar";
import { LayoutCrumbs, MAKER_DOMAIN } from "../widgets/PageHeader";
import { Select } from "../widgets/Select";
import { useMenu } from "../widgets/use_menu";
import { SchedulerLater } from "./background_later";
import { UpdateButton } from "./update_button";
import { CONNECTION_LABELS, useConnection } from "./use_connection";
import { Logo } from "./Logo";
import { NotificationsPanel, notifications_label } from "./notifications_slot";
import { initials } from "../views/account/account";
import { ViewFrame } from "./lazy_view";
import { OnboardingGate } from "./onboarding_slot";
import { project_mark, useProjects, type ProjectState } from "./use_projects";
import type { ViewComponent } from "./view_props";
import { NAV_GROUPS, breadcrumb_root, view_info } from "./views";

export interface Account {
  name?: string;
  email?: string;
}

export interface LayoutProps {
  active: string;
  ready: boolean;
  open: (id: string) => void;
  navOpen: boolean;
  setNavOpen: (open: boolean) => void;
  views: Record<string, ViewComponent>;
  account: Account | null;
  onSignOut: () => void; // the account menu's "Sign out": the shell tells the gateway and ends the session
  Placeholder: (props: { id: string; open: (id: string) => void }) => React.ReactNode;
}

export function ViewLoader({ id }: { id: string }) {
  return (
    <div className="view-loader" role="status" aria-live="polite">
      <LoaderCircle size={22} className="spin" aria-hidden="true" />
      <strong>Opening {id}</strong>
      <span className="muted">Preparing the workspace and loading project data…</span>
    </div>
  );
}

function NavItem({ id, active, open }: { id: string; active: boolean; open: (id: string) => void }) {
  const Icon = view_info(id).icon;
  return (
    <li>
      <button type="button" className={active ? "nav-item active" : "nav-item"} aria-current={active ? "page" : undefined} title={id} onClick={() => open(id)}>
        <Icon size={18} aria-hidden="true" />
        <span className="nav-label">{id}</span>
      </button>
    </li>
  );
}

function AccountMenu({ account, open, onSignOut }: { account: Account | null; open: (id: string) => void; onSignOut: () => void }) {
  const { open: shown, setOpen: setShown, id, holderProps, triggerProps } = useMenu();
  const name = account?.name || account?.email || "Account";
  const pick = (action: () => void) => () => {
    setShown(false);
    action();
  };
  return (
    <div className="menu-holder account" {...holderProps}>
      <button type="button" className="account-button" aria-label="Open account menu" {...triggerProps}>
        <span className="account-avatar" aria-hidden="true">
          {initials(account?.name, account?.email, "Account")}
        </span>
        <span className="account-text">
          <span className="account-name">{name}</span>
          {account?.email && account.email !== name ? <span className="caption">{account.email}</span> : null}
        </span>
        <ChevronsUpDown size={14} aria-hidden="true" className="account-chevron" />
      </button>
      {shown ? (
        <div className="menu account-menu" role="menu" id={id} aria-label="Account">
          <button type="button" role="menuitem" className="menu-item" onClick={pick(() => open("Profile"))}>
            <UserRound size={15} aria-hidden="true" /> Profile
          </button>
          <button type="button" role="menuitem" className="menu-item" onClick={pick(() => open("Settings"))}>
            <Settings size={15} aria-hidden="true" /> Settings
          </button>
          <button type="button" role="menuitem" className="menu-item" onClick={pick(onSignOut)}>
            <LogOut size={15} aria-hidden="true" /> Sign out
          </button>
        </div>
      ) : null}
    </div>
  );
}

function ConnectionBadge() {
  const state = useConnection();
  return (
    <span className={`connection ${state}`} title="Pellark API status" role="status">
      <span className="connection-dot" aria-hidden="true" />
      {CONNECTION_LABELS[state]}
    </span>
  );
}

function ProjectSelector({ state, choose }: { state: ProjectState; choose: (id: string) => void }) {
  const current = state.projects.find((p) => String(p.id) === state.selected);
  return (
    <div className="project-selector">
      <span className="project-mark" aria-hidden="true">
        {project_mark(current?.name)}
      </span>
      <Select
        label="Current project"
        className="compact"
        value={state.selected}
        placeholder={state.loaded ? "Select a project" : "Loading projects…"}
        options={state.projects.map((p) => ({
          value: String(p.id),
          label: p.name || String(p.domain ?? p.id),
          description: typeof p.domain === "string" ? p.domain : undefined,
        }))}
        onChange={choose}
      />
    </div>
  );
}

export function Layout(props: LayoutProps) {
  const { active, open, navOpen, setNavOpen } = props;
  const [projects, choose, gateKey] = useProjects();
  const [gateOpen, setGateOpen] = useState(false);
  const [panelShown, setPanelShown] = useState(false);
  const [unread, setUnread] = useState(0);
  const bell = useRef<HTMLButtonElement>(null);
  const bellLabel = useMemo(() => notifications_label(unread), [unread]);

  const info = view_info(active);
  const root = breadcrumb_root(active);
  const crumbLabels = useMemo(() => [root.label, active], [root.label, active]);
  const View = props.views[active];
  const projectId = projects.selected;

  // Escape closes the slid-in navigation of a narrow window.
  useEffect(() => {
    if (!navOpen) return;
    const on_key = (event: KeyboardEvent) => {
      if (event.key === "Escape") setNavOpen(false);
    };
    window.addEventListener("keydown", on_key);
    return () => window.removeEventListener("keydown", on_key);
  }, [navOpen, setNavOpen]);

  const closePanel = useCallback(() => {
    setPanelShown(false);
    bell.current?.focus();
  }, []);

  return (
    <div className={navOpen ? "shell nav-open" : "shell"}>
      <OnboardingGate key={gateKey} projectId={projectId} open={open} onOpenChange={setGateOpen} />
      {gateOpen ? null : <SchedulerLater />}
      <div className="scrim" hidden={!navOpen} onClick={() => setNavOpen(false)} />
      <aside className="sidebar" aria-label="Navigation" inert={gateOpen} aria-hidden={gateOpen || undefined}>
        <div className="brand">
          <Logo size={32} />
          <div className="brand-text">
            <span className="brand-name">{PRODUCT_NAME}</span>
            <span className="caption">{MAKER_DOMAIN}</span>
          </div>
          <button type="button" className="btn ghost icon small nav-close" aria-label="Close navigation" onClick={() => setNavOpen(false)}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <nav className="nav">
          {NAV_GROUPS.map((group) => (
            <div className="nav-group" key={group.label}>
              <span className="kicker nav-group-label">{group.label}</span>
              <ul aria-label={group.label}>
                {group.views.map((id) => (
                  <NavItem key={id} id={id} active={id === active} open={open} />
                ))}
              </ul>
            </div>
          ))}
        </nav>
        <div className="sidebar-foot">
          <AccountMenu account={props.account} open={open} onSignOut={props.onSignOut} />
        </div>
      </aside>
      <div className="main" inert={gateOpen} aria-hidden={gateOpen || undefined}>
        <header className="topbar">
          <div className="row">
            <button type="button" className="btn ghost icon nav-open-button" aria-label="Open navigation" onClick={() => setNavOpen(true)}>
              <Menu size={18} aria-hidden="true" />
            </button>
            <ProjectSelector state={projects} choose={choose} />
          </div>
          <div className="row topbar-actions">
            <button
              ref={bell}
              type="button"
              className="btn ghost icon bell"
              aria-label={bellLabel}
              aria-expanded={panelShown}
              onClick={() => setPanelShown((s) => !s)}
            >
              <Bell size={18} aria-hidden="true" />
              {unread > 0 ? <span className="bell-count">{unread > 99 ? "99+" : unread}</span> : null}
            </button>
            <ConnectionBadge />
            <UpdateButton />
            <button type="button" className="btn ghost" onClick={() => open("Help")}>
              <CircleHelp size={18} aria-hidden="true" />
              Help
            </button>
          </div>
        </header>
        <NoticeBar />
        <nav className="crumbs" aria-label="Breadcrumbs">
          <info.icon size={15} aria-hidden="true" />
          <button type="button" className="crumb" onClick={() => open(root.opens)}>
            {root.label}
          </button>
          <ChevronRight size={14} className="muted" aria-hidden="true" />
          <span className="crumb current" aria-current="page">
            {active}
          </span>
        </nav>
        <main className="content" key={`${active}|${projectId}`} aria-label={info.id}>
          <LayoutCrumbs.Provider value={crumbLabels}>
            {!props.ready || !projects.loaded ? (
              <ViewLoader id={active} />
            ) : View ? (
              <ViewFrame id={active} fallback={<ViewLoader id={active} />}>
                <View open={open} projectId={projectId} />
              </ViewFrame>
            ) : (
              <props.Placeholder id={active} open={open} />
            )}
          </LayoutCrumbs.Provider>
        </main>
      </div>
      <NotificationsPanel shown={panelShown} onClose={closePanel} onUnreadChange={setUnread} />
    </div>
  );
}
