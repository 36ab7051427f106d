// The topical map, the cannibalization candidates and SERP topic ownership.
import { count_text } from "../../../lib/text";
import { DataTable, type Column } from "../../../widgets/DataTable";
import type { CannibalPair, PortfolioEntry, Snapshot, TopicCluster } from "../strategy";

const pct = (score: number) => `${Math.round(score * 100)}%`;
const REVIEW = "Verify query intent before consolidating, canonicalizing or differentiating.";
const MAX_LISTED_URLS = 100;

export function TopicalMap({ snapshot }: { snapshot: Snapshot }) {
  const columns: Column<TopicCluster>[] = [
    { key: "name", label: "Cluster", render: (c) => <strong>{c.name}</strong> },
    { key: "count", label: "Pages", numeric: true },
    {
      key: "pages",
      label: "URLs",
      sortable: false,
      render: (c) => (
        <details>
          <summary className="caption">
            {c.pages[0] ?? ""}
            {c.pages.length > 1 ? ` and ${c.pages.length - 1} more` : ""}
          </summary>
          <ul className="ss-urls">
            {c.pages.slice(0, MAX_LISTED_URLS).map((u) => (
              <li key={u}>{u}</li>
            ))}
          </ul>
        </details>
      ),
    },
  ];
  return (
    <DataTable
      title="Topical map"
      subtitle="Indexable HTML pages grouped by their first path segment"
      columns={columns}
      rows={snapshot.clusters}
      rowKey={(c) => c.name}
      searchText={(c) => `${c.name} ${c.pages.join(" ")}`}
      initialSort={{ key: "count", direction: "descending" }}
      empty="No indexable HTML pages in the latest crawl."
    />
  );
}

export function CannibalTable({ snapshot }: { snapshot: Snapshot }) {
  const title = new Map(snapshot.pages.map((p) => [p.url, p.title]));
  const page = (url: string) => (
    <span className="stack ss-page">
      <span className="ss-url">{url}</span>
      <span className="caption">{title.get(url) || "—"}</span>
    </span>
  );
  const columns: Column<CannibalPair>[] = [
    { key: "score", label: "Overlap", numeric: true, render: (c) => pct(c.score) },
    { key: "a", label: "Page A", render: (c) => page(c.a) },
    { key: "b", label: "Page B", render: (c) => page(c.b) },
    { key: "review", label: "Review", sortable: false, render: () => <span className="caption">{REVIEW}</span> },
  ];
  return (
    <DataTable
      title="Cannibalization candidates"
      subtitle={`${count_text(snapshot.cannibal.length, "page pair")} with 55% or more title and H1 overlap`}
      columns={columns}
      rows={snapshot.cannibal}
      rowKey={(c) => `${c.a} ${c.b}`}
      initialSort={{ key: "score", direction: "descending" }}
      empty="No pages compete on the same title and H1 terms."
    />
  );
}

export function OwnershipTable({ snapshot }: { snapshot: Snapshot }) {
  const columns: Column<PortfolioEntry>[] = [
    { key: "name", label: "Cluster", render: (p) => <strong>{p.name}</strong> },
    { key: "keywords", label: "Keywords", sortValue: (p) => p.keywords.length, render: (p) => p.keywords.join(", ") },
    { key: "owned", label: "Owned URLs", numeric: true, sortValue: (p) => p.owned.length, render: (p) => p.owned.length },
    { key: "coverage", label: "Coverage", numeric: true, render: (p) => `${p.coverage}%` },
    {
      key: "competitors",
      label: "Competing evidence",
      sortable: false,
      render: (p) => <span className="caption ss-url">{p.competitors.length ? p.competitors.slice(0, 3).join(" · ") : "No saved competitor URLs"}</span>,
    },
  ];
  return (
    <DataTable
      title="Topic ownership and gaps"
      subtitle="Saved Cluster Lab keywords against the crawled pages"
      columns={columns}
      rows={snapshot.portfolio}
      rowKey={(p) => p.name}
      initialSort={{ key: "coverage", direction: "descending" }}
      empty="No saved SERP evidence. Analyse keywords in the Cluster Lab first."
    />
  );
}
