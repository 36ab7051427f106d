// "Pages performance": the latest audit of every URL with a rating filter,
// URL search, sorting (missing values last), paging, row selection, retest
// and export.
import { useMemo } from "react";
import { Search } from "lucide-react";
import { format_metric, rate, path_of, type Measurement, type MetricKey } from "../measurement";
import { FILTERS, filter_counts, page_of, PAGE_SIZES, table_rows, next_sort, type RatingFilter, type Sort, type SortKey } from "../table";
import { SortButton } from "../../../widgets/DataTable";
import { Select } from "../../../widgets/Select";
import { RatingPill } from "./RatingPill";
import { count_text } from "../../../lib/text";

export interface TableState {
  filter: RatingFilter;
  search: string;
  sort: Sort;
  page: number;
  size: number;
  selected: Set<string>;
}

const METRIC_COLUMNS: [MetricKey, string][] = [
  ["performance", "Performance"],
  ["lcp", "LCP"],
  ["cls", "CLS"],
  ["tbt", "TBT"],
  ["fcp", "FCP"],
  ["speedIndex", "Speed Index"],
];

const local_time = (iso: string) => {
  const t = Date.parse(iso);
  return Number.isFinite(t) ? new Date(t).toLocaleString() : "—";
};

export function PagesTable(props: {
  records: Measurement[];
  state: TableState;
  onState: (change: Partial<TableState>) => void;
  onOpen: (r: Measurement) => void;
  onRetest: (urls: string[]) => void;
  onExport: (filtered: Measurement[]) => void;
  busy: boolean;
}) {
  const { records, state, onState } = props;
  const counts = filter_counts(records);
  const filtered = useMemo(() => table_rows(records, state), [records, state]);
  const slice = page_of(filtered, state.page, state.size);
  const visibleUrls = slice.rows.map((r) => r.url);
  const allVisible = visibleUrls.length > 0 && visibleUrls.every((u) => state.selected.has(u));
  const toggle = (urls: string[], on: boolean) => {
    const next = new Set(state.selected);
    for (const u of urls)
      if (on) next.add(u);
      else next.delete(u);
    onState({ selected: next });
  };
  const header = (key: SortKey, label: string, numeric = true) => (
    <th key={key} className={numeric ? "num" : undefined} aria-sort={state.sort.key === key ? (state.sort.ascending ? "ascending" : "descending") : undefined}>
      <SortButton
        label={label}
        sorted={state.sort.key === key ? (state.sort.ascending ? "ascending" : "descending") : null}
        onClick={() => onState({ sort: next_sort(state.sort, key) })}
      />
    </th>
  );

  return (
    <section className="card data-table perf-table" aria-label="Pages performance">
      <div className="data-table-bar">
        <h2 className="section-title grow">Pages performance</h2>
        <div className="perf-filters" role="group" aria-label="Rating filter">
          {FILTERS.map((f) => (
            <button
              key={f.id}
              type="button"
              className={state.filter === f.id ? "btn small secondary active" : "btn small ghost"}
              aria-pressed={state.filter === f.id}
              onClick={() => onState({ filter: f.id, page: 1 })}
            >
              {f.label} <span className="tab-count">{counts[f.id]}</span>
            </button>
          ))}
        </div>
        <label className="search-field">
          <Search size={16} aria-hidden="true" />
          <input
            type="search"
            placeholder="Search pages…"
            aria-label="Search pages"
            value={state.search}
            onChange={(e) => onState({ search: e.target.value, page: 1 })}
          />
        </label>
      </div>
      <div className="row perf-table-actions">
        <span className="caption muted grow">{state.selected.size ? `${state.selected.size} selected` : count_text(filtered.length, "page")}</span>
        <button type="button" className="btn small secondary" disabled={!state.selected.size || props.busy} onClick={() => props.onRetest([...state.selected])}>
          Retest selected
        </button>
        <button type="button" className="btn small ghost" disabled={!state.selected.size} onClick={() => onState({ selected: new Set() })}>
          Clear selection
        </button>
        <button type="button" className="btn small secondary" disabled={!filtered.length && !state.selected.size} onClick={() => props.onExport(filtered)}>
          Export
        </button>
      </div>
      <div className="data-table-scroll">
        <table className="table">
          <thead>
            <tr>
              <th className="perf-check">
                <input type="checkbox" aria-label="Select visible rows" checked={allVisible} onChange={(e) => toggle(visibleUrls, e.target.checked)} />
              </th>
              {header("url", "URL", false)}
              {METRIC_COLUMNS.map(([key, label]) => header(key, label))}
              <th className="num">INP</th>
              {header("bytes", "Size")}
              {header("runAt", "Updated", false)}
              <th>
                <span className="visually-hidden">Details</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {slice.rows.map((r) => (
              <tr key={r.url} tabIndex={0}>
                <td className="perf-check">
                  <input
                    type="checkbox"
                    aria-label={`Select ${r.url}`}
                    checked={state.selected.has(r.url)}
                    onChange={(e) => toggle([r.url], e.target.checked)}
                  />
                </td>
                <td className="perf-url" title={r.url}>
                  {path_of(r.url)}
                </td>
                <td className="num">
                  <span className="perf-score">{format_metric("performance", r.performance)}</span> <RatingPill rating={rate("performance", r.performance)} />
                </td>
                {METRIC_COLUMNS.slice(1).map(([key]) => (
                  <td key={key} className={`num perf-${rate(key, r[key])}`}>
                    {format_metric(key, r[key])}
                  </td>
                ))}
                <td className="num">—</td>
                <td className="num">{r.bytes === null ? "—" : `${Math.round(r.bytes / 1024)} KB`}</td>
                <td>{local_time(r.runAt)}</td>
                <td>
                  <button type="button" className="btn small ghost" onClick={() => props.onOpen(r)}>
                    View details
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        {slice.rows.length === 0 ? (
          <div className="data-table-empty">
            {records.length ? <p className="muted">No pages match.</p> : <p className="muted">Run a local test to compare pages.</p>}
          </div>
        ) : null}
      </div>
      <div className="data-table-foot">
        <span className="caption">
          Page {slice.page} of {slice.pages}
        </span>
        <span className="row">
          <Select
            label="Page size"
            value={String(state.size)}
            options={PAGE_SIZES.map((n) => ({ value: String(n), label: `${n} / page` }))}
            onChange={(v) => onState({ size: Number(v), page: 1 })}
            className="compact"
          />
          <button type="button" className="btn small ghost" disabled={slice.page <= 1} onClick={() => onState({ page: slice.page - 1 })}>
            Previous
          </button>
          <button type="button" className="btn small ghost" disabled={slice.page >= slice.pages} onClick={() => onState({ page: slice.page + 1 })}>
            Next
          </button>
        </span>
      </div>
    </section>
  );
}
