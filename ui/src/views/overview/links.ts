// Shared by the Overview's cards: hand-overs to other views and small texts.
import { SESSION_KEYS } from "../../lib/keys";
import { format_date_time } from "../../widgets/format";
import { type Severity } from "./health";

export const date_or_none = (value: string | null | undefined) => (value ? format_date_time(value) : "No crawl yet");

export { capital } from "../../lib/text";

export function open_analysis(open: (id: string) => void, category: Severity | "all") {
  sessionStorage.setItem(SESSION_KEYS.analysisCategory, category);
  sessionStorage.setItem(SESSION_KEYS.analysisScroll, "1");
  open("AI Analysis");
}

export function open_research(open: (id: string) => void, filters?: Record<string, unknown>) {
  if (filters) sessionStorage.setItem(SESSION_KEYS.researchFilters, JSON.stringify(filters));
  open("SEO Opportunities");
}

export const PERIOD_OPTIONS = [
  { value: "7", label: "Last 7 days" },
  { value: "28", label: "Last 28 days" },
  { value: "90", label: "Last 90 days" },
];
