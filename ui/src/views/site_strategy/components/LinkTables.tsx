// Query-aware anchors from Search Console and the crawl's internal-link suggestions.
import { DataTable, type Column } from "../../../widgets/DataTable";
import { ExportMenu } from "../../../widgets/ExportMenu";
import type { ExportFormat } from "../../../lib/export_files";
import type { LinkSuggestion, QueryAnchor, Snapshot } from "../strategy";

const pct = (score: number) => `${Math.round(score * 100)}%`;
const url = (u: string) => <span className="ss-url">{u}</span>;

export function AnchorTable({ snapshot, onExport }: { snapshot: Snapshot; onExport: (format: ExportFormat) => void }) {
  const columns: Column<QueryAnchor>[] = [
    { key: "query", label: "Query anchor", render: (a) => <strong>{a.query}</strong> },
    { key: "from", label: "Source URL", render: (a) => url(a.from) },
    { key: "to", label: "Destination URL", render: (a) => url(a.to) },
    { key: "impressions", label: "Impressions", numeric: true, render: (a) => a.impressions.toLocaleString() },
    { key: "position", label: "Position", numeric: true, render: (a) => a.position.toFixed(1) },
    { key: "relevance", label: "Relevance", numeric: true, render: (a) => pct(a.relevance) },
  ];
  return (
    <DataTable
      title="Query-aware internal anchors"
      subtitle="Search Console queries placed as anchors on the most relevant page that does not link yet"
      columns={columns}
      rows={snapshot.queryAnchors}
      rowKey={(a, i) => `${i}-${a.query}`}
      searchText={(a) => `${a.query} ${a.from} ${a.to}`}
      initialSort={{ key: "impressions", direction: "descending" }}
      actions={<ExportMenu onExport={onExport} compact label="Export anchors" />}
    />
  );
}

export function LinkTable({ snapshot }: { snapshot: Snapshot }) {
  const page = new Map(snapshot.pages.map((p) => [p.url, p]));
  const columns: Column<LinkSuggestion>[] = [
    { key: "from", label: "Source", render: (l) => url(l.from) },
    { key: "to", label: "Destination", render: (l) => url(l.to) },
    { key: "score", label: "Relevance", numeric: true, render: (l) => pct(l.score) },
    {
      key: "inlinks",
      label: "Destination inlinks",
      numeric: true,
      sortValue: (l) => page.get(l.to)?.inlinks ?? 0,
      render: (l) => page.get(l.to)?.inlinks ?? 0,
    },
  ];
  return (
    <DataTable
      title="Suggested internal links"
      subtitle="Related pages that do not link yet, least-linked destinations first"
      columns={columns}
      rows={snapshot.links}
      rowKey={(l) => `${l.from} ${l.to}`}
      searchText={(l) => `${l.from} ${l.to}`}
      initialSort={{ key: "inlinks", direction: "ascending" }}
      empty="No related pages without a link between them."
    />
  );
}
