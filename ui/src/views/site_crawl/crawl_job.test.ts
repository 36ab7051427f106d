// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { CrawlJobStatus, CrawlViewSummary } from "../../records";
import { choose_crawl, job_note, start_refusal, started_job } from "./crawl_job";

const views = [{ id: 9 }, { id: 7 }] as CrawlViewSummary[];

describe("crawl job", () => {
  it.each([
    ["the preferred crawl", "7", "9", "7"],
    ["the one on show when the preferred one is gone", "5", "7", "7"],
    ["the newest when neither is listed", "5", "4", "9"],
    ["the newest with no choice", "", "", "9"],
  ])("shows %s", (_, prefer, selected, expected) => expect(choose_crawl(views, prefer, selected)).toBe(expected));

  it("shows no crawl from an empty list", () => expect(choose_crawl([], "7", "7")).toBe(""));

  it.each([
    ["https://www.site.test/a", "site.test", ""],
    ["http://site.test/", "https://site.test", ""],
    ["https://other.test/", "site.test", "The start URL must be on the project's site: site.test"],
    ["https://other.test/", "", ""],
  ])("start %s for %j: %j", (url, domain, refusal) => expect(start_refusal(url, domain)).toBe(refusal));

  it("shows a started job as running from the start's second", () => {
    expect(started_job("j1", "p1", "https://site.test/", 1_700_000_000_999)).toEqual({
      jobId: "j1",
      projectId: "p1",
      startUrl: "https://site.test/",
      state: "running",
      startedAt: 1_700_000_000,
      urlCount: 0,
      crawlId: null,
      error: null,
    });
  });

  it.each([
    ["completed", "Stopped at the URL limit", "Stopped at the URL limit"],
    ["stopped", null, ""],
    ["failed", "connection refused", ""],
    ["running", "The system keychain did not keep it", "The system keychain did not keep it"],
    ["paused", null, ""],
  ])("a %s job's note with message %j is %j", (state, error, note) => expect(job_note({ state, error } as CrawlJobStatus)).toBe(note));
});
