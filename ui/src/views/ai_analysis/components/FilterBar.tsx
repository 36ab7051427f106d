// The category tabs with their counts, the source and status filters, and
// the trail of active filters with their clear buttons.
import type { RefObject } from "react";
import { X } from "lucide-react";
import { Select, type SelectOption } from "../../../widgets/Select";
import { filter_chips } from "../chips";
import { AI_SOURCE, DEFAULT_FILTERS, type Category, type Filters, type StatusFilter } from "../issue_engine";
import { capital } from "../../../lib/text";

const CATEGORIES: Category[] = ["all", "critical", "warning", "opportunity"];
const STATUSES: SelectOption[] = [
  { value: "active", label: "Active" },
  { value: "ignored", label: "Ignored" },
  { value: "all", label: "All statuses" },
];

export interface FilterBarProps {
  filters: Filters;
  setFilters: (filters: Filters) => void;
  counts: Record<Category, number>;
  sources: SelectOption[];
  anchor: RefObject<HTMLDivElement | null>; // where the dashboard's scroll request lands
}

export function FilterBar({ filters, setFilters, counts, sources, anchor }: FilterBarProps) {
  const set = (change: Partial<Filters>) => setFilters({ ...filters, ...change });
  const chips = filter_chips(filters);
  return (
    <>
      <div className="aa-filters" ref={anchor}>
        <div className="row aa-tabs" role="group" aria-label="Category">
          {CATEGORIES.map((c) => (
            <button
              key={c}
              type="button"
              className={filters.category === c ? "aa-tab on" : "aa-tab"}
              aria-pressed={filters.category === c}
              onClick={() => set({ category: c })}
            >
              {capital(c)} <span className="tab-count">{counts[c]}</span>
            </button>
          ))}
        </div>
        <div className="row">
          <Select
            label="Source"
            value={filters.source}
            options={[{ value: "all", label: "All sources" }, { value: AI_SOURCE, label: "AI detected" }, ...sources]}
            onChange={(v) => set({ source: v })}
            className="compact"
          />
          <Select label="Status" value={filters.status} options={STATUSES} onChange={(v) => set({ status: v as StatusFilter })} className="compact" />
        </div>
      </div>
      {chips.length ? (
        <div className="row aa-trail" aria-label="Active filters">
          {chips.map((chip) => (
            <button key={chip.label} type="button" className="aa-chip" onClick={() => set(chip.clear)} aria-label={`Clear ${chip.label}`}>
              {chip.label}
              <X size={12} aria-hidden="true" />
            </button>
          ))}
          <button type="button" className="btn ghost small" onClick={() => setFilters(DEFAULT_FILTERS)}>
            Clear all
          </button>
        </div>
      ) : null}
    </>
  );
}
