import { describe, expect, it } from "vitest";
import { backlog_description } from "../views/ai_analysis/issue_engine";
import { scope_text } from "../views/autopilot/autopilot";
import { crawl_completed_text } from "../views/overview/health";
import { crawl_option } from "../views/site_crawl/review/crawl_review";
import { format_date_time } from "../widgets/format";
import { count_text, too_large_text } from "./text";

describe("count_text", () => {
  it.each([
    [0, "URL", undefined, "0 URLs"],
    [1, "URL", undefined, "1 URL"],
    [2, "tested URL", undefined, "2 tested URLs"],
    [1, "query", "queries", "1 query"],
    [3, "query", "queries", "3 queries"],
  ])("%i %s", (count, one, many, text) => {
    expect(count_text(count, one, many)).toBe(text);
  });

  // The texts that read "1 URLs" after a one-URL crawl.
  const created = "2026-03-04 05:06:07";
  const history = (urlCount: number) => crawl_option({ id: 1, urlCount, createdAt: created }).label;
  it.each([
    ["Recent activity", crawl_completed_text, "Crawl completed · 1 URL", "Crawl completed · 2 URLs"],
    ["Autopilot", scope_text, "1 URL in scope of the latest crawl.", "2 URLs in scope of the latest crawl."],
    [
      "AI Analysis",
      (rows: number) => backlog_description(rows, true),
      "Impact × confidence ÷ effort. Generated from 1 URL and compared with the previous crawl.",
      "Impact × confidence ÷ effort. Generated from 2 URLs and compared with the previous crawl.",
    ],
    ["Site Crawl history", history, `1 URL · ${format_date_time(created)}`, `2 URLs · ${format_date_time(created)}`],
  ])("%s", (_, text, one, two) => {
    expect([text(1), text(2)]).toEqual([one, two]);
  });
});

describe("too_large_text", () => {
  // The paste and the limit never read alike.
  it.each([
    [1_038_090, 1_000_000, "This paste is 1.04 MB; the URL list field takes at most 1 MB."],
    [1_120_000, 1_000_000, "This paste is 1.1 MB; the URL list field takes at most 1 MB."],
    [52_000_000, 5_000_000, "This paste is 52 MB; the URL list field takes at most 5 MB."],
    [1_040_000, 100_000, "This paste is 1 MB; the URL list field takes at most 0.1 MB."],
    [150_000, 100_000, "This paste is 0.2 MB; the URL list field takes at most 0.1 MB."],
    [1_000_001, 1_000_000, "This paste is 1,000,001 characters; the URL list field takes at most 1,000,000 characters."],
  ])("%i of %i", (chars, limit, said) => {
    expect(too_large_text(chars, limit, "URL list")).toBe(`${said} Paste a shorter part, or split it.`);
  });
});
