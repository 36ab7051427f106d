// The state the Site Crawl view's two halves share: the upper half (crawl
// bar, settings, job control, progress) owns the provider and the poll; the
// lower half (crawl choice, tabs, results table, inspector) reads and updates
// the same state through `useSiteCrawl`. All of it lives in memory and is
// gone when the view closes.
import { createContext, useContext } from "react";
import type { ExtractionSchema } from "../../api/extraction_schemas";
import type { CrawlJobStatus, CrawlProgress, CrawlRow, CrawlSegment, CrawlViewSummary } from "../../records";
import type { LiveFacets } from "./live_facets";

export type RenderMode = "static" | "javascript";
export type SortDirection = "asc" | "desc";
export const PAGE_SIZES = [10, 20, 50, 100] as const;

export interface SiteCrawlState {
  projectId: string; // "" when none is selected or it is not in the account's list
  projectDomain: string; // the project's site; crawls start on its host
  startUrl: string;
  crawlSize: string; // a number as typed; "500" until project and settings arrive, then "0"
  renderMode: RenderMode;
  crawling: boolean; // the polled job is running or paused, or a start is under way
  jobStatus: CrawlJobStatus | null;
  progress: CrawlProgress;
  liveFacets: LiveFacets | null; // the running job's counts so far
  elapsedSeconds: number;
  error: string; // one line under the progress block; "" hides it
  crawlViews: CrawlViewSummary[];
  selectedCrawlId: string; // "" = none
  rows: CrawlRow[]; // the rows on display (live rows while crawling)
  total: number;
  page: number; // from 1
  pageSize: number; // one of PAGE_SIZES
  tab: string; // one of the 24 result tabs
  issueFilter: string; // "all" or an issue label
  query: string;
  sortColumn: string;
  direction: SortDirection;
  segment: string; // "all", a quick segment or a saved segment's id
  segments: CrawlSegment[];
  extractionSchemas: ExtractionSchema[]; // the project's schemas (GET /extraction-schemas), run by every crawl
}

export const INITIAL_PROGRESS: CrawlProgress = { discoveredCount: 0, queuedCount: 0, limit: 0 };

export function initial_site_crawl_state(): SiteCrawlState {
  return {
    projectId: "",
    projectDomain: "",
    startUrl: "",
    crawlSize: "500",
    renderMode: "static",
    crawling: false,
    jobStatus: null,
    progress: INITIAL_PROGRESS,
    liveFacets: null,
    elapsedSeconds: 0,
    error: "",
    crawlViews: [],
    selectedCrawlId: "",
    rows: [],
    total: 0,
    page: 1,
    pageSize: 10,
    tab: "Internal",
    issueFilter: "all",
    query: "",
    sortColumn: "",
    direction: "asc",
    segment: "all",
    segments: [],
    extractionSchemas: [],
  };
}

export interface SiteCrawlContextValue {
  state: SiteCrawlState;
  // Merges a change into the state (a function receives the current state).
  update: (change: Partial<SiteCrawlState> | ((state: SiteCrawlState) => Partial<SiteCrawlState>)) => void;
  // Reads the project's crawl list again (bypassing the cache when `force`),
  // keeping `prefer` or the crawl on show when the list holds it, else the
  // newest.
  reloadCrawlViews: (force?: boolean, prefer?: string) => Promise<void>;
}

export const SiteCrawlContext = createContext<SiteCrawlContextValue | null>(null);

export function useSiteCrawl(): SiteCrawlContextValue {
  const value = useContext(SiteCrawlContext);
  if (!value) throw new Error("useSiteCrawl is used outside the Site Crawl view");
  return value;
}

// The result tabs, in the order they are shown.
export const CRAWL_TABS = [
  "Internal",
  "Issue Pages",
  "Response Codes",
  "Page Titles",
  "Meta Description",
  "H1",
  "H2",
  "Content",
  "Duplicates",
  "Canonicals",
  "Directives",
  "Hreflang",
  "Structured Data",
  "Security",
  "Delivery",
  "Accessibility",
  "HTML Validation",
  "AMP",
  "Spelling & Grammar",
  "JavaScript",
  "Limits",
  "Images",
  "Links",
  "Custom Extraction",
] as const;
