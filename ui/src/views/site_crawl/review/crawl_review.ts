// The results review's rules over the Site Crawl state: which crawl is on
// display (and whether its rows come a page at a time from the store), the
// page asked of the store, the headline figures, the table's empty line and
// the toolbar's choices. Plain functions; nothing here touches the page.
import type { CrawlPageQuery } from "../../../api/crawls";
import type { CrawlSegment, CrawlViewFacets, CrawlViewSummary } from "../../../records";
import type { CrawlSource } from "../../../services/crawl_pages";
import type { SiteCrawlState } from "../context";
import { count_text } from "../../../lib/text";
import { format_date_time } from "../../../widgets/format";
import { EXPORT_KINDS } from "./review_exports";
import { CUSTOM_SEGMENT_PREFIX, QUICK_SEGMENTS } from "./review_rows";

// A crawl in the history and baseline choices: its URL count and date.
export const crawl_option = (view: Pick<CrawlViewSummary, "id" | "urlCount" | "createdAt">): ChoiceOption => ({
  value: String(view.id),
  label: `${count_text(view.urlCount, "URL")} · ${format_date_time(view.createdAt)}`,
});

// The crawl chosen in the history; only it gives the headline and tabs.
export const shown_summary = (state: Pick<SiteCrawlState, "crawlViews" | "selectedCrawlId">): CrawlViewSummary | undefined =>
  state.crawlViews.find((v) => String(v.id) === state.selectedCrawlId);

// Rows come a page at a time from the store while no crawl runs and one is chosen.
export const reads_stored_page = (state: Pick<SiteCrawlState, "crawling" | "selectedCrawlId">): boolean => !state.crawling && Boolean(state.selectedCrawlId);

// The page of the stored crawl the table shows.
export function page_query(
  state: Pick<SiteCrawlState, "tab" | "issueFilter" | "query" | "sortColumn" | "direction" | "segment" | "page" | "pageSize">,
): CrawlPageQuery {
  return {
    tab: state.tab,
    issueFilter: state.issueFilter,
    query: state.query,
    sort: state.sortColumn,
    direction: state.direction,
    segment: state.segment,
    offset: (state.page - 1) * state.pageSize,
    limit: state.pageSize,
  };
}

// What the user has chosen over the table: the crawl, tab, filters, order
// and page. A notice given for one choice holds until the user makes another.
export type ReviewChoice = Pick<
  SiteCrawlState,
  "selectedCrawlId" | "tab" | "issueFilter" | "query" | "sortColumn" | "direction" | "segment" | "page" | "pageSize"
>;
const CHOICE_FIELDS = ["selectedCrawlId", "tab", "issueFilter", "query", "sortColumn", "direction", "segment", "page", "pageSize"] as const;

export const same_choice = (a: ReviewChoice, b: ReviewChoice): boolean => CHOICE_FIELDS.every((field) => a[field] === b[field]);

// The choice once a stopped segment has given way: every row, from page 1.
export function after_stopped_segment(choice: ReviewChoice): ReviewChoice {
  const kept = Object.fromEntries(CHOICE_FIELDS.map((field) => [field, choice[field]])) as ReviewChoice;
  return { ...kept, segment: "all", page: 1 };
}

// The crawl on display, read whole a page at a time (exports, comparison,
// incoming links): the running crawl's live rows, else the chosen stored
// crawl; null without either.
export function display_source(state: Pick<SiteCrawlState, "crawling" | "projectId" | "selectedCrawlId">): CrawlSource | null {
  if (state.crawling) return state.projectId ? { live: state.projectId } : null;
  return state.selectedCrawlId ? { stored: Number(state.selectedCrawlId) } : null;
}

export interface Headline {
  crawled: number;
  success: number;
  redirects: number;
  issues: number;
  total: number; // the table's row count
}

// The counts over the tabs: a running crawl's live counts so far, else the
// stored crawl's facets.
export function shown_facets(state: Pick<SiteCrawlState, "crawling" | "liveFacets">, summary: CrawlViewSummary | undefined): CrawlViewFacets | null {
  return state.crawling ? (state.liveFacets?.facets ?? null) : (summary?.facets ?? null);
}

// The figures over the tabs: a running crawl counts its job's URLs (or the
// rows so far) and its live counts; a stored one shows its own.
export function crawl_headline(
  state: Pick<SiteCrawlState, "crawling" | "jobStatus" | "total" | "liveFacets">,
  summary: CrawlViewSummary | undefined,
): Headline {
  const done = state.jobStatus?.urlCount || state.total;
  const facets = shown_facets(state, summary);
  return {
    crawled: state.crawling ? done : (summary?.urlCount ?? 0),
    success: facets?.successCount ?? 0,
    redirects: facets?.redirectCount ?? 0,
    issues: facets?.issueCount ?? 0,
    total: state.crawling ? done : state.total,
  };
}

// What the page itself filters out of the rows it receives, as the table
// names it: a saved segment always (the store applies only the quick ones),
// and while a crawl runs any segment and the issue filter (its live rows come
// unfiltered); "" when every received row is shown.
export function page_filter(state: Pick<SiteCrawlState, "crawling" | "segment" | "issueFilter">): string {
  const segment = state.segment.startsWith(CUSTOM_SEGMENT_PREFIX) || (state.crawling && state.segment !== "all" && state.segment !== "");
  const issue = state.crawling && state.issueFilter !== "all";
  return [segment ? "the segment" : "", issue ? "the issue filter" : ""].filter(Boolean).join(" and ");
}

// The page the table received and what it shows of it.
export interface ShownPage {
  page: number;
  pageSize: number;
  total: number; // rows of the whole table
  received: number; // rows of this page
  shown: number; // of them, those the page filter keeps
  filter: string; // page_filter's answer
  pending: boolean; // the filter's answer is not there yet
}

// The table's foot: the page's rows of the whole table, "11–20 of 46"; when
// the page filters what it received, first how many rows of this page it
// kept, since the rows of other pages are not known here.
export function range_text(p: ShownPage): string {
  if (!p.received) return `0 of ${p.total}`;
  const from = (p.page - 1) * p.pageSize + 1;
  const range = `${from}–${from + p.received - 1} of ${p.total}`;
  if (!p.filter) return range;
  const rows = count_text(p.received, "row");
  const where = p.received === 1 ? `row ${from} of ${p.total}` : `rows ${range}`;
  if (p.pending) return `Applying ${p.filter} to the ${rows} of this page… (${where})`;
  return `${p.shown} of the ${rows} of this page ${p.shown === 1 ? "matches" : "match"} ${p.filter} (${where})`;
}

// The table's line when it shows no row.
export function empty_text(state: Pick<SiteCrawlState, "crawling" | "total" | "selectedCrawlId" | "tab" | "projectId">, page?: ShownPage): string {
  if (page?.received && page.filter) return page.pending ? `Applying ${page.filter}…` : `No row of this page matches ${page.filter}.`;
  if (state.crawling) return "Crawling…";
  if (state.total !== 0 || state.selectedCrawlId) return `No results in ${state.tab}.`;
  if (state.projectId) return "No saved crawl for this project.";
  return "Select a project on Overview first.";
}

export interface ChoiceOption {
  value: string;
  label: string;
  description?: string;
}

// The quick segments, then the project's saved ones.
export function segment_options(saved: readonly CrawlSegment[]): ChoiceOption[] {
  return [
    ...QUICK_SEGMENTS.map((s) => ({ value: s.value, label: s.label })),
    ...saved.map((s) => ({ value: `${CUSTOM_SEGMENT_PREFIX}${s.id}`, label: s.name, description: [s.field, s.operator, s.value].join(" · ") })),
  ];
}

// The export kinds; the current table is described by its tab.
export const export_kind_options = (tab: string): ChoiceOption[] =>
  EXPORT_KINDS.map((k) => ({ value: k.value, label: k.label, description: k.value === "current" ? `${tab} filters` : k.description }));

// What a comparison with or against a partial crawl (one that stopped
// before reaching every URL it found) cannot tell; "" when both are whole.
// The crawl on display is partial while it runs.
export function comparison_note(current: CrawlViewSummary | undefined, baseline: CrawlViewSummary | undefined, running = false): string {
  const notes: string[] = [];
  if (running || current?.coverageNote) notes.push("The crawl on display has not reached every URL: Removed counts URLs it did not reach.");
  if (baseline?.coverageNote) notes.push("The baseline stopped before reaching every URL: Added counts URLs it did not reach.");
  return notes.join(" ");
}
