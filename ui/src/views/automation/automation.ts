// The Automation view's rules: the schedule form's choices and defaults, the
// request a form becomes, and the line each schedule is listed with.
import { count_text } from "../../lib/text";
import type { ScheduleConfig, Schedule } from "../../api/schedules";
import type { Alert } from "../../api/alerts";

export type { Alert, Schedule };
import type { SelectOption } from "../../widgets/Select";
import { format_date_time } from "../../widgets/format";

export const WORKFLOWS: SelectOption[] = [
  { value: "crawl", label: "Crawl reminder" },
  { value: "report", label: "Generate report review" },
  { value: "performance-review", label: "GSC/GA4 performance review" },
  { value: "content-refresh", label: "Content refresh review" },
  { value: "publishing-review", label: "Publishing review" },
];

export const CADENCES: SelectOption[] = [
  { value: "daily", label: "Daily" },
  { value: "weekly", label: "Weekly" },
  { value: "monthly", label: "Monthly" },
  { value: "7-days", label: "7-day check" },
  { value: "30-days", label: "30-day check" },
  { value: "90-days", label: "90-day check" },
];

export const CRAWL_SIZES: SelectOption[] = [
  { value: "100", label: "100 URLs" },
  { value: "500", label: "500 URLs" },
  { value: "1000", label: "1,000 URLs" },
  { value: "5000", label: "5,000 URLs" },
  { value: "0", label: "Unlimited" },
];

export const RENDER_MODES: SelectOption[] = [
  { value: "static", label: "Static HTML" },
  { value: "javascript", label: "JavaScript", description: "Requires the renderer service" },
];

export interface ScheduleForm {
  name: string;
  action: string;
  cadence: string;
  limit: string;
  renderMode: string;
}

export const DEFAULT_FORM: ScheduleForm = {
  name: "SEO performance review",
  action: "performance-review",
  cadence: "30-days",
  limit: "500",
  renderMode: "static",
};

const DEFAULT_CRAWL_LIMIT = 500;

// The POST /schedules body of a form: crawl options only for a crawl.
export function schedule_request(form: ScheduleForm, projectId: string) {
  const config: ScheduleConfig = form.action === "crawl" ? { limit: Number(form.limit), renderMode: form.renderMode } : {};
  return { projectId: Number(projectId), name: form.name.trim(), cadence: form.cadence, action: form.action, config };
}

function crawl_size(config: ScheduleConfig | undefined): string {
  const limit = config?.limit;
  if (limit === 0) return "unlimited";
  return count_text(typeof limit === "number" && Number.isFinite(limit) ? limit : DEFAULT_CRAWL_LIMIT, "URL");
}

// "crawl · weekly · next 15/12/2026, 10:00 · unlimited · static".
export function schedule_line(s: Schedule, locale?: string): string {
  const parts = [s.action ?? "", s.cadence ?? "", `next ${format_date_time(s.nextRun, locale)}`];
  if (s.action === "crawl") parts.push(crawl_size(s.config), s.config?.renderMode || "static");
  return parts.join(" · ");
}

export const last_run_line = (s: Schedule, locale?: string) => (s.lastRun ? `Last completed ${format_date_time(s.lastRun, locale)}` : "");
