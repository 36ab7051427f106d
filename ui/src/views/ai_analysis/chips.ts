// The trail of active filters under the AI Analysis tabs: one chip per
// filter away from its default, with the change that clears it.
import { AI_SOURCE, DEFAULT_FILTERS, type Filters } from "./issue_engine";
import { capital } from "../../lib/text";

export interface Chip {
  label: string;
  clear: Partial<Filters>;
}

export function filter_chips(filters: Filters): Chip[] {
  const chips: Chip[] = [];
  if (filters.category !== DEFAULT_FILTERS.category) chips.push({ label: `Category: ${capital(filters.category)}`, clear: { category: "all" } });
  if (filters.source !== DEFAULT_FILTERS.source)
    chips.push({ label: `Source: ${filters.source === AI_SOURCE ? "AI detected" : filters.source || "SEO"}`, clear: { source: "all" } });
  if (filters.status !== DEFAULT_FILTERS.status)
    chips.push({ label: `Status: ${filters.status === "all" ? "All statuses" : capital(filters.status)}`, clear: { status: "active" } });
  return chips;
}
