// Every view of the navigation, by view id (an id missing here would open
// the shell's placeholder). One line per view. Each view's code is its own chunk, fetched
// when the view is first opened: the page's start evaluates the shell only.
import { lazy_view, type ViewLoader } from "../shell/lazy_view";
import type { ViewComponent } from "../shell/view_props";

const VIEW_LOADERS: Record<string, ViewLoader> = {
  Overview: () => import("./overview/OverviewView").then((m) => m.OverviewView),
  "Site Crawl": () => import("./site_crawl/SiteCrawlView").then((m) => m.SiteCrawlView),
  Requirements: () => import("./requirements/RequirementsView").then((m) => m.RequirementsView),
  "AI Analysis": () => import("./ai_analysis/AIAnalysisView").then((m) => m.AIAnalysisView),
  "SEO Opportunities": () => import("./opportunities/OpportunitiesView").then((m) => m.OpportunitiesView),
  Reports: () => import("./reports/ReportsView").then((m) => m.ReportsView),
  Performance: () => import("./performance/PerformanceView").then((m) => m.PerformanceView),
  Content: () => import("./content/ContentView").then((m) => m.ContentView),
  "Content Grade": () => import("./content_grade/ContentGradeView").then((m) => m.ContentGradeView),
  Experiments: () => import("./experiments/ExperimentsView").then((m) => m.ExperimentsView),
  Help: () => import("./help/HelpView").then((m) => m.HelpView),
  Monitoring: () => import("./monitoring/MonitoringView").then((m) => m.MonitoringView),
  Automation: () => import("./automation/AutomationView").then((m) => m.AutomationView),
  "SEO AI Autopilot": () => import("./autopilot/AutopilotView").then((m) => m.AutopilotView),
  "Agent Readiness": () => import("./agent_readiness/AgentReadinessView").then((m) => m.AgentReadinessView),
  Toolbench: () => import("./toolbench/ToolbenchView").then((m) => m.ToolbenchView),
  "Algorithm Monitor": () => import("./algorithm_monitor/AlgorithmMonitorView").then((m) => m.AlgorithmMonitorView),
  "Expired Domains": () => import("./expired_domains/ExpiredDomainsView").then((m) => m.ExpiredDomainsView),
  "Cluster Lab": () => import("./cluster_lab/ClusterLabView").then((m) => m.ClusterLabView),
  "Site Strategy": () => import("./site_strategy/SiteStrategyView").then((m) => m.SiteStrategyView),
  "AI Visibility": () => import("./ai_visibility/AIVisibilityView").then((m) => m.AIVisibilityView),
  Profile: () => import("./account/AccountPage").then((m) => m.ProfileView),
  Projects: () => import("./account/AccountPage").then((m) => m.ProjectsView),
  Settings: () => import("./account/AccountPage").then((m) => m.SettingsView),
};

export const VIEW_COMPONENTS: Record<string, ViewComponent> = Object.fromEntries(Object.entries(VIEW_LOADERS).map(([id, load]) => [id, lazy_view(id, load)]));

// Starts fetching a view's code ahead of its first opening (the view the
// page restores, while the session is checked); a failure is left to the
// view's own opening, which shows it.
export function prefetch_view(id: string): void {
  VIEW_LOADERS[id]?.().catch(() => undefined);
}
