import { describe, expect, it } from "vitest";
import { backlog_export, backlog_file_name, group_export, issue_slug } from "./exports";
import type { IssueGroup } from "./issue_engine";

const G: IssueGroup = {
  id: "Page Titles::Too short",
  title: "Too short",
  detail: "Use <b>longer</b> titles & 'care'.",
  impact: "Medium",
  confidence: "High",
  effort: "Low",
  count: 2,
  urls: ['http://site.test/a?x="1"<script>', "javascript:alert(1)"],
  priority: 200,
  lifecycle: "New",
  issueClass: "Page Titles",
  issueType: "Too short",
  fixability: "Automatable",
};
const F = { technicalScore: 90, occurrences: 2, fixedSinceBaseline: 0, rows: 35 };

describe("exports", () => {
  it.each([
    [{ issueType: "Zażółć gęślą jaźń", title: "" }, "zaz-o-c-ge-s-la-jaz-n"], // base letters kept, marks and other letters become "-",
    [{ issueType: "", title: "  !!  " }, "seo-issue"],
    [{ issueType: "x".repeat(79) + " y", title: "" }, "x".repeat(79)],
  ])("slugs %j", (g, slug) => {
    expect(issue_slug(g)).toBe(slug);
  });

  it("exports one group's pages with the problem, class, fix and example", () => {
    const { file, name } = group_export(G, "json");
    expect(name).toBe("too-short-affected-pages.json");
    const rows = JSON.parse(file.content);
    expect(rows).toHaveLength(2);
    expect(rows[0]).toMatchObject({ "Problem type": "Page Titles: Too short", "Issue class": "Page Titles", Status: "Detected", Impact: "Medium" });
    expect(rows[0]["Fix example"]).toContain("<title>");
  });

  it("names the backlog file with the UTC date and keeps ignored groups", () => {
    const late = new Date("2026-05-31T23:30:00-05:00"); // already June 1st in UTC
    expect(backlog_file_name("csv", late)).toBe("ai-analysis-complete-2026-06-01.csv");
    const { file } = backlog_export([G, { ...G, id: "x", status: "ignored" }], "json", F, late);
    expect(JSON.parse(file.content).map((r: { Status: string }) => r.Status)).toEqual(["active", "active", "ignored", "ignored"]);
  });

  it("escapes every text of the HTML report and links only http(s) URLs", () => {
    const { file, name } = backlog_export([G], "html", F, new Date("2026-01-02T03:00:00Z"));
    expect(name).toBe("ai-analysis-complete-2026-01-02.html");
    const html = file.content;
    expect(html).not.toContain("<script>");
    expect(html).not.toContain("<b>");
    expect(html).toContain("&lt;b&gt;longer&lt;/b&gt; titles &amp; &#39;care&#39;.");
    expect(html).toContain('href="http://site.test/a?x=&quot;1&quot;&lt;script&gt;"');
    expect(html).not.toContain('href="javascript:');
    expect(html).toContain("<li>javascript:alert(1)</li>");
    expect(html).toContain('href="#issue-1"');
    expect(html).toContain("2 affected URLs · Medium impact · High confidence · Low effort · priority 200 · Automatable");
    expect(html).toContain("Generated ");
    expect(html).toContain(" from 35 crawled URLs.");
    const doc = new DOMParser().parseFromString(html, "text/html");
    expect(doc.querySelectorAll("script").length).toBe(0);
    expect(doc.querySelector(".figures")!.textContent).toContain("Issue groups");
  });
});
