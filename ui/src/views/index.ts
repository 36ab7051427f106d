// The views built so far, by view id; every other id opens the shell's
// placeholder. One line per view.
import type { ViewComponent } from "../shell/view_props";
import { ProfileView, ProjectsView, SettingsView } from "./account/AccountPage";
import { AgentReadinessView } from "./agent_readiness/AgentReadinessView";
import { AIAnalysisView } from "./ai_analysis/AIAnalysisView";
import { HelpView } from "./help/HelpView";
import { OverviewView } from "./overview/OverviewView";
import { ReportsView } from "./reports/ReportsView";
import { SiteCrawlView } from "./site_crawl/SiteCrawlView";
import { ToolbenchView } from "./toolbench/ToolbenchView";

export const VIEW_COMPONENTS: Record<string, ViewComponent> = {
  Overview: OverviewView,
  "Site Crawl": SiteCrawlView,
  "AI Analysis": AIAnalysisView,
  Reports: ReportsView,
  Help: HelpView,
  "Agent Readiness": AgentReadinessView,
  Toolbench: ToolbenchView,
  Profile: ProfileView,
  Projects: ProjectsView,
  Settings: SettingsView,
};
