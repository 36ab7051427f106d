// The rules of the "Pages performance" table: the rating filter with its
// counts, the URL search, sorting with missing values last, paging, and the
// export's file.
import { rate, type Measurement, type MetricKey, type Rating } from "./measurement";

export type RatingFilter = "all" | Exclude<Rating, "none">;
export type SortKey = "url" | MetricKey | "bytes" | "runAt";
export interface Sort {
  key: SortKey;
  ascending: boolean;
}

export const PAGE_SIZES = [10, 25, 50];
export const FILTERS: { id: RatingFilter; label: string }[] = [
  { id: "all", label: "All" },
  { id: "poor", label: "Poor" },
  { id: "needs", label: "Needs improvement" },
  { id: "good", label: "Good" },
];

export function filter_counts(records: readonly Measurement[]): Record<RatingFilter, number> {
  const counts: Record<RatingFilter, number> = { all: records.length, poor: 0, needs: 0, good: 0 };
  for (const r of records) {
    const rating = rate("performance", r.performance);
    if (rating !== "none") counts[rating]++;
  }
  return counts;
}

// A new column sorts ascending; the same column toggles.
export const next_sort = (sort: Sort, key: SortKey): Sort => (sort.key === key ? { key, ascending: !sort.ascending } : { key, ascending: true });

function sort_value(r: Measurement, key: SortKey): string | number | null {
  if (key === "url" || key === "runAt") return r[key];
  const v = r[key];
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

export interface TableQuery {
  filter: RatingFilter;
  search: string;
  sort: Sort;
}

// The filtered and sorted rows; missing values go last in ascending order
// (and so first in descending order).
export function table_rows(records: readonly Measurement[], { filter, search, sort }: TableQuery): Measurement[] {
  const needle = search.trim().toLowerCase();
  const rows = records.filter((r) => (filter === "all" || rate("performance", r.performance) === filter) && (!needle || r.url.toLowerCase().includes(needle)));
  const direction = sort.ascending ? 1 : -1;
  return rows.sort((a, b) => {
    const x = sort_value(a, sort.key);
    const y = sort_value(b, sort.key);
    if (x === null || y === null) return x === y ? 0 : (x === null ? 1 : -1) * direction;
    const order = typeof x === "number" && typeof y === "number" ? x - y : String(x).localeCompare(String(y));
    return order * direction;
  });
}

export interface PageSlice<T> {
  rows: T[];
  page: number; // 1-based, clamped to the pages there are
  pages: number;
}

export function page_of<T>(rows: readonly T[], page: number, size: number): PageSlice<T> {
  const pages = Math.max(1, Math.ceil(rows.length / size));
  const current = Math.min(Math.max(1, page), pages);
  return { rows: rows.slice((current - 1) * size, current * size), page: current, pages };
}

// The records to export: the selected ones, else the filtered list.
export function export_records(filtered: readonly Measurement[], all: readonly Measurement[], selected: ReadonlySet<string>): Measurement[] {
  if (selected.size === 0) return [...filtered];
  return all.filter((r) => selected.has(r.url));
}

export const export_file_name = (strategy: string, nowMs: number) => `performance-${strategy}-${nowMs}.json`;
