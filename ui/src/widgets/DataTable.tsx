// The data table: title, optional search, toolbar actions, sortable columns
// and paging. Client mode sorts, filters and pages the rows itself; server
// mode shows the rows it is given and reports page, size, sort and search
// changes to its owner.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ArrowDown, ArrowUp, ArrowUpDown, ChevronLeft, ChevronRight, Search } from "lucide-react";
import { Select } from "./Select";

export type SortDirection = "ascending" | "descending";
export interface SortState {
  key: string;
  direction: SortDirection;
}

export interface Column<T> {
  key: string;
  label: string;
  render?: (row: T) => ReactNode;
  // The value sorted by (client mode); the cell's own value when absent.
  sortValue?: (row: T) => string | number | null | undefined;
  sortable?: boolean; // default true
  numeric?: boolean;
}

export interface TableQuery {
  page: number;
  pageSize: number;
  sort: SortState | null;
  search: string;
}

export interface DataTableProps<T> {
  title?: string;
  subtitle?: ReactNode;
  columns: Column<T>[];
  rows: T[];
  rowKey: (row: T, index: number) => string;
  searchText?: (row: T) => string; // the text a search matches (client mode)
  searchable?: boolean; // shows the search field; default: when searchText is given
  searchPlaceholder?: string; // default "Search…"
  actions?: ReactNode;
  initialSort?: SortState;
  pageSizes?: number[];
  empty?: ReactNode;
  // Server paging: the owner loads each page and says how many rows there are.
  server?: { total: number; onQueryChange: (query: TableQuery) => void };
}

function cell_value<T>(column: Column<T>, row: T): string | number | null | undefined {
  if (column.sortValue) return column.sortValue(row);
  const value = (row as Record<string, unknown>)[column.key];
  return typeof value === "number" || typeof value === "string" ? value : value == null ? null : String(value);
}

function compare(a: string | number | null | undefined, b: string | number | null | undefined): number {
  if (a == null || a === "") return b == null || b === "" ? 0 : 1;
  if (b == null || b === "") return -1;
  if (typeof a === "number" && typeof b === "number") return a - b;
  return String(a).localeCompare(String(b), undefined, { numeric: true, sensitivity: "base" });
}

export function DataTable<T>(props: DataTableProps<T>) {
  const { columns, rows, server } = props;
  const sizes = props.pageSizes?.length ? props.pageSizes : [10, 20, 50];
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<SortState | null>(props.initialSort ?? null);
  const [pageSize, setPageSize] = useState(sizes[0]);
  const [page, setPage] = useState(1);
  const searchable = props.searchable ?? Boolean(props.searchText);

  // Back to page 1 when the search, the size or (client mode) the rows change.
  const firstRun = useRef(true);
  const clientRows = server ? null : rows;
  useEffect(() => {
    if (firstRun.current) {
      firstRun.current = false;
      return;
    }
    setPage(1);
  }, [search, pageSize, clientRows]);

  const report = useRef(server?.onQueryChange);
  report.current = server?.onQueryChange;
  const firstReport = useRef(true);
  useEffect(() => {
    if (firstReport.current) {
      firstReport.current = false;
      return;
    }
    report.current?.({ page, pageSize, sort, search });
  }, [page, pageSize, sort, search]);

  const visible = useMemo(() => {
    if (server) return rows;
    const needle = search.trim().toLowerCase();
    let list = needle && props.searchText ? rows.filter((row) => props.searchText!(row).toLowerCase().includes(needle)) : rows;
    const column = sort && columns.find((c) => c.key === sort.key);
    if (column) {
      const sign = sort!.direction === "ascending" ? 1 : -1;
      list = [...list].sort((a, b) => sign * compare(cell_value(column, a), cell_value(column, b)));
    }
    return list;
  }, [rows, search, sort, columns, server, props.searchText]);

  const total = server ? server.total : visible.length;
  const pages = Math.max(1, Math.ceil(total / pageSize));
  const current = Math.min(page, pages);
  const shown = server ? visible : visible.slice((current - 1) * pageSize, current * pageSize);
  const from = total ? (current - 1) * pageSize + 1 : 0;
  const to = Math.min(total, (current - 1) * pageSize + shown.length);

  const press = (key: string) => {
    setSort((s) => (s?.key === key ? { key, direction: s.direction === "ascending" ? "descending" : "ascending" } : { key, direction: "ascending" }));
    setPage(1);
  };

  return (
    <section className="card data-table" aria-label={props.title ?? "Table"}>
      {props.title || searchable || props.actions ? (
        <div className="data-table-bar">
          <div className="stack grow">
            {props.title ? <h2 className="section-title">{props.title}</h2> : null}
            {props.subtitle ? <p className="caption">{props.subtitle}</p> : null}
          </div>
          {searchable ? (
            <label className="search-field">
              <Search size={16} aria-hidden="true" />
              <input
                type="search"
                placeholder={props.searchPlaceholder ?? "Search…"}
                aria-label="Search"
                value={search}
                onChange={(e) => setSearch(e.target.value)}
              />
            </label>
          ) : null}
          {props.actions ? <div className="row">{props.actions}</div> : null}
        </div>
      ) : null}
      <div className="data-table-scroll">
        <table className="table">
          <thead>
            <tr>
              {columns.map((column) => {
                const sorted = sort?.key === column.key ? sort.direction : null;
                return (
                  <th key={column.key} className={column.numeric ? "num" : undefined} aria-sort={sorted ?? undefined}>
                    {column.sortable === false ? column.label : <SortButton label={column.label} sorted={sorted} onClick={() => press(column.key)} />}
                  </th>
                );
              })}
            </tr>
          </thead>
          <tbody>
            {shown.map((row, index) => (
              <tr key={props.rowKey(row, index)} tabIndex={0}>
                {columns.map((column) => (
                  <td key={column.key} className={column.numeric ? "num" : undefined}>
                    {column.render ? column.render(row) : String((row as Record<string, unknown>)[column.key] ?? "")}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
        {shown.length === 0 ? <div className="data-table-empty">{props.empty ?? <p className="muted">No rows match.</p>}</div> : null}
      </div>
      <TablePager
        range={total ? `${from}–${to} of ${total}` : "0 items"}
        page={current}
        pages={pages}
        pageSize={pageSize}
        pageSizes={sizes}
        onPage={setPage}
        onPageSize={setPageSize}
      />
    </section>
  );
}

// A column header's sort button; `sorted` is the column's current direction.
export function SortButton(props: { label: string; sorted: SortDirection | null; onClick: () => void; disabled?: boolean }) {
  const { label, sorted } = props;
  const Icon = sorted === "ascending" ? ArrowUp : sorted === "descending" ? ArrowDown : ArrowUpDown;
  return (
    <button
      type="button"
      className={sorted ? "sort sorted" : "sort"}
      aria-label={`Sort by ${label}${sorted ? `, currently ${sorted}` : ""}`}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {label}
      <Icon size={12} aria-hidden="true" />
    </button>
  );
}

// The table's foot: the range shown, the page size and the page buttons.
export function TablePager(props: {
  range: string;
  page: number;
  pages: number;
  pageSize: number;
  pageSizes: readonly number[];
  onPage: (page: number) => void;
  onPageSize: (size: number) => void;
}) {
  const { page, pages } = props;
  return (
    <div className="data-table-foot">
      <span className="caption">{props.range}</span>
      <span className="row">
        <span className="caption">Rows per page </span>
        <Select
          label="Rows per page"
          value={String(props.pageSize)}
          options={props.pageSizes.map((n) => ({ value: String(n), label: String(n) }))}
          onChange={(v) => props.onPageSize(Number(v))}
          className="compact"
        />
      </span>
      <span className="row">
        <button type="button" className="btn ghost icon" aria-label="Previous page" disabled={page <= 1} onClick={() => props.onPage(page - 1)}>
          <ChevronLeft size={16} aria-hidden="true" />
        </button>
        <span className="caption">
          {page} / {pages}
        </span>
        <button type="button" className="btn ghost icon" aria-label="Next page" disabled={page >= pages} onClick={() => props.onPage(page + 1)}>
          <ChevronRight size={16} aria-hidden="true" />
        </button>
      </span>
    </div>
  );
}
