// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { CrawlJobStatus, CrawlViewSummary } from "../../../records";
import { initial_site_crawl_state, type SiteCrawlState } from "../context";
import {
  after_stopped_segment,
  comparison_note,
  crawl_headline,
  display_source,
  empty_text,
  page_filter,
  page_query,
  range_text,
  reads_stored_page,
  same_choice,
  segment_options,
  shown_summary,
  type ShownPage,
} from "./crawl_review";

const VIEW = {
  id: 7,
  urlCount: 30,
  facets: { successCount: 25, redirectCount: 3, issueCount: 4, tabCounts: {}, tabIssueCounts: {}, issueSummaries: {} },
} as unknown as CrawlViewSummary;
const state = (more: Partial<SiteCrawlState>): SiteCrawlState => ({ ...initial_site_crawl_state(), ...more });

describe("crawl review", () => {
  it.each<[string, Partial<SiteCrawlState>, boolean, ReturnType<typeof display_source>, string]>([
    ["no project", {}, false, null, "Select a project on Overview first."],
    ["a project without crawls", { projectId: "p1" }, false, null, "No saved crawl for this project."],
    ["a chosen stored crawl", { projectId: "p1", selectedCrawlId: "7", tab: "H1" }, true, { stored: 7 }, "No results in H1."],
    ["a running crawl", { projectId: "p1", selectedCrawlId: "7", crawling: true }, false, { live: "p1" }, "Crawling…"],
    ["a running crawl without a project", { crawling: true }, false, null, "Crawling…"],
    ["rows left over without a chosen crawl", { projectId: "p1", total: 3 }, false, null, "No results in Internal."],
  ])("%s", (_, more, stored, source, empty) => {
    const s = state(more);
    expect(reads_stored_page(s)).toBe(stored);
    expect(display_source(s)).toEqual(source);
    expect(empty_text(s)).toBe(empty);
  });

  it("asks the store for the page on show", () => {
    expect(
      page_query(
        state({ tab: "H1", issueFilter: "Missing H1", query: "shop", sortColumn: "status", direction: "desc", segment: "html", page: 3, pageSize: 20 }),
      ),
    ).toEqual({
      tab: "H1",
      issueFilter: "Missing H1",
      query: "shop",
      sort: "status",
      direction: "desc",
      segment: "html",
      offset: 40,
      limit: 20,
    });
  });

  it("counts a stored crawl by its facets and a running one by its job", () => {
    const stored = state({ crawlViews: [VIEW], selectedCrawlId: "7", total: 12 });
    expect(shown_summary(stored)).toBe(VIEW);
    expect(shown_summary(state({ crawlViews: [VIEW], selectedCrawlId: "8" }))).toBeUndefined();
    expect(crawl_headline(stored, VIEW)).toEqual({ crawled: 30, success: 25, redirects: 3, issues: 4, total: 12 });
    const job = { urlCount: 9 } as CrawlJobStatus;
    expect(crawl_headline(state({ crawling: true, jobStatus: job, total: 5 }), VIEW)).toEqual({ crawled: 9, success: 0, redirects: 0, issues: 0, total: 9 });
    expect(crawl_headline(state({ crawling: true, total: 5 }), VIEW)).toEqual({ crawled: 5, success: 0, redirects: 0, issues: 0, total: 5 });
    expect(crawl_headline(state({}), undefined)).toEqual({ crawled: 0, success: 0, redirects: 0, issues: 0, total: 0 });
  });

  it("offers the quick segments, then the saved ones by id", () => {
    const options = segment_options([{ id: 4, name: "Blog", field: "url", operator: "contains", value: "/blog/" } as never]);
    expect(options.map((o) => o.value)).toEqual(["all", "html", "indexable", "nonindexable", "issues", "custom-4"]);
    expect(options.at(-1)).toEqual({ value: "custom-4", label: "Blog", description: "url · contains · /blog/" });
  });
});

describe("the table's foot", () => {
  // Only the page's own filters narrow what it received: saved segments on a
  // stored crawl, any segment and the issue filter on a running one's rows.
  it.each<[Partial<SiteCrawlState>, string]>([
    [{ segment: "all" }, ""],
    [{ segment: "html", issueFilter: "Missing H1" }, ""],
    [{ segment: "custom-4" }, "the segment"],
    [{ crawling: true, segment: "html" }, "the segment"],
    [{ crawling: true, issueFilter: "Missing H1" }, "the issue filter"],
    [{ crawling: true, segment: "custom-4", issueFilter: "Missing H1" }, "the segment and the issue filter"],
  ])("%j filters on the page: %j", (more, filter) => {
    expect(page_filter(state(more))).toBe(filter);
  });

  const page = (more: Partial<ShownPage>): ShownPage => ({ page: 1, pageSize: 10, total: 46, received: 10, shown: 10, filter: "", pending: false, ...more });
  it.each<[Partial<ShownPage>, string, string | null]>([
    [{}, "1–10 of 46", null],
    [{ page: 2 }, "11–20 of 46", null],
    [{ page: 5, received: 6, shown: 6 }, "41–46 of 46", null],
    [{ received: 0, shown: 0 }, "0 of 46", null],
    // A segment that kept 4 of the 10 rows of the first page, then all of the second's.
    [{ shown: 4, filter: "the segment" }, "4 of the 10 rows of this page match the segment (rows 1–10 of 46)", null],
    [{ page: 2, filter: "the segment" }, "10 of the 10 rows of this page match the segment (rows 11–20 of 46)", null],
    [{ page: 5, received: 6, shown: 1, filter: "the segment" }, "1 of the 6 rows of this page matches the segment (rows 41–46 of 46)", null],
    [
      { total: 1, received: 1, shown: 0, filter: "the issue filter" },
      "0 of the 1 row of this page match the issue filter (row 1 of 1)",
      "No row of this page matches the issue filter.",
    ],
    [{ shown: 0, filter: "the segment", pending: true }, "Applying the segment to the 10 rows of this page… (rows 1–10 of 46)", "Applying the segment…"],
    [{ received: 0, shown: 0, filter: "the segment" }, "0 of 46", "No results in Internal."],
  ])("%j", (more, range, empty) => {
    const p = page(more);
    expect(range_text(p)).toBe(range);
    if (empty) expect(empty_text(state({ projectId: "p1", selectedCrawlId: "7" }), p)).toBe(empty);
  });
});

describe("a comparison with a partial crawl", () => {
  const note = "Crawl stopped at the page limit of 30 URLs; 5 more URLs were queued.";
  const partial = { ...VIEW, coverageNote: note };
  const REMOVED = "The crawl on display has not reached every URL: Removed counts URLs it did not reach.";
  const ADDED = "The baseline stopped before reaching every URL: Added counts URLs it did not reach.";
  it.each<[string, CrawlViewSummary, CrawlViewSummary, boolean, string]>([
    ["two whole crawls", VIEW, VIEW, false, ""],
    ["a partial crawl on display", partial, VIEW, false, REMOVED],
    ["a running crawl on display", VIEW, VIEW, true, REMOVED],
    ["a partial baseline", VIEW, partial, false, ADDED],
    ["both partial", partial, partial, false, `${REMOVED} ${ADDED}`],
  ])("%s", (_name, current, baseline, running, text) => {
    expect(comparison_note(current, baseline, running)).toBe(text);
  });
});

describe("a stopped segment's notice", () => {
  // Given on page 3 of a saved segment; the stop itself shows every row from page 1.
  const given = after_stopped_segment(state({ selectedCrawlId: "7", tab: "H1", segment: "custom-3", page: 3, rows: [], error: "x" }));
  it("holds through what the stop itself changed and what the user did not choose", () => {
    expect(given).toMatchObject({ segment: "all", page: 1, tab: "H1", selectedCrawlId: "7" });
    expect(same_choice(given, state({ selectedCrawlId: "7", tab: "H1", crawling: true, error: "another" }))).toBe(true);
  });
  it.each<[string, Partial<SiteCrawlState>]>([
    ["another crawl", { selectedCrawlId: "8" }],
    ["another tab", { tab: "Internal" }],
    ["an issue filter", { issueFilter: "Missing H1" }],
    ["a search", { query: "blog" }],
    ["a sort", { sortColumn: "status" }],
    ["a direction", { direction: "desc" }],
    ["a segment", { segment: "html" }],
    ["a page", { page: 2 }],
    ["a page size", { pageSize: 50 }],
  ])("ends at %s", (_name, change) => {
    expect(same_choice(given, { ...given, ...change })).toBe(false);
  });
});
