// Stored crawls in the core: lists (with each crawl's stored URL count),
// chosen fields of a run of rows, the paged view, one URL's incoming links, deletion, the retest of
// single URLs, and the findings kept beside them (issue groups,
// recommendations).
import type { CrawlRow, Id } from "../records";
import { call } from "./call";

export const list_crawl_views = (projectId: string) => call("list_crawl_views", { projectId });
export const delete_crawl = (crawlId: Id) => call("delete_crawl", { crawlId });

export interface CrawlPageQuery {
  tab: string;
  issueFilter: string;
  query: string;
  sort: string;
  direction: string;
  segment: string;
  offset: number;
  limit: number;
}
// Chosen fields of a run of a stored crawl's rows, each row as the list of
// its values in the order asked (at most 10,000 rows a call).
export const load_crawl_fields = (crawlId: Id, fields: (keyof CrawlRow)[], offset: number, limit: number) =>
  call("load_crawl_fields", { crawlId, fields, offset, limit });
export const load_crawl_page = (crawlId: Id, query: CrawlPageQuery) => call("load_crawl_page", { crawlId, ...query });
// The stored rows that link to `url` (trailing slashes ignored), in crawl
// order, a page of at most 500 at a time, with their total.
export const load_incoming_links = (crawlId: Id, url: string, offset: number, limit: number) => call("load_incoming_links", { crawlId, url, offset, limit });

// The issue groups of one of the project's stored crawls (those of the
// crawl lists, without the other crawls'), each with every URL or at most
// urlLimit of them (its count stays whole).
export const load_crawl_issue_groups = (projectId: string, crawlId: Id, urlLimit: number | null = null) =>
  call("load_crawl_issue_groups", { projectId, crawlId, urlLimit });
// What the dashboard shows of one crawl's issue groups, without their URL
// lists: the score, the critical flag, the affected URLs and, with a
// previous crawl, the findings comparison against it.
export const summarize_crawl_findings = (projectId: string, crawlId: Id, previousCrawlId: Id | null) =>
  call("summarize_crawl_findings", { projectId, crawlId, previousCrawlId });
// Every URL of each recommendation, or at most urlLimit of them (the
// affected count stays whole).
export const list_recommendations = (projectId: string, urlLimit: number | null = null) => call("list_recommendations", { projectId, urlLimit });
export const set_issue_ignored = (projectId: string, issueId: string, ignored: boolean) => call("set_issue_ignored", { projectId, issueId, ignored });

export const retest_crawl_url = (projectId: string, crawlId: Id, url: string) => call("retest_crawl_url", { projectId, crawlId, url });
export const finalize_crawl_retest = (projectId: string, crawlId: Id) => call("finalize_crawl_retest", { projectId, crawlId });

export const list_crawl_segments = (projectId: string) => call("list_crawl_segments", { projectId });
export const save_crawl_segment = (projectId: string, segment: { name: string; field: string; operator: string; value: string }) =>
  call("save_crawl_segment", { projectId, ...segment });
export const delete_crawl_segment = (projectId: string, segmentId: Id) => call("delete_crawl_segment", { projectId, segmentId });

// The twelve requirement checks over the project's newest stored crawl.
export const load_requirements_summary = (projectId: string) => call("load_requirements_summary", { projectId });
