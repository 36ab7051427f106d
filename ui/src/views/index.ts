// The views built so far, by view id; every other id opens the shell's
// placeholder. One line per view.
import type { ViewComponent } from "../shell/view_props";
import { ProfileView, ProjectsView, SettingsView } from "./account/AccountPage";
import { AIAnalysisView } from "./ai_analysis/AIAnalysisView";
import { AIVisibilityView } from "./ai_visibility/AIVisibilityView";
import { AlgorithmMonitorView } from "./algorithm_monitor/AlgorithmMonitorView";
import { ClusterLabView } from "./cluster_lab/ClusterLabView";
import { ExpiredDomainsView } from "./expired_domains/ExpiredDomainsView";
import { HelpView } from "./help/HelpView";
import { OverviewView } from "./overview/OverviewView";
import { ReportsView } from "./reports/ReportsView";
import { SiteCrawlView } from "./site_crawl/SiteCrawlView";
import { SiteStrategyView } from "./site_strategy/SiteStrategyView";

export const VIEW_COMPONENTS: Record<string, ViewComponent> = {
  Overview: OverviewView,
  "Site Crawl": SiteCrawlView,
  "AI Analysis": AIAnalysisView,
  Reports: ReportsView,
  Help: HelpView,
  "Algorithm Monitor": AlgorithmMonitorView,
  "Expired Domains": ExpiredDomainsView,
  "Cluster Lab": ClusterLabView,
  "Site Strategy": SiteStrategyView,
  "AI Visibility": AIVisibilityView,
  Profile: ProfileView,
  Projects: ProjectsView,
  Settings: SettingsView,
};
