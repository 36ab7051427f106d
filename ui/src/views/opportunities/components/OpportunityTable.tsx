// The ranking opportunities: the drill-down segment cards, the filters with
// their removable chips, and the table with its export.
import { count_text } from "../../../lib/text";
import { X } from "lucide-react";
import type { ExportFormat } from "../../../lib/export_files";
import { DataTable, type Column } from "../../../widgets/DataTable";
import { ExportMenu } from "../../../widgets/ExportMenu";
import { Select } from "../../../widgets/Select";
import {
  DEFAULT_FILTERS,
  INTENT_OPTIONS,
  RANGE_OPTIONS,
  SEGMENTS,
  active_chips,
  effective_range,
  metric_of,
  type Chip,
  type Drilldown,
  type OpportunityRow,
  type PositionRange,
  type Segments,
  type TableFilters,
} from "../research";

export function SegmentCards(props: { segments: Segments; drill: Drilldown; onChoose: (drill: Drilldown) => void }) {
  return (
    <div className="research-segments" role="group" aria-label="Opportunity segments">
      {SEGMENTS.map((s) => {
        const active = s.drill.position ? props.drill.position?.label === s.drill.position.label : Boolean(props.drill.lowCtr);
        return (
          <button
            key={s.key}
            type="button"
            className={`card research-segment${active ? " active" : ""}`}
            aria-pressed={active}
            onClick={() => props.onChoose(s.drill)}
          >
            <span className="caption">{s.label}</span>
            <strong className="figure-small">{props.segments[s.key]}</strong>
          </button>
        );
      })}
    </div>
  );
}

const COLUMNS: Column<OpportunityRow>[] = [
  { key: "query", label: "Query" },
  { key: "page", label: "Landing page", render: (r) => <span className="truncate research-page">{r.page}</span> },
  { key: "intent", label: "Intent" },
  { key: "clicks", label: "Clicks", numeric: true },
  { key: "impressions", label: "Impressions", numeric: true },
  { key: "position", label: "Position", numeric: true, render: (r) => r.position.toFixed(1) },
  { key: "ctrGap", label: "CTR gap", numeric: true, render: (r) => `${r.ctrGap.toFixed(1)} pp` },
  { key: "sessions", label: "Sessions", numeric: true, render: (r) => metric_of(r).sessions, sortValue: (r) => metric_of(r).sessions },
  { key: "engaged", label: "Engaged", numeric: true, render: (r) => metric_of(r).engaged, sortValue: (r) => metric_of(r).engaged },
  { key: "conversions", label: "Conversions", numeric: true, render: (r) => metric_of(r).conversions, sortValue: (r) => metric_of(r).conversions },
  { key: "score", label: "Score", numeric: true },
  { key: "action", label: "Recommended action" },
];

export function OpportunityTable(props: {
  rows: OpportunityRow[];
  drill: Drilldown;
  filters: TableFilters;
  onDrill: (drill: Drilldown) => void;
  onFilters: (patch: Partial<TableFilters>) => void;
  onClear: () => void;
  onExport: (format: ExportFormat) => void;
  emptyText: string;
}) {
  const { drill, filters } = props;
  const chips = active_chips(drill, filters);
  const remove = (chip: Chip) => {
    if (chip.id === "position" || chip.id === "query" || chip.id === "lowCtr") {
      const next = { ...drill };
      delete next[chip.id];
      props.onDrill(next);
    } else if (chip.id === "impressions") props.onFilters({ minImpressions: DEFAULT_FILTERS.minImpressions });
    else props.onFilters({ [chip.id]: DEFAULT_FILTERS[chip.id] });
  };
  return (
    <div className="stack">
      <div className="research-filters" role="group" aria-label="Opportunity filters">
        <div className="field">
          <span>Intent</span>
          <Select label="Intent" value={filters.intent} options={INTENT_OPTIONS} onChange={(intent) => props.onFilters({ intent })} />
        </div>
        <div className="field">
          <span>Position range</span>
          <Select
            label="Position range"
            value={effective_range(drill, filters.range)}
            options={RANGE_OPTIONS}
            onChange={(range) => {
              if (drill.position) props.onDrill({ ...drill, position: undefined });
              props.onFilters({ range: range as PositionRange });
            }}
          />
        </div>
        <label className="field">
          <span>Min. impressions</span>
          <input className="input" inputMode="numeric" value={filters.minImpressions} onChange={(e) => props.onFilters({ minImpressions: e.target.value })} />
        </label>
        <label className="field grow">
          <span>Search</span>
          <input
            className="input"
            type="search"
            placeholder="Query, page, intent or action"
            value={filters.search}
            onChange={(e) => props.onFilters({ search: e.target.value })}
          />
        </label>
      </div>
      {chips.length ? (
        <div className="research-chips" aria-label="Active filters">
          {chips.map((chip) => (
            <span key={chip.id} className="pill research-chip">
              {chip.label}
              <button type="button" className="chip-remove" aria-label={`Remove filter ${chip.label}`} onClick={() => remove(chip)}>
                <X size={12} aria-hidden="true" />
              </button>
            </span>
          ))}
          <button type="button" className="btn ghost small" onClick={props.onClear}>
            Clear all
          </button>
        </div>
      ) : null}
      <DataTable
        title="Keyword opportunities"
        subtitle={count_text(props.rows.length, "query", "queries")}
        columns={COLUMNS}
        rows={props.rows}
        rowKey={(r, i) => `${r.query}|${r.page}|${i}`}
        initialSort={{ key: "score", direction: "descending" }}
        pageSizes={[10, 25, 50, 100]}
        actions={<ExportMenu onExport={props.onExport} disabled={props.rows.length === 0} />}
        empty={<p className="muted">{props.emptyText}</p>}
      />
    </div>
  );
}
