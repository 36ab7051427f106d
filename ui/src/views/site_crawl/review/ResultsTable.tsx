// The results table of the crawl review: one page of rows, paged, sorted and
// searched by the core; the owner holds page, size, sort and search. Only the
// rows of the page are drawn. Every crawled value is written as text.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Search } from "lucide-react";
import type { CrawlRow } from "../../../records";
import { count_text } from "../../../lib/text";
import { SortButton, TablePager } from "../../../widgets/DataTable";
import { PAGE_SIZES, type SortDirection } from "../context";
import { detail_text, status_class } from "./review_rows";

// The characters of a long URL that stay visible after the cut.
const URL_TAIL = 24;

const SEARCH_DELAY_MS = 250;

interface ColumnDef {
  id: string;
  label: string;
  numeric?: boolean;
  width?: string;
  cell: (row: CrawlRow) => ReactNode;
}

function columns(tab: string): ColumnDef[] {
  return [
    {
      id: "address",
      label: "Address",
      width: "30%",
      cell: (row) => (
        // Cut in the middle at any width: the head gives way, the tail stays.
        <span className="crawl-url" title={row.url}>
          <span className="crawl-url-head">{row.url.slice(0, Math.max(0, row.url.length - URL_TAIL))}</span>
          <span className="crawl-url-tail">{row.url.slice(Math.max(0, row.url.length - URL_TAIL))}</span>
        </span>
      ),
    },
    {
      id: "status",
      label: "Status",
      cell: (row) => <span className={`pill ${status_class(row.status)}`}>{row.status === 0 ? "Error" : row.status}</span>,
    },
    { id: "indexability", label: "Indexability", cell: (row) => row.indexability },
    {
      id: "detail",
      label: tab,
      width: "24%",
      cell: (row) => {
        const text = detail_text(row, tab);
        return text ? (
          <span className="crawl-detail" title={text}>
            {text}
          </span>
        ) : (
          <em className="muted">Missing</em>
        );
      },
    },
    { id: "words", label: "Words", numeric: true, cell: (row) => row.wordCount },
    { id: "depth", label: "Depth", numeric: true, cell: (row) => row.depth },
    { id: "inlinks", label: "Inlinks", numeric: true, cell: (row) => row.inlinks ?? 0 },
  ];
}

export interface ResultsTableProps {
  tab: string;
  rows: CrawlRow[];
  total: number;
  page: number;
  pageSize: number;
  sortColumn: string;
  direction: SortDirection;
  query: string;
  // Search and sorting act on stored crawls only.
  interactive: boolean;
  loading: boolean;
  range: string; // the foot's account of the rows shown
  empty: string;
  toolbar: ReactNode;
  onOpen: (row: CrawlRow) => void;
  onPage: (page: number) => void;
  onPageSize: (size: number) => void;
  onSort: (column: string, direction: SortDirection) => void;
  onQuery: (query: string) => void;
}

export function ResultsTable(props: ResultsTableProps) {
  const { tab, rows, total, page, pageSize } = props;
  const [typed, setTyped] = useState(props.query);
  const onQuery = useRef(props.onQuery);
  onQuery.current = props.onQuery;

  // The query typed is sent once typing pauses.
  useEffect(() => setTyped(props.query), [props.query]);
  useEffect(() => {
    if (typed === props.query) return;
    const timer = window.setTimeout(() => onQuery.current(typed), SEARCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [typed, props.query]);

  const pages = Math.max(1, Math.ceil(total / pageSize));
  const cols = columns(tab);

  const press = (id: string) => {
    if (!props.interactive) return;
    props.onSort(id, props.sortColumn === id && props.direction === "asc" ? "desc" : "asc");
  };

  return (
    <section className="card data-table crawl-results" aria-label="Crawl results" aria-busy={props.loading}>
      <div className="data-table-bar">
        <div className="stack grow">
          <h2 className="section-title">{tab}</h2>
          <p className="caption">{props.loading ? "Loading…" : count_text(total, "URL")}</p>
        </div>
        <label className="search-field">
          <Search size={16} aria-hidden="true" />
          <input
            type="search"
            placeholder={`Search ${tab.toLowerCase()}…`}
            aria-label={`Search ${tab.toLowerCase()}`}
            value={props.interactive ? typed : ""}
            disabled={!props.interactive}
            onChange={(e) => setTyped(e.target.value)}
          />
        </label>
        <div className="row">{props.toolbar}</div>
      </div>
      <div className="data-table-scroll">
        <table className="table crawl-table">
          <colgroup>
            {cols.map((c) => (
              <col key={c.id} style={c.width ? { width: c.width } : undefined} />
            ))}
          </colgroup>
          <thead>
            <tr>
              {cols.map((c) => {
                const sorted = props.sortColumn === c.id ? (props.direction === "asc" ? "ascending" : "descending") : null;
                return (
                  <th key={c.id} className={c.numeric ? "num" : undefined} aria-sort={sorted ?? undefined}>
                    <SortButton label={c.label} sorted={sorted} disabled={!props.interactive} onClick={() => press(c.id)} />
                  </th>
                );
              })}
            </tr>
          </thead>
          <tbody>
            {rows.map((row, index) => (
              <tr
                key={`${row.url}#${index}`}
                tabIndex={0}
                className="crawl-row"
                aria-label={`Inspect ${row.url}`}
                onClick={() => props.onOpen(row)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" || e.key === " ") {
                    e.preventDefault();
                    props.onOpen(row);
                  }
                }}
              >
                {cols.map((c) => (
                  <td key={c.id} className={c.numeric ? "num" : undefined}>
                    {c.cell(row)}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
        {rows.length === 0 ? (
          <div className="data-table-empty">
            <p className="muted">{props.empty}</p>
          </div>
        ) : null}
      </div>
      <TablePager
        range={props.range}
        page={page}
        pages={pages}
        pageSize={pageSize}
        pageSizes={PAGE_SIZES}
        onPage={props.onPage}
        onPageSize={props.onPageSize}
      />
    </section>
  );
}
