// The crawl graph: pages, the three layouts (the force layout is seeded on a
// spiral and so gives the same positions every time), edges, colour groups,
// the summary and the GraphML of every filtered page.
//
// A page's outgoing links are held as numbers, not texts: every address (a
// trailing "/" ignored) gets one number the first time the crawl's rows name
// it, and a page's links are those numbers in the order of its outgoing URLs,
// in one typed array per slice of rows numbered. A 100,000-row crawl names a few
// million links but only some hundred thousand addresses.
import { count_text } from "../../lib/text";
import { is_html_row } from "../../analysis/pages";
import type { CrawlRow } from "../../records";

// A page of the graph: `key` is the number of its own address, `links` those
// of every outgoing URL, in order (so its length is the page's outlinks).
export type GraphRow = Pick<CrawlRow, "url" | "title" | "status" | "contentType" | "depth" | "inlinks" | "indexability"> & {
  key: number;
  links: Int32Array;
};
export type Layout = "crawl-depth" | "directory-tree" | "force";
export type ColourMode = "status" | "depth" | "directory" | "inlinks";

export const LIMITS = ["100", "250", "500", "1000", "2000", "5000"];
export const FORCE_CAP = 500;
const MAX_EDGES_PER_NODE = 1500;
const FORCE_LINKS_PER_NODE = 80;
const FORCE_ROUNDS = 45;
const GOLDEN_ANGLE = 2.399963229728653;

export interface Point {
  x: number;
  y: number;
}

export interface GraphNode extends Point {
  row: GraphRow;
  index: number;
  column: number;
  colour: string;
  orphan: boolean;
}

export interface GraphEdge {
  from: number;
  to: number;
}

export const url_key = (url: string) => (url.endsWith("/") ? url.slice(0, -1) : url);

// One number per address, a trailing "/" ignored, for the whole crawl read.
export class UrlNumbers {
  private readonly numbers = new Map<string, number>();

  number_of(url: string): number {
    const key = url_key(url);
    let n = this.numbers.get(key);
    if (n === undefined) {
      n = this.numbers.size;
      this.numbers.set(key, n);
    }
    return n;
  }
}

type WithLinks = { url: string; outgoingUrls?: readonly string[] | null };
export type Linked<R extends WithLinks> = Omit<R, "outgoingUrls"> & { key: number; links: Int32Array };

// A run of rows with their outgoing URLs turned into numbers of `numbers`
// (the same table for every run of a crawl), all in one buffer.
export function number_links<R extends WithLinks>(rows: readonly R[], numbers: UrlNumbers): Linked<R>[] {
  let total = 0;
  for (const row of rows) total += row.outgoingUrls?.length ?? 0;
  const buffer = new Int32Array(total);
  let at = 0;
  return rows.map((row) => {
    const { outgoingUrls, ...rest } = row;
    const start = at;
    for (const url of outgoingUrls ?? []) buffer[at++] = numbers.number_of(url);
    return { ...rest, key: numbers.number_of(row.url), links: buffer.subarray(start, at) };
  });
}

// HTML rows matching the filter, by depth, then most inlinks first.
export function graph_pages<R extends GraphRow>(rows: readonly R[], filter: string): R[] {
  const needle = filter.trim().toLowerCase();
  return rows
    .filter((r) => is_html_row(r) && (!needle || r.url.toLowerCase().includes(needle) || (r.title ?? "").toLowerCase().includes(needle)))
    .sort((a, b) => a.depth - b.depth || b.inlinks - a.inlinks);
}

export function visible_limit(limit: string, layout: Layout): number {
  const n = Number(limit);
  const chosen = Math.max(100, limit.trim() !== "" && Number.isFinite(n) ? n : 500);
  return layout === "force" ? Math.min(chosen, FORCE_CAP) : chosen;
}

function path_segments(url: string): string[] | null {
  try {
    return new URL(url).pathname.split("/").filter((s) => s !== "");
  } catch {
    return null;
  }
}

export function first_segment(url: string): string {
  return path_segments(url)?.[0] ?? "";
}

export function column_of(row: GraphRow, layout: Layout): number {
  if (layout !== "directory-tree") return row.depth;
  return path_segments(row.url)?.length ?? row.depth;
}

function grid_layout(rows: readonly GraphRow[], layout: Layout): Point[] {
  const used = new Map<number, number>();
  return rows.map((row) => {
    const column = column_of(row, layout);
    const before = used.get(column) ?? 0;
    used.set(column, before + 1);
    return { x: 80 + column * 230, y: 70 + before * 42 };
  });
}

// Index of each visible page by the number of its URL (a trailing "/"
// ignored); the first page wins when two share one.
function index_by_url(rows: readonly GraphRow[]): Map<number, number> {
  const index = new Map<number, number>();
  rows.forEach((row, i) => {
    if (!index.has(row.key)) index.set(row.key, i);
  });
  return index;
}

export function force_layout(rows: readonly GraphRow[]): Point[] {
  const pos = rows.map((_, i) => {
    const radius = 45 + Math.sqrt(i + 1) * 24;
    return { x: 640 + Math.cos(i * GOLDEN_ANGLE) * radius, y: 410 + Math.sin(i * GOLDEN_ANGLE) * radius };
  });
  const index = index_by_url(rows);
  const links: [number, number][] = [];
  rows.forEach((row, i) => {
    for (const link of row.links.subarray(0, FORCE_LINKS_PER_NODE)) {
      const j = index.get(link);
      if (j !== undefined && j !== i) links.push([i, j]);
    }
  });
  for (let round = 0; round < FORCE_ROUNDS; round++) {
    const step = 18 * (1 - round / FORCE_ROUNDS) + 1;
    const force = pos.map(() => ({ x: 0, y: 0 }));
    for (let i = 0; i < pos.length; i++) {
      for (let j = i + 1; j < pos.length; j++) {
        const dx = pos[i]!.x - pos[j]!.x;
        const dy = pos[i]!.y - pos[j]!.y;
        const d2 = Math.max(dx * dx + dy * dy, 36);
        const d = Math.sqrt(d2);
        const f = 1150 / d2;
        force[i]!.x += (dx / d) * f;
        force[i]!.y += (dy / d) * f;
        force[j]!.x -= (dx / d) * f;
        force[j]!.y -= (dy / d) * f;
      }
    }
    for (const [i, j] of links) {
      const dx = pos[j]!.x - pos[i]!.x;
      const dy = pos[j]!.y - pos[i]!.y;
      const d = Math.sqrt(dx * dx + dy * dy) || 1;
      const f = (d - 105) * 0.004;
      force[i]!.x += (dx / d) * f;
      force[i]!.y += (dy / d) * f;
      force[j]!.x -= (dx / d) * f;
      force[j]!.y -= (dy / d) * f;
    }
    pos.forEach((p, i) => {
      const f = force[i]!;
      const length = Math.max(Math.hypot(f.x, f.y), 1);
      const move = Math.min(length, step);
      p.x = Math.min(1245, Math.max(35, p.x + (f.x / length) * move));
      p.y = Math.min(785, Math.max(35, p.y + (f.y / length) * move));
    });
  }
  return pos;
}

export function graph_edges(rows: readonly GraphRow[]): GraphEdge[] {
  const index = index_by_url(rows);
  const edges: GraphEdge[] = [];
  rows.forEach((row, from) => {
    let count = 0;
    for (const link of row.links) {
      if (count >= MAX_EDGES_PER_NODE) break;
      const to = index.get(link);
      if (to === undefined) continue;
      edges.push({ from, to });
      count++;
    }
  });
  return edges;
}

export function directory_group(url: string): number {
  let sum = 0;
  for (const ch of `/${first_segment(url)}`) sum += ch.charCodeAt(0);
  return sum % 6;
}

export function colour_of(row: GraphRow, mode: ColourMode): string {
  switch (mode) {
    case "status":
      return row.status >= 400 ? "error" : row.status >= 300 ? "redirect" : "ok";
    case "depth":
      return `depth-${Math.min(row.depth, 5)}`;
    case "directory":
      return `directory-${directory_group(row.url)}`;
    case "inlinks":
      return row.inlinks >= 10 ? "popular" : "few";
  }
}

export const is_orphan = (row: GraphRow) => row.inlinks === 0 && row.depth !== 0;

export interface Graph {
  nodes: GraphNode[];
  edges: GraphEdge[];
  width: number;
  height: number;
}

export function build_graph(visible: readonly GraphRow[], layout: Layout, colours: ColourMode): Graph {
  const points = layout === "force" ? force_layout(visible) : grid_layout(visible, layout);
  const nodes = visible.map((row, index) => ({
    row,
    index,
    ...points[index]!,
    column: column_of(row, layout),
    colour: colour_of(row, colours),
    orphan: is_orphan(row),
  }));
  const largest = (key: "x" | "y") => nodes.reduce((max, n) => Math.max(max, n[key]), 0);
  return { nodes, edges: graph_edges(visible), width: Math.max(1100, largest("x") + 180), height: Math.max(620, largest("y") + 80) };
}

export function node_tooltip(node: GraphNode, layout: Layout): string {
  const level = layout === "directory-tree" ? `Directory level ${node.column}` : `Depth ${node.row.depth}`;
  return `${node.row.url}\n${level} · ${count_text(node.row.inlinks ?? 0, "inlink")}`;
}

export interface DirectoryGroup {
  directory: string;
  count: number;
  issues: number;
}

export function directory_groups(rows: readonly GraphRow[], top = 12): DirectoryGroup[] {
  const groups = new Map<string, DirectoryGroup>();
  for (const row of rows) {
    const directory = first_segment(row.url) || "/";
    const group = groups.get(directory) ?? { directory, count: 0, issues: 0 };
    group.count++;
    if (row.status >= 300 || row.indexability !== "Indexable") group.issues++;
    groups.set(directory, group);
  }
  return [...groups.values()].sort((a, b) => b.count - a.count).slice(0, top);
}

export const directory_label = (g: DirectoryGroup) => `${g.directory} ${count_text(g.count, "URL")}${g.issues ? ` · ${count_text(g.issues, "issue")}` : ""}`;

export interface GraphSummary {
  visible: number;
  all: number;
  edges: number;
  maxDepth: number;
  orphans: number;
}

export function graph_summary(graph: Graph, all: number): GraphSummary {
  return {
    visible: graph.nodes.length,
    all,
    edges: graph.edges.length,
    maxDepth: graph.nodes.reduce((max, n) => Math.max(max, n.row.depth), 0),
    orphans: graph.nodes.filter((n) => n.row.inlinks === 0 && n.row.depth > 0).length,
  };
}

const escape_xml = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/"/g, "&quot;");

// Every filtered page as a node and every link between them as an edge.
export function graphml(pages: readonly GraphRow[]): string {
  const lines = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<graphml xmlns="http://graphml.graphdrawing.org/xmlns">',
    '<key id="url" for="node" attr.name="url" attr.type="string"/>',
    '<key id="title" for="node" attr.name="title" attr.type="string"/>',
    '<key id="depth" for="node" attr.name="depth" attr.type="int"/>',
    '<key id="inlinks" for="node" attr.name="inlinks" attr.type="int"/>',
    '<graph id="crawl" edgedefault="directed">',
  ];
  pages.forEach((p, i) =>
    lines.push(
      `<node id="n${i}"><data key="url">${escape_xml(p.url)}</data><data key="title">${escape_xml(p.title ?? "")}</data>` +
        `<data key="depth">${p.depth}</data><data key="inlinks">${p.inlinks}</data></node>`,
    ),
  );
  const index = index_by_url(pages);
  let edge = 0;
  pages.forEach((p, from) => {
    for (const link of p.links) {
      const to = index.get(link);
      if (to !== undefined) lines.push(`<edge id="e${edge++}" source="n${from}" target="n${to}"/>`);
    }
  });
  lines.push("</graph>", "</graphml>");
  return `${lines.join("\n")}\n`;
}
