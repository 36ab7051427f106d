// The views built so far, by view id; every other id opens the shell's
// placeholder. One line per view.
import type { ViewComponent } from "../shell/view_props";
import { ProfileView, ProjectsView, SettingsView } from "./account/AccountPage";

export const VIEW_COMPONENTS: Record<string, ViewComponent> = {
  Profile: ProfileView,
  Projects: ProjectsView,
  Settings: SettingsView,
};
