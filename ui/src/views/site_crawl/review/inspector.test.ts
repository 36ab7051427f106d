// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { CrawlRow, HtmlInspection } from "../../../records";
import {
  delivery_items,
  fetch_status,
  html_shown,
  incoming_section,
  inspector_figures,
  metadata_items,
  opens_outside,
  redirect_section,
  type LiveFetch,
} from "./inspector";

const inspection = (more: Partial<HtmlInspection> = {}): HtmlInspection => ({
  sourceHtml: "<p>source</p>",
  renderedHtml: "",
  finalUrl: "https://site.test/b",
  redirectChain: [],
  extractionResult: null,
  ...more,
});
const running: LiveFetch = { inspection: null, error: "" };
const failed: LiveFetch = { inspection: null, error: "connection refused" };

describe("inspector", () => {
  it.each([
    ["https://site.test/a", true],
    ["http://site.test/a", false],
    ["javascript:alert(1)", false],
    ["not a url", false],
    ["", false],
  ])("opens %j outside: %s", (href, expected) => expect(opens_outside(href)).toBe(expected));

  it("tells the live fetch's states apart in the status line, the redirect chain and the HTML tabs", () => {
    const answered: LiveFetch = {
      inspection: inspection({
        redirectChain: [
          { url: "http://site.test/a", status: 301, location: "https://site.test/b" },
          { url: "https://site.test/b", status: 200, location: "" },
        ],
      }),
      error: "",
    };
    expect(fetch_status(running)).toEqual({ text: "Fetching live HTML and redirect chain…", failed: false });
    expect(fetch_status(failed)).toEqual({ text: "connection refused", failed: true });
    expect(fetch_status(answered)).toBeNull();

    expect(redirect_section(running)).toEqual({ title: "Redirect chain (…)", pending: "Waiting for the live fetch…", items: [] });
    expect(redirect_section(failed)).toEqual({ title: "Redirect chain (0)", pending: undefined, items: [] });
    expect(redirect_section(answered).items).toEqual([
      ["Hop 1", "301 · http://site.test/a → https://site.test/b"],
      ["Hop 2", "200 · https://site.test/b"],
    ]);

    expect(html_shown("Source HTML", running)).toEqual({ kind: "pending", text: "Fetching live HTML and redirect chain…" });
    expect(html_shown("Rendered HTML", failed)).toEqual({ kind: "error", text: "connection refused" });
    expect(html_shown("Source HTML", answered)).toEqual({ kind: "html", text: "<p>source</p>" });
    expect(html_shown("Rendered HTML", answered)).toEqual({ kind: "empty", text: "The page returned no HTML." });
  });

  it("reads a row's figures and sections, a failed fetch as Error and missing numbers as 0", () => {
    const row = {
      status: 0,
      indexability: "Non-indexable",
      depth: 2,
      responseTimeMs: null,
      cdnProvider: null,
      sizeBytes: null,
      carbonEstimateGrams: 0.00012345,
      title: "<b>T</b>",
      description: "",
      h1: "H",
      h2: "",
      canonical: "",
      robots: "noindex",
      xRobotsTag: "nofollow",
    } as unknown as CrawlRow;
    expect(inspector_figures(row)).toEqual([
      ["Status", "Error"],
      ["Indexability", "Non-indexable"],
      ["Depth", "2"],
      ["Response", "0 ms"],
    ]);
    expect(delivery_items(row).slice(0, 3)).toEqual([
      ["Detected CDN", "No recognized CDN header"],
      ["Transferred document", "0 bytes"],
      ["Estimated transfer emissions", "0.0001 gCO2e"],
    ]);
    expect(metadata_items(row)).toContainEqual(["Title", "<b>T</b>"]);
    expect(metadata_items(row)).toContainEqual(["Robots", "noindex · nofollow"]);
    expect(metadata_items({ ...row, xRobotsTag: "" })).toContainEqual(["Robots", "noindex"]);
  });

  it.each([
    [
      "reading a live crawl",
      { total: null, shown: 0, error: "", progress: { done: 1250, total: 3000 } },
      "Incoming links (…)",
      "Reading the crawl's links… 1,250 of 3,000 rows",
      "",
    ],
    ["waiting for the index", { total: null, shown: 0, error: "", progress: null }, "Incoming links (…)", "Reading the crawl's links…", ""],
    [
      "failed first read",
      { total: null, shown: 0, error: "disk full", progress: null },
      "Incoming links (…)",
      "Could not read the incoming links: disk full",
      "",
    ],
    ["more than a page left", { total: 120, shown: 50, error: "", progress: null }, "Incoming links (120)", undefined, "Show 50 more of 70"],
    ["less than a page left", { total: 120, shown: 100, error: "", progress: null }, "Incoming links (120)", undefined, "Show 20 more of 20"],
  ])("incoming links: %s", (_, links, title, pending, more) => {
    expect(incoming_section(links)).toEqual({ title, pending, more });
  });
});
