// The ranked candidates with their decision, score and DP filters.
import { count_text } from "../../../lib/text";
import { ExternalLink } from "lucide-react";
import { DataTable, type Column } from "../../../widgets/DataTable";
import { Select } from "../../../widgets/Select";
import { DECISION_OF_FILTER, NO_FILTERS, evidence_text, filtered, type DecisionFilter, type Filters, type Scored, type ScoreFilter } from "../expired";

const TONE: Record<string, string> = { "Buy candidate": "ok", Review: "warning", Reject: "", "Hard reject": "critical" };
const dash = (n: number) => (n ? n.toLocaleString() : "—");

const SCORE_OPTIONS = [
  { value: "all", label: "All scores" },
  { value: "75", label: "Score 75+" },
  { value: "50", label: "Score 50+" },
  { value: "below50", label: "Score below 50" },
];
const DP_OPTIONS = [
  { value: "0", label: "Any DP" },
  { value: "15", label: "DP 15+" },
  { value: "30", label: "DP 30+" },
  { value: "100", label: "DP 100+" },
  { value: "250", label: "DP 250+" },
];

export function CandidateTable(props: { rows: Scored[]; filters: Filters; onFilters: (f: Filters) => void; onVerify: (domain: string) => void }) {
  const { rows, filters } = props;
  const shown = filtered(rows, filters);
  const count = (f: DecisionFilter) => (f === "all" ? rows.length : rows.filter((r) => r.decision === DECISION_OF_FILTER[f]).length);
  const decisionOptions = (
    [
      ["all", "All"],
      ["buy", "Buy"],
      ["review", "Review"],
      ["reject", "Reject"],
      ["hard", "Hard reject"],
    ] as [DecisionFilter, string][]
  ).map(([value, label]) => ({ value, label: `${label} (${count(value)})` }));

  const columns: Column<Scored>[] = [
    { key: "domain", label: "Domain", render: (r) => <strong className="ed-domain">{r.domain}</strong> },
    { key: "score", label: "Score", numeric: true, render: (r) => `${r.score}/100` },
    { key: "dp", label: "DP", numeric: true, render: (r) => dash(r.dp) },
    { key: "bl", label: "BL", numeric: true, render: (r) => dash(r.bl) },
    { key: "aby", label: "ABY", numeric: true, render: (r) => (r.aby ? String(r.aby) : "—") },
    { key: "acr", label: "ACR", numeric: true, render: (r) => dash(r.acr) },
    { key: "decision", label: "Decision", render: (r) => <span className={`pill ${TONE[r.decision]}`}>{r.decision}</span> },
    { key: "evidence", label: "Evidence & risk", sortable: false, render: (r) => <span className="ed-evidence">{evidence_text(r)}</span> },
    {
      key: "verify",
      label: "",
      sortable: false,
      render: (r) => (
        <button type="button" className="btn ghost small" aria-label={`Verify ${r.domain}`} onClick={() => props.onVerify(r.domain)}>
          <ExternalLink size={14} aria-hidden="true" />
          Verify
        </button>
      ),
    },
  ];

  return (
    <DataTable
      title="Ranked candidates"
      subtitle={`${shown.length} of ${count_text(rows.length, "candidate")} after table filters`}
      columns={columns}
      rows={shown}
      rowKey={(r) => r.domain}
      pageSizes={[25, 50, 100]}
      empty="No candidates match this view. Change the filters, sync the public list or import an account export."
      actions={
        <div className="row wrap">
          <Select
            label="Decision"
            className="compact"
            value={filters.decision}
            options={decisionOptions}
            onChange={(v) => props.onFilters({ ...filters, decision: v as DecisionFilter })}
          />
          <Select
            label="Score"
            className="compact"
            value={filters.score}
            options={SCORE_OPTIONS}
            onChange={(v) => props.onFilters({ ...filters, score: v as ScoreFilter })}
          />
          <Select
            label="Minimum DP"
            className="compact"
            value={String(filters.minDp)}
            options={DP_OPTIONS}
            onChange={(v) => props.onFilters({ ...filters, minDp: Number(v) })}
          />
          <button type="button" className="btn ghost small" onClick={() => props.onFilters(NO_FILTERS)}>
            Clear filters
          </button>
        </div>
      }
    />
  );
}
