// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { SerpKeyword } from "../../analysis/serp_keywords";
import {
  add_rows,
  build_snapshot,
  build_snapshot_of,
  crawl_signature,
  gsc_signature,
  index_signature,
  new_strategy_index,
  read_snapshot,
  token_cap,
  type StrategyRow,
} from "./strategy";
import { answer_request } from "./strategy_runner";
import { strategy_file, strategy_sheets } from "./strategy_export";

const NOW = new Date("2026-12-15T10:00:00Z");
const words = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix}${String(i).padStart(2, "0")}`).join(" ");
const page = (url: string, title: string, over: Partial<StrategyRow> = {}): StrategyRow => ({
  url,
  title,
  h1: "",
  contentType: "text/html; charset=utf-8",
  indexability: "Indexable",
  inlinks: 1,
  outgoingUrls: [],
  ...over,
});
const build = (rows: StrategyRow[], extra: Partial<Parameters<typeof build_snapshot>[0]> = {}) =>
  build_snapshot({ projectId: "7", rows, gscRows: [], gscProperty: "", saved: [], now: NOW, ...extra });

describe("token index", () => {
  it.each([
    [10, 50],
    [500, 50],
    [3000, 120],
    [10000, 200],
  ])("%d pages ignore tokens held by more than %d", (pages, cap) => expect(token_cap(pages)).toBe(cap));

  it("a token held by more pages than the cap links nothing, but still counts as an entity", () => {
    // 60 pages share "common" (over the cap of 50); pairs share nothing else.
    const rows = Array.from({ length: 60 }, (_, i) => page(`https://s.test/p${i}`, `common unique${i}`));
    const s = build(rows);
    expect([s.cannibal.length, s.links.length]).toEqual([0, 0]);
    expect(s.entities[0]).toEqual({ entity: "common", count: 60 });
  });
});

describe("snapshot", () => {
  it("includes a pair at exactly 0.55 and excludes one at 0.54", () => {
    // 11 shared of 20 distinct tokens; 27 shared of 50.
    const s = build([
      page("https://s.test/a", `${words("same", 11)} ${words("aaaa", 4)}`),
      page("https://s.test/b", `${words("same", 11)} ${words("bbbb", 5)}`),
      page("https://s.test/c", `${words("more", 27)} ${words("cccc", 11)}`),
      page("https://s.test/d", `${words("more", 27)} ${words("dddd", 12)}`),
    ]);
    expect(s.cannibal).toEqual([{ a: "https://s.test/a", b: "https://s.test/b", score: 0.55 }]);
  });

  it("suggests links to the least-linked related pages, never to pages already linked", () => {
    const s = build([
      page("https://s.test/hub/", "garden tools guide", { inlinks: 9, outgoingUrls: ["https://s.test/spades/"] }),
      page("https://s.test/spades", "garden tools spades", { inlinks: 0 }),
      page("https://s.test/rakes", "garden tools rakes", { inlinks: 4 }),
      page("https://s.test/other", "weather", { contentType: "text/css" }),
      page("https://s.test/hidden", "garden tools", { indexability: "Non-Indexable" }),
    ]);
    expect(s.pages.map((p) => p.url)).toEqual(["https://s.test/hub/", "https://s.test/spades", "https://s.test/rakes"]);
    expect(s.links.map((l) => [l.from, l.to])).toEqual([
      // The hub already links to the spades page (written with a slash).
      ["https://s.test/rakes", "https://s.test/spades"],
      ["https://s.test/hub/", "https://s.test/rakes"],
      ["https://s.test/spades", "https://s.test/rakes"],
      ["https://s.test/spades", "https://s.test/hub/"],
      ["https://s.test/rakes", "https://s.test/hub/"],
    ]);
    expect(s.orphanPages.map((p) => p.url)).toEqual(["https://s.test/spades"]);
    expect(s.clusters.map((c) => c.name)).toEqual(["hub", "spades", "rakes"]);
  });

  it("anchors queries on their most relevant unlinked source, by impressions", () => {
    const rows = [
      page("https://s.test/boots", "hiking boots waterproof"),
      page("https://s.test/trail", "hiking trail boots review"),
      page("https://s.test/tent", "camping tent", { outgoingUrls: ["https://s.test/boots"] }),
    ];
    const gscRows = [
      { keys: ["waterproof hiking boots", "https://s.test/boots/"], impressions: 40, position: 3.26 },
      { keys: ["camping tent boots", "https://s.test/boots"], impressions: 90, position: 8 },
      { keys: ["unknown page", "https://s.test/none"], impressions: 500, position: 1 },
    ];
    const s = build(rows, { gscRows, gscProperty: "sc-domain:s.test" });
    // The tent already links to the boots page, so the trail page is the source.
    expect(s.queryAnchors.map((a) => [a.query, a.from, a.to, a.impressions])).toEqual([
      ["camping tent boots", "https://s.test/trail", "https://s.test/boots", 90],
      ["waterproof hiking boots", "https://s.test/trail", "https://s.test/boots", 40],
    ]);
    expect(s.gscSignature).toBe("sc-domain:s.test:3:waterproof hiking boots|https://s.test/boots/:630");
  });

  it("groups saved SERP keywords into owned and competing URLs", () => {
    const saved: SerpKeyword[] = [
      { keyword: "a", intent: "Informational", urls: ["https://s.test/boots", "x1", "x2", "x3"] },
      { keyword: "b", intent: "Informational", urls: ["x1", "x2", "x3", "y"] },
      { keyword: "c", intent: "Informational", urls: ["z"] },
    ];
    const s = build([page("https://s.test/boots/", "boots")], { saved });
    expect(s.portfolio).toEqual([
      { name: "a", keywords: ["a", "b"], owned: ["https://s.test/boots"], competitors: ["x1", "x2", "x3", "y"], coverage: 20 },
      { name: "c", keywords: ["c"], owned: [], competitors: ["z"], coverage: 0 },
    ]);
  });

  it("signs the crawl by its rows and reads stored snapshots defensively", () => {
    const rows = [page("https://s.test/a", "a", { inlinks: 2, outgoingUrls: ["x", "y"] }), page("https://s.test/b", "b", { inlinks: 0 })];
    expect(crawl_signature("7", rows)).toBe("7:2:https://s.test/a:https://s.test/b:4");
    expect(crawl_signature("7", [])).toBe("7:0:::0");
    expect(gsc_signature("p", [])).toBe("p:0::0");
    const read = read_snapshot({ crawlSignature: "x", links: "bad", pages: [{ url: "u" }] }, "7");
    expect(read).toMatchObject({ projectId: "7", crawlSignature: "x", links: [], pages: [{ url: "u" }], gscProperty: "" });
    expect(read_snapshot("junk", "7")).toBeNull();
  });
});

describe("export", () => {
  const s = build([page("https://s.test/a", '=cmd|"x"', { h1: "Head" }), page("https://s.test/b", "plain")]);

  it("writes CSV with a byte-order mark, CRLF, quoted values and formulas kept as text", () => {
    const file = strategy_file(strategy_sheets(s), "csv", NOW, "");
    expect(file.name).toBe("site-strategy-2026-12-15.csv");
    expect(file.content.startsWith('\uFEFF"Summary"\r\n"Metric","Value"\r\n"Indexable HTML pages","2"\r\n')).toBe(true);
    expect(file.content).toContain('"a","1","https://s.test/a","\'=cmd|""x""","Head"\r\n');
    expect(
      file.content
        .slice(1)
        .split("\r\n")
        .filter((l) => l.startsWith('"') && !l.includes(",")).length,
    ).toBe(8);
  });

  it("writes JSON records per sheet and one HTML document", () => {
    const json = JSON.parse(strategy_file(strategy_sheets(s), "json", NOW, "").content);
    expect(json.map((sheet: { name: string }) => sheet.name)).toHaveLength(8);
    expect(json[1].records[0]).toEqual({ Cluster: "a", "Pages in cluster": 1, URL: "https://s.test/a", Title: '=cmd|"x"', H1: "Head" });
    const html = strategy_file(strategy_sheets(s), "xls", NOW, "sc-domain:s.test").content;
    expect(html).toContain("<title>Site Strategy - 2026-12-15</title>");
    expect(html).toContain(", GSC property sc-domain:s.test and saved SERP evidence.");
    expect(html).toContain("<h2>Cannibalization candidates (0)</h2>");
    expect(html).toContain("No data loaded");
    expect(html).toContain(`<td style="mso-number-format:'\\@'">=cmd|&quot;x&quot;</td>`);
  });
});

describe("the index built a run of rows at a time", () => {
  it("gives the snapshot and signature of the whole list", () => {
    // Pages linking to related pages with and without trailing slashes, and
    // rows that are no strategy pages between them.
    const rows = Array.from({ length: 90 }, (_, i) =>
      i % 9 === 4
        ? page(`https://s.test/f${i}.css`, "", { contentType: "text/css", outgoingUrls: ["https://s.test/a"] })
        : page(`https://s.test/t${i % 7}/p${i}`, `topic${i % 7} shared${i % 5} item${i % 3} words${i % 11}`, {
            inlinks: i % 4,
            outgoingUrls: [`https://s.test/t${(i + 1) % 7}/p${i + 1}/`, `https://s.test/t${i % 7}/p${(i + 7) % 90}`, "https://s.test/"],
          }),
    );
    const gscRows = [{ keys: ["topic3 shared1", "https://s.test/t3/p3"], impressions: 40, position: 4 }];
    const whole = build(rows, { gscRows, gscProperty: "sc-domain:s.test" });
    const index = new_strategy_index();
    for (let at = 0; at < rows.length; at += 13) answer_request(index, { type: "rows", rows: rows.slice(at, at + 13) });
    expect(index_signature("7", index)).toBe(crawl_signature("7", rows));
    expect(build_snapshot_of(index, { projectId: "7", gscRows, gscProperty: "sc-domain:s.test", saved: [], now: NOW })).toEqual(whole);
    expect(whole.links.length + whole.queryAnchors.length).toBeGreaterThan(0);
    expect(build_snapshot_of(add_rows(new_strategy_index(), []), { projectId: "7", gscRows: [], gscProperty: "", saved: [], now: NOW }).pages).toEqual([]);
  });
});
