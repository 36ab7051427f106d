// The optimisation backlog: one row per issue group with its source, reach,
// value, priority and status, and the group's actions.
import { EyeOff, RefreshCw, Undo2, Wrench } from "lucide-react";
import { severity } from "../../../analysis/severity";
import type { ExportFormat } from "../../../lib/export_files";
import { DataTable, type Column } from "../../../widgets/DataTable";
import { ExportMenu } from "../../../widgets/ExportMenu";
import { class_label, is_ai, is_ignored, summarize_detail, type IssueGroup } from "../issue_engine";

const IMPACT_RANK = (impact: string) => (impact === "High" ? 3 : impact === "Medium" ? 2 : 1);

export interface BacklogActions {
  onFix: (g: IssueGroup) => void;
  onRecheck: (g: IssueGroup) => void;
  onToggleIgnored: (g: IssueGroup) => void;
  onExport: (g: IssueGroup, format: ExportFormat) => void;
  onOpenPages: (g: IssueGroup) => void;
}

export function Backlog(props: BacklogActions & { rows: IssueGroup[]; subtitle: string; retesting: boolean }) {
  const columns: Column<IssueGroup>[] = [
    {
      key: "title",
      label: "Issue",
      render: (g) => (
        <div className="aa-issue">
          <span className={`aa-sev ${severity({ impact: g.impact as "High", priority: g.priority })}`} aria-hidden="true" />
          <div className="aa-issue-text">
            <span className="aa-title">{g.title}</span>
            <span className="caption aa-summary">{summarize_detail(g.detail)}</span>
          </div>
        </div>
      ),
    },
    {
      key: "source",
      label: "Source",
      sortValue: (g) => class_label(g),
      render: (g) => (
        <span className="row aa-source">
          {is_ai(g) ? <span className="pill opportunity">AI</span> : null}
          <span>{class_label(g)}</span>
        </span>
      ),
    },
    { key: "count", label: "Affected", numeric: true },
    { key: "impact", label: "Value", sortValue: (g) => IMPACT_RANK(g.impact) },
    { key: "priority", label: "Priority", numeric: true },
    {
      key: "status",
      label: "Status",
      sortValue: (g) => (is_ignored(g) ? "Ignored" : g.lifecycle),
      render: (g) =>
        is_ignored(g) ? <span className="pill">Ignored</span> : <span className={g.lifecycle === "New" ? "pill warning" : "pill"}>{g.lifecycle}</span>,
    },
    {
      key: "actions",
      label: "Actions",
      sortable: false,
      render: (g) => (
        <div className="row aa-actions">
          <button type="button" className="btn ghost icon" aria-label="Fix instructions" title="Fix instructions" onClick={() => props.onFix(g)}>
            <Wrench size={15} aria-hidden="true" />
          </button>
          <button type="button" className="btn ghost icon" aria-label="Recheck" title="Recheck" disabled={props.retesting} onClick={() => props.onRecheck(g)}>
            <RefreshCw size={15} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="btn ghost icon"
            aria-label={is_ignored(g) ? "Restore issue" : "Ignore issue"}
            title={is_ignored(g) ? "Restore issue" : "Ignore issue"}
            onClick={() => props.onToggleIgnored(g)}
          >
            {is_ignored(g) ? <Undo2 size={15} aria-hidden="true" /> : <EyeOff size={15} aria-hidden="true" />}
          </button>
          <ExportMenu label="Export issue" compact onExport={(f) => props.onExport(g, f)} />
          <button type="button" className="btn secondary small" onClick={() => props.onOpenPages(g)}>
            Open affected pages
          </button>
        </div>
      ),
    },
  ];

  return (
    <DataTable
      title="Optimization backlog"
      subtitle={props.subtitle}
      columns={columns}
      rows={props.rows}
      rowKey={(g) => g.id}
      searchText={(g) => `${g.title} ${g.detail} ${g.issueClass} ${g.issueType}`}
      searchPlaceholder="Search issues…"
      pageSizes={[10, 25, 50, 100]}
      initialSort={{ key: "priority", direction: "descending" }}
      empty={
        <div className="stack aa-empty">
          <strong>No issues in this view</strong>
          <span className="muted">Change or clear the filters, or run a new analysis.</span>
        </div>
      }
    />
  );
}
