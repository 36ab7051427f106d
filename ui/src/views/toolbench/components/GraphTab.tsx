// The crawl graph: filter, layout, colour mode and node limit; the drawn
// graph of the visible pages, its summary, the selected page and the
// largest directories. The GraphML export holds every filtered page.
import { count_text, plural } from "../../../lib/text";
import { useMemo, useState } from "react";
import { Download } from "lucide-react";

import { Select } from "../../../widgets/Select";
import {
  FORCE_CAP,
  LIMITS,
  build_graph,
  directory_groups,
  directory_label,
  graph_pages,
  graph_summary,
  node_tooltip,
  visible_limit,
  type ColourMode,
  type GraphNode,
  type GraphRow,
  type Layout,
} from "../graph";

const LAYOUTS = [
  { value: "crawl-depth", label: "Crawl depth" },
  { value: "directory-tree", label: "Directory tree" },
  { value: "force", label: "Force-directed" },
];
const COLOURS = [
  { value: "status", label: "Colour by status" },
  { value: "depth", label: "Colour by depth" },
  { value: "directory", label: "Colour by directory" },
  { value: "inlinks", label: "Colour by inlinks" },
];
const LEGENDS: Record<ColourMode, [string, string][]> = {
  status: [
    ["ok", "OK"],
    ["redirect", "Redirect"],
    ["error", "Error"],
  ],
  depth: [0, 1, 2, 3, 4, 5].map((d) => [`depth-${d}`, d === 5 ? "Depth 5+" : `Depth ${d}`]),
  directory: [0, 1, 2, 3, 4, 5].map((g) => [`directory-${g}`, `Group ${g + 1}`]),
  inlinks: [
    ["popular", "10+ inlinks"],
    ["few", "Few links"],
  ],
};
const LIMIT_OPTIONS = LIMITS.map((n) => ({ value: n, label: `${Number(n).toLocaleString("en-US")} ${plural(Number(n), "visible node")}` }));

export function GraphTab(props: { rows: GraphRow[]; onExport: (pages: GraphRow[]) => void }) {
  const [filter, setFilter] = useState("");
  const [layout, setLayout] = useState<Layout>("crawl-depth");
  const [colours, setColours] = useState<ColourMode>("status");
  const [limit, setLimit] = useState("500");
  const [selected, setSelected] = useState<string>("");

  const pages = useMemo(() => graph_pages(props.rows, filter), [props.rows, filter]);
  const visible = useMemo(() => pages.slice(0, visible_limit(limit, layout)), [pages, limit, layout]);
  const graph = useMemo(() => build_graph(visible, layout, colours), [visible, layout, colours]);
  const summary = graph_summary(graph, pages.length);
  const groups = useMemo(() => directory_groups(visible), [visible]);
  const node = graph.nodes.find((n) => n.row.url === selected) ?? null;
  const outlinks = (n: GraphNode) => n.row.links.length;

  return (
    <div className="stack">
      <section className="card stack">
        <div className="row">
          <div className="stack tb-tight grow">
            <h2 className="section-title">Crawl graph</h2>
            <p className="caption">Depth and internal links from the latest crawl.</p>
          </div>
          <button type="button" className="btn secondary" disabled={!pages.length} onClick={() => props.onExport(pages)}>
            <Download size={16} aria-hidden="true" />
            Export full GraphML
          </button>
        </div>
        <div className="tb-graph-controls">
          <input
            className="input grow"
            type="search"
            aria-label="Filter graph by URL or title"
            placeholder="Filter graph by URL or title"
            value={filter}
            onChange={(e) => setFilter(e.target.value)}
          />
          <Select label="Layout" value={layout} options={LAYOUTS} onChange={(v) => setLayout(v as Layout)} />
          <Select label="Colour mode" value={colours} options={COLOURS} onChange={(v) => setColours(v as ColourMode)} />
          <Select label="Visible nodes" value={limit} options={LIMIT_OPTIONS} onChange={setLimit} />
        </div>
        <div className="tb-figures">
          <span className="tb-figure">
            <span className="figure">{summary.visible.toLocaleString("en-US")}</span>
            <span className="caption">
              of {summary.all.toLocaleString("en-US")} {plural(summary.all, "visible node")}
            </span>
          </span>
          <span className="tb-figure">
            <span className="figure">{summary.edges.toLocaleString("en-US")}</span>
            <span className="caption">visible edges</span>
          </span>
          <span className="tb-figure">
            <span className="figure">{summary.maxDepth}</span>
            <span className="caption">max depth</span>
          </span>
          <span className="tb-figure">
            <span className="figure">{summary.orphans}</span>
            <span className="caption">potential orphans</span>
          </span>
        </div>
        {layout === "force" && Number(limit) > FORCE_CAP ? (
          <p className="tb-note">
            Force-directed rendering is capped at 500 visible nodes to keep interaction responsive. Full GraphML still contains all {pages.length} matching
            pages.
          </p>
        ) : null}
      </section>
      <div className="tb-graph-layout">
        <section className="card tb-canvas" aria-label="Graph canvas">
          <div className="tb-canvas-scroll">
            <svg
              width={graph.width}
              height={graph.height}
              viewBox={`0 0 ${graph.width} ${graph.height}`}
              role="img"
              aria-label={`Crawl graph of ${count_text(summary.visible, "page")}`}
            >
              <g className="tb-edges">
                {graph.edges.map((e, i) => {
                  const a = graph.nodes[e.from]!;
                  const b = graph.nodes[e.to]!;
                  return <line key={i} x1={a.x} y1={a.y} x2={b.x} y2={b.y} />;
                })}
              </g>
              {graph.nodes.map((n) => (
                <g
                  key={n.index}
                  className={`tb-node tb-${n.colour}${n.orphan ? " tb-orphan" : ""}${n.row.url === selected ? " tb-selected" : ""}`}
                  transform={`translate(${n.x} ${n.y})`}
                  onClick={() => setSelected(n.row.url)}
                >
                  <title>{node_tooltip(n, layout)}</title>
                  <circle r={11} />
                  <text dy="4">{n.index + 1}</text>
                </g>
              ))}
            </svg>
          </div>
          <ul className="tb-legend" aria-label="Colour legend">
            {LEGENDS[colours].map(([group, label]) => (
              <li key={group} className={`tb-${group}`}>
                <svg width="12" height="12" aria-hidden="true">
                  <circle cx="6" cy="6" r="5" />
                </svg>
                {label}
              </li>
            ))}
            <li className="tb-orphan">
              <svg width="12" height="12" aria-hidden="true">
                <circle cx="6" cy="6" r="5" />
              </svg>
              Potential orphan
            </li>
          </ul>
        </section>
        <aside className="stack tb-graph-side">
          <section className="card stack" aria-label="Selected page">
            <h3 className="section-title">Selected page</h3>
            {node ? (
              <div className="stack tb-tight">
                <strong>{node.row.title || "Untitled page"}</strong>
                <span className="tb-url caption">{node.row.url}</span>
                <span className="caption">
                  Status {node.row.status} · depth {node.row.depth} · {count_text(node.row.inlinks ?? 0, "inlink")} · {count_text(outlinks(node), "outlink")}
                </span>
              </div>
            ) : (
              <p className="muted">Click a node to see its page.</p>
            )}
          </section>
          <section className="card stack" aria-label="Directory groups">
            <h3 className="section-title">Directories</h3>
            <ul className="tb-groups">
              {groups.map((g) => (
                <li key={g.directory}>{directory_label(g)}</li>
              ))}
            </ul>
          </section>
        </aside>
      </div>
    </div>
  );
}
