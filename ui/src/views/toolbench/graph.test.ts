// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  build_graph,
  colour_of,
  directory_groups,
  directory_label,
  force_layout,
  graph_edges,
  graph_pages,
  graph_summary,
  graphml,
  is_orphan,
  number_links,
  UrlNumbers,
  visible_limit,
  type GraphRow,
} from "./graph";

// Every row of these tests numbers its links in one table, as a crawl's do.
const numbers = new UrlNumbers();
const row = (url: string, depth: number, inlinks: number, outgoingUrls: string[] = [], over: Partial<GraphRow> = {}): GraphRow =>
  number_links(
    [
      {
        url,
        title: "",
        status: 200,
        contentType: "text/html",
        depth,
        inlinks,
        indexability: "Indexable",
        outgoingUrls,
        ...over,
      },
    ],
    numbers,
  )[0]!;

// Home links to /a (written with a slash), /b/c and a page outside the graph.
const ROWS = [
  row("https://s.test/", 0, 0, ["https://s.test/a/", "https://s.test/b/c", "https://s.test/x"], { title: 'Home & "Shop" <1>' }),
  row("https://s.test/a", 1, 2, ["https://s.test/"]),
  row("https://s.test/b/c", 1, 1, ["https://s.test/"], { status: 301 }),
  row("https://s.test/d", 2, 0, [], { indexability: "Non-indexable", status: 404 }),
];

describe("links as numbers", () => {
  it("numbers an address the same in every run of a crawl, a trailing slash ignored, and keeps every outgoing URL", () => {
    const table = new UrlNumbers();
    const [home] = number_links(
      [{ url: "https://s.test/", outgoingUrls: ["https://s.test/later/", "https://elsewhere.test/", "https://s.test/later"] }],
      table,
    );
    const [later, bare] = number_links(
      [
        { url: "https://s.test/later", outgoingUrls: ["https://s.test"] },
        { url: "https://s.test/bare", outgoingUrls: null },
      ],
      table,
    );
    expect([...home!.links]).toEqual([later!.key, table.number_of("https://elsewhere.test"), later!.key]);
    expect([...later!.links]).toEqual([home!.key]);
    expect(bare!.links).toHaveLength(0);
    expect("outgoingUrls" in home!).toBe(false);
    const pages = [home!, later!, bare!].map((r) => ({
      ...r,
      title: "",
      status: 200,
      contentType: "text/html",
      depth: 0,
      inlinks: 0,
      indexability: "Indexable",
    }));
    // A link named twice is two edges, as it is two links of the page.
    expect(graph_edges(pages)).toEqual([
      { from: 0, to: 1 },
      { from: 0, to: 1 },
      { from: 1, to: 0 },
    ]);
  });
});

describe("graph pages and layouts", () => {
  it("keeps matching HTML rows, by depth then most inlinks", () => {
    const rows = [
      row("https://s.test/low", 1, 1),
      row("https://s.test/img.png", 0, 0, [], { contentType: "image/png" }),
      row("https://s.test/high", 1, 9),
      row("https://s.test/", 0, 3, [], { title: "Start" }),
    ];
    expect(graph_pages(rows, "").map((r) => r.url)).toEqual(["https://s.test/", "https://s.test/high", "https://s.test/low"]);
    expect(graph_pages(rows, "START").map((r) => r.url)).toEqual(["https://s.test/"]);
  });

  it.each([
    ["500", "crawl-depth", 500],
    ["5000", "crawl-depth", 5000],
    ["5000", "force", 500],
    ["20", "crawl-depth", 100],
    ["many", "crawl-depth", 500],
  ] as const)("limit %s with %s shows %i", (limit, layout, expected) => {
    expect(visible_limit(limit, layout)).toBe(expected);
  });

  it("places columns by depth or by path segments", () => {
    const depth = build_graph(ROWS, "crawl-depth", "status").nodes.map((n) => [n.x, n.y]);
    expect(depth).toEqual([
      [80, 70],
      [310, 70],
      [310, 112],
      [540, 70],
    ]);
    const tree = build_graph(ROWS, "directory-tree", "status").nodes.map((n) => [n.x, n.y]);
    expect(tree).toEqual([
      [80, 70],
      [310, 70],
      [540, 70],
      [310, 112],
    ]);
  });

  it("gives the force layout's positions the same every time", () => {
    const expected = [
      [704.8278, 408.1863],
      [584.4674, 461.3537],
      [645.8652, 317.1418],
      [699.7841, 494.2092],
    ];
    const positions = force_layout(ROWS);
    positions.forEach((p, i) => {
      expect(p.x).toBeCloseTo(expected[i]![0]!, 3);
      expect(p.y).toBeCloseTo(expected[i]![1]!, 3);
    });
  });

  it("keeps the canvas at least 1100 by 620", () => {
    expect(build_graph(ROWS, "crawl-depth", "status")).toMatchObject({ width: 1100, height: 620 });
    const wide = build_graph([row("https://s.test/", 6, 1)], "crawl-depth", "status");
    expect(wide.width).toBe(80 + 6 * 230 + 180);
  });
});

describe("edges, colours and the summary", () => {
  it("links visible pages only, a trailing slash ignored", () => {
    expect(graph_edges(ROWS)).toEqual([
      { from: 0, to: 1 },
      { from: 0, to: 2 },
      { from: 1, to: 0 },
      { from: 2, to: 0 },
    ]);
  });

  it.each([
    ["status", [200, 301, 404, 399], ["ok", "redirect", "error", "redirect"]],
    ["inlinks", [9, 10], ["few", "popular"]],
    ["depth", [0, 7], ["depth-0", "depth-5"]],
  ] as const)("%s colours", (mode, values, expected) => {
    const rows = values.map((v) => row("https://s.test/", v, v, [], { status: v }));
    expect(rows.map((r) => colour_of(r, mode))).toEqual(expected);
  });

  it("groups directories by the character codes of '/' and the first segment", () => {
    // "/" = 47 → 5; "/a" = 47 + 97 = 144 → 0; "/b" = 145 → 1; "/d" = 147 → 3
    expect(ROWS.map((r) => colour_of(r, "directory"))).toEqual(["directory-5", "directory-0", "directory-1", "directory-3"]);
  });

  it("marks orphans and sums the visible graph", () => {
    expect(ROWS.map(is_orphan)).toEqual([false, false, false, true]);
    const graph = build_graph(ROWS.slice(0, 3), "crawl-depth", "status");
    expect(graph_summary(graph, 4)).toEqual({ visible: 3, all: 4, edges: 4, maxDepth: 1, orphans: 0 });
    expect(directory_groups(ROWS).map(directory_label)).toEqual(["/ 1 URL", "a 1 URL", "b 1 URL · 1 issue", "d 1 URL · 1 issue"]);
  });

  it("writes GraphML with every page and link, texts escaped", () => {
    expect(graphml(ROWS.slice(0, 3))).toBe(
      [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<graphml xmlns="http://graphml.graphdrawing.org/xmlns">',
        '<key id="url" for="node" attr.name="url" attr.type="string"/>',
        '<key id="title" for="node" attr.name="title" attr.type="string"/>',
        '<key id="depth" for="node" attr.name="depth" attr.type="int"/>',
        '<key id="inlinks" for="node" attr.name="inlinks" attr.type="int"/>',
        '<graph id="crawl" edgedefault="directed">',
        '<node id="n0"><data key="url">https://s.test/</data><data key="title">Home &amp; &quot;Shop&quot; &lt;1></data><data key="depth">0</data><data key="inlinks">0</data></node>',
        '<node id="n1"><data key="url">https://s.test/a</data><data key="title"></data><data key="depth">1</data><data key="inlinks">2</data></node>',
        '<node id="n2"><data key="url">https://s.test/b/c</data><data key="title"></data><data key="depth">1</data><data key="inlinks">1</data></node>',
        '<edge id="e0" source="n0" target="n1"/>',
        '<edge id="e1" source="n0" target="n2"/>',
        '<edge id="e2" source="n1" target="n0"/>',
        '<edge id="e3" source="n2" target="n0"/>',
        "</graph>",
        "</graphml>",
        "",
      ].join("\n"),
    );
  });
});
