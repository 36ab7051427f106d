// Queries answered by more than one landing page.
import { count_text } from "../../../lib/text";
import { DataTable, type Column } from "../../../widgets/DataTable";
import { best_position_text, pages_of, type CannibalizationRow } from "../research";

const COLUMNS: Column<CannibalizationRow>[] = [
  { key: "query", label: "Query" },
  {
    key: "urls",
    label: "URLs",
    numeric: true,
    sortValue: (r) => pages_of(r).length,
    render: (r) => pages_of(r).length,
  },
  {
    key: "pages",
    label: "Landing pages",
    sortable: false,
    render: (r) => (
      <span className="stack tight">
        {pages_of(r).map((p) => (
          <span key={p} className="truncate research-page">
            {p}
          </span>
        ))}
      </span>
    ),
  },
  { key: "impressions", label: "Impressions", numeric: true },
  { key: "clicks", label: "Clicks", numeric: true },
  {
    key: "bestPosition",
    label: "Best position",
    numeric: true,
    render: (r) => best_position_text(r.bestPosition),
    sortValue: (r) => (Number.isFinite(r.bestPosition) ? r.bestPosition : null),
  },
  { key: "recommendation", label: "Recommendation" },
];

export function CannibalizationTable(props: { rows: CannibalizationRow[] }) {
  return (
    <DataTable
      title="Cannibalization"
      subtitle={`${count_text(props.rows.length, "query", "queries")} with more than one observed landing page`}
      columns={COLUMNS}
      rows={props.rows}
      rowKey={(r, i) => `${r.query}|${i}`}
      searchText={(r) => [r.query, ...pages_of(r), r.recommendation].join(" ")}
      searchPlaceholder="Search queries, pages, recommendations…"
      initialSort={{ key: "urls", direction: "descending" }}
      pageSizes={[10, 25, 50, 100]}
      empty={<p className="muted">No query has more than one landing page.</p>}
    />
  );
}
