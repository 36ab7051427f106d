// The views built so far, by view id; every other id opens the shell's
// placeholder. One line per view.
import type { ViewComponent } from "../shell/view_props";
import { ProfileView, ProjectsView, SettingsView } from "./account/AccountPage";
import { AgentReadinessView } from "./agent_readiness/AgentReadinessView";
import { AIAnalysisView } from "./ai_analysis/AIAnalysisView";
import { AutomationView } from "./automation/AutomationView";
import { AutopilotView } from "./autopilot/AutopilotView";
import { AIVisibilityView } from "./ai_visibility/AIVisibilityView";
import { AlgorithmMonitorView } from "./algorithm_monitor/AlgorithmMonitorView";
import { ClusterLabView } from "./cluster_lab/ClusterLabView";
import { ExpiredDomainsView } from "./expired_domains/ExpiredDomainsView";
import { HelpView } from "./help/HelpView";
import { MonitoringView } from "./monitoring/MonitoringView";
import { ContentView } from "./content/ContentView";
import { ContentGradeView } from "./content_grade/ContentGradeView";
import { ExperimentsView } from "./experiments/ExperimentsView";
import { OpportunitiesView } from "./opportunities/OpportunitiesView";
import { OverviewView } from "./overview/OverviewView";
import { PerformanceView } from "./performance/PerformanceView";
import { ReportsView } from "./reports/ReportsView";
import { RequirementsView } from "./requirements/RequirementsView";
import { SiteCrawlView } from "./site_crawl/SiteCrawlView";
import { ToolbenchView } from "./toolbench/ToolbenchView";
import { SiteStrategyView } from "./site_strategy/SiteStrategyView";

export const VIEW_COMPONENTS: Record<string, ViewComponent> = {
  Overview: OverviewView,
  "Site Crawl": SiteCrawlView,
  Requirements: RequirementsView,
  "AI Analysis": AIAnalysisView,
  "SEO Opportunities": OpportunitiesView,
  Reports: ReportsView,
  Performance: PerformanceView,
  Content: ContentView,
  "Content Grade": ContentGradeView,
  Experiments: ExperimentsView,
  Help: HelpView,
  Monitoring: MonitoringView,
  Automation: AutomationView,
  "SEO AI Autopilot": AutopilotView,
  "Agent Readiness": AgentReadinessView,
  Toolbench: ToolbenchView,
  "Algorithm Monitor": AlgorithmMonitorView,
  "Expired Domains": ExpiredDomainsView,
  "Cluster Lab": ClusterLabView,
  "Site Strategy": SiteStrategyView,
  "AI Visibility": AIVisibilityView,
  Profile: ProfileView,
  Projects: ProjectsView,
  Settings: SettingsView,
};
