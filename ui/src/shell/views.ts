// Every view id of the page, its navigation group and icon, and the rules
// for the view restored at start.
import type { LucideIcon } from "lucide-react";
import {
  Activity,
  Bot,
  CalendarClock,
  Eye,
  FileText,
  FlaskConical,
  FolderKanban,
  Gauge,
  Hourglass,
  LayoutDashboard,
  LifeBuoy,
  Lightbulb,
  ListChecks,
  Map as MapIcon,
  MonitorDot,
  Network,
  Newspaper,
  PenLine,
  Radar,
  Settings,
  Sparkles,
  UserRound,
  WandSparkles,
  Wrench,
} from "lucide-react";

export type Section = "Workspace" | "Manage" | "Account";

export interface ViewInfo {
  id: string;
  icon: LucideIcon;
  section: Section;
  description: string;
}

const view = (id: string, icon: LucideIcon, section: Section, description: string): ViewInfo => ({
  id,
  icon,
  section,
  description,
});

export const VIEWS: readonly ViewInfo[] = [
  view("Overview", LayoutDashboard, "Workspace", "Site health, traffic and the work that matters most."),
  view("Site Crawl", Radar, "Workspace", "Crawl the site and review every URL it found."),
  view("Requirements", ListChecks, "Workspace", "The checks every page of the site must pass."),
  view("Performance", Gauge, "Workspace", "Lighthouse audits and Core Web Vitals."),
  view("Expired Domains", Hourglass, "Workspace", "Expired domains with authority in your niche."),
  view("AI Visibility", Eye, "Workspace", "How AI assistants mention your brand."),
  view("Agent Readiness", Bot, "Workspace", "Whether AI agents can read and use the site."),
  view("AI Analysis", Sparkles, "Workspace", "Issues and recommendations, prioritised."),
  view("Algorithm Monitor", Activity, "Workspace", "Search algorithm updates and their impact."),
  view("SEO Opportunities", Lightbulb, "Workspace", "Keywords and content worth going after."),
  view("Cluster Lab", Network, "Workspace", "Keyword clusters and the topical map."),
  view("Site Strategy", MapIcon, "Workspace", "The plan that ties the findings together."),
  view("Projects", FolderKanban, "Manage", "The sites you work on."),
  view("Reports", FileText, "Manage", "Reports to share with clients and teams."),
  view("Monitoring", MonitorDot, "Workspace", "Uptime, content monitors and rank trackers."),
  view("Toolbench", Wrench, "Workspace", "Single-URL tools for quick checks."),
  view("Content Grade", PenLine, "Workspace", "Grade a page's content against the results that rank."),
  view("Experiments", FlaskConical, "Workspace", "SEO experiments and what they changed."),
  view("Content", Newspaper, "Workspace", "Drafts written with your brand voice."),
  view("Automation", CalendarClock, "Workspace", "Schedules and alerts."),
  view("SEO AI Autopilot", WandSparkles, "Workspace", "Recommendations reviewed, published and measured."),
  view("Settings", Settings, "Account", "Account and workspace settings."),
  view("Profile", UserRound, "Account", "Your profile and sessions."),
  view("Help", LifeBuoy, "Workspace", "Guides, answers and support."),
];

export const NAV_GROUPS: readonly { label: "Workspace" | "Manage"; views: readonly string[] }[] = [
  {
    label: "Workspace",
    views: [
      "Overview",
      "Site Crawl",
      "Requirements",
      "Performance",
      "Expired Domains",
      "AI Visibility",
      "Agent Readiness",
      "AI Analysis",
      "Algorithm Monitor",
      "SEO Opportunities",
      "Cluster Lab",
      "Site Strategy",
    ],
  },
  { label: "Manage", views: ["Projects", "Reports"] },
];

export const ACTIVE_VIEW_KEY = "pellark-active-view";

const BY_ID: ReadonlyMap<string, ViewInfo> = new Map(VIEWS.map((v) => [v.id, v]));

// A view id outside the table still opens (as a placeholder) with a plain icon.
export function view_info(id: string): ViewInfo {
  return BY_ID.get(id) ?? view(id, LayoutDashboard, "Workspace", "");
}

// Older ids that a stored view may hold.
export function stored_view(stored: string | null): string {
  if (!stored || stored === "Monitoring") return "Overview";
  if (stored === "Recommendations") return "AI Analysis";
  if (stored === "Research") return "SEO Opportunities";
  return stored;
}

// Breadcrumbs: the section first ("Account" for the account page, opening
// Profile; else "Workspace", opening Overview), then the view.
export function breadcrumb_root(id: string): { label: string; opens: string } {
  return ["Profile", "Projects", "Settings"].includes(id) ? { label: "Account", opens: "Profile" } : { label: "Workspace", opens: "Overview" };
}
