// The views built so far, by view id; every other id opens the shell's
// placeholder. One line per view.
import type { ViewComponent } from "../shell/view_props";
import { ProfileView, ProjectsView, SettingsView } from "./account/AccountPage";
import { AIAnalysisView } from "./ai_analysis/AIAnalysisView";
import { ContentView } from "./content/ContentView";
import { ContentGradeView } from "./content_grade/ContentGradeView";
import { ExperimentsView } from "./experiments/ExperimentsView";
import { HelpView } from "./help/HelpView";
import { OpportunitiesView } from "./opportunities/OpportunitiesView";
import { OverviewView } from "./overview/OverviewView";
import { ReportsView } from "./reports/ReportsView";
import { SiteCrawlView } from "./site_crawl/SiteCrawlView";

export const VIEW_COMPONENTS: Record<string, ViewComponent> = {
  Overview: OverviewView,
  "Site Crawl": SiteCrawlView,
  "AI Analysis": AIAnalysisView,
  "SEO Opportunities": OpportunitiesView,
  Reports: ReportsView,
  Content: ContentView,
  "Content Grade": ContentGradeView,
  Experiments: ExperimentsView,
  Help: HelpView,
  Profile: ProfileView,
  Projects: ProjectsView,
  Settings: SettingsView,
};
