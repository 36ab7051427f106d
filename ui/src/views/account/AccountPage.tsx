// The account page behind the view ids "Profile", "Projects" and "Settings":
// three tabs; switching tabs opens the tab's view id, so the breadcrumbs and
// the stored active view follow.
import type { ViewProps } from "../../shell/view_props";
import { PageFrame } from "../../widgets/PageHeader";
import { TAB_VIEWS, type AccountTab } from "./account";
import { ProfileActions } from "./components/ProfileActions";
import { ProfileTab } from "./ProfileTab";
import { ProjectsTab } from "./ProjectsTab";
import { SettingsTab } from "./SettingsTab";
import "../../widgets/forms.css";
import "./account.css";

const TABS: { id: AccountTab; label: string }[] = [
  { id: "profile", label: "Profile" },
  { id: "projects", label: "Projects" },
  { id: "settings", label: "Settings" },
];

export function AccountPage(props: ViewProps & { tab: AccountTab }) {
  const { tab, open } = props;
  return (
    <PageFrame title="Account" description="Manage your profile, access and application settings.">
      <div className="row spread account-tabs-row">
        <div className="tabs" role="tablist" aria-label="Account sections">
          {TABS.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              id={`account-tab-${t.id}`}
              aria-selected={t.id === tab}
              aria-controls="account-tab-panel"
              tabIndex={t.id === tab ? 0 : -1}
              className={t.id === tab ? "tab active" : "tab"}
              onClick={() => t.id !== tab && open(TAB_VIEWS[t.id])}
              onKeyDown={(event) => {
                if (event.key !== "ArrowRight" && event.key !== "ArrowLeft") return;
                const index = TABS.findIndex((x) => x.id === tab);
                const next = TABS[(index + (event.key === "ArrowRight" ? 1 : TABS.length - 1)) % TABS.length];
                open(TAB_VIEWS[next.id]);
              }}
            >
              {t.label}
            </button>
          ))}
        </div>
        {tab === "profile" ? <ProfileActions /> : null}
      </div>
      <div id="account-tab-panel" role="tabpanel" aria-labelledby={`account-tab-${tab}`}>
        {tab === "profile" ? <ProfileTab /> : tab === "projects" ? <ProjectsTab /> : <SettingsTab />}
      </div>
    </PageFrame>
  );
}

export const ProfileView = (props: ViewProps) => <AccountPage {...props} tab="profile" />;
export const ProjectsView = (props: ViewProps) => <AccountPage {...props} tab="projects" />;
export const SettingsView = (props: ViewProps) => <AccountPage {...props} tab="settings" />;
