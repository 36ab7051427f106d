// The Reports view: the selected project's stored reports (open, download,
// delete) and the evidence report generated here from the newest crawl and
// the gateway's visibility, experiment and monitor lists. Its state and
// calls live in use_reports, its rules in reports.ts.
import { useEffect, useRef } from "react";
import { Download, ExternalLink, FileText, Trash2, X } from "lucide-react";
import type { StoredReport } from "../../api/reports";
import { StatePanel } from "../../design/components";
import type { ViewProps } from "../../shell/view_props";
import { DataTable, type Column } from "../../widgets/DataTable";
import { format_date_time, parse_time } from "../../widgets/format";
import { Modal, cycle_focus } from "../../widgets/Modal";
import { PageHeader } from "../../widgets/PageHeader";
import { CrawlReadLine } from "../../widgets/CrawlReadLine";
import { reports_subtitle } from "./reports";
import { useReports } from "./use_reports";
import "./reports.css";

export type { StoredReport };

// The stored document in a frame that can run nothing: no scripts, and an
// opaque origin, so nothing in it can reach this page or the core's bridge.
function ReportPreview(props: { report: StoredReport; onClose: () => void; onDownload: () => void }) {
  const close = useRef<HTMLButtonElement>(null);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    close.current?.focus();
    return () => before?.focus?.();
  }, []);
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) props.onClose();
      }}
      onKeyDown={(event) => {
        if (event.key === "Escape") props.onClose();
        else if (box.current) cycle_focus(event, box.current);
      }}
    >
      <div ref={box} className="modal report-preview" role="dialog" aria-modal="true" aria-label={props.report.name}>
        <div className="modal-head">
          <h2 className="section-title grow report-name">{props.report.name}</h2>
          <div className="row">
            <button type="button" className="btn secondary" onClick={props.onDownload}>
              <Download size={16} aria-hidden="true" />
              Download
            </button>
            <button ref={close} type="button" className="btn ghost icon" aria-label="Close report" onClick={props.onClose}>
              <X size={18} aria-hidden="true" />
            </button>
          </div>
        </div>
        <iframe className="report-frame" title={props.report.name} sandbox="" referrerPolicy="no-referrer" srcDoc={props.report.content ?? ""} />
      </div>
    </div>
  );
}

export function ReportsView({ projectId }: ViewProps) {
  const { reports, loading, message, generating, generate, read, previewing, setPreviewing, deleting, setDeleting, open, download, remove } =
    useReports(projectId);

  const columns: Column<StoredReport>[] = [
    {
      key: "name",
      label: "Report",
      render: (r) => (
        <span className="row report-cell">
          <FileText size={16} aria-hidden="true" className="muted" />
          <span className="report-name">{r.name}</span>
        </span>
      ),
    },
    { key: "status", label: "Status", render: (r) => (r.status ? <span className="pill">{r.status}</span> : "—") },
    {
      key: "createdAt",
      label: "Created",
      render: (r) => format_date_time(r.createdAt),
      sortValue: (r) => parse_time(r.createdAt)?.getTime() ?? null,
    },
    {
      key: "actions",
      label: "Actions",
      sortable: false,
      render: (r) => (
        <span className="row report-actions">
          <button type="button" className="btn ghost small" aria-label={`Open ${r.name}`} onClick={() => open(r)}>
            <ExternalLink size={14} aria-hidden="true" />
            Open
          </button>
          <button type="button" className="btn ghost small" aria-label={`Download ${r.name}`} onClick={() => download(r)}>
            <Download size={14} aria-hidden="true" />
            Download
          </button>
          <button type="button" className="btn ghost small danger" aria-label={`Delete ${r.name}`} onClick={() => setDeleting(r)}>
            <Trash2 size={14} aria-hidden="true" />
            Delete
          </button>
        </span>
      ),
    },
  ];

  return (
    <div className="view reports-view">
      <PageHeader
        kicker="VERIFIED REPORTING"
        title="Reports"
        description={projectId ? "Reports generated for the currently selected project." : "Select a project to view its reports."}
        actions={
          <button type="button" className="btn primary" disabled={!projectId || generating} onClick={() => void generate()}>
            {generating ? "Generating…" : "Generate report"}
          </button>
        }
      />
      <CrawlReadLine read={read} />
      {message ? (
        <p className={`report-message ${message.kind}`} role={message.kind === "error" ? "alert" : "status"}>
          {message.text}
        </p>
      ) : null}
      <DataTable
        title="Project reports"
        subtitle={reports_subtitle(loading, reports.length)}
        columns={columns}
        rows={reports}
        rowKey={(r) => String(r.id)}
        searchText={(r) => `${r.name} ${r.status ?? ""}`}
        searchPlaceholder="Search reports…"
        pageSizes={[5, 10, 20, 50]}
        initialSort={{ key: "createdAt", direction: "descending" }}
        empty={
          projectId ? (
            <StatePanel icon={<FileText size={22} />} title="No matching reports">
              Generate a report or change the search phrase.
            </StatePanel>
          ) : (
            <StatePanel icon={<FileText size={22} />} title="Select a project">
              Reports are separated by project.
            </StatePanel>
          )
        }
      />
      {previewing ? <ReportPreview report={previewing} onClose={() => setPreviewing(null)} onDownload={() => download(previewing)} /> : null}
      {deleting ? (
        <Modal
          title="Delete report"
          onClose={() => setDeleting(null)}
          footer={
            <>
              <button type="button" className="btn secondary" onClick={() => setDeleting(null)}>
                Cancel
              </button>
              <button type="button" className="btn primary danger" onClick={() => void remove(deleting)}>
                Delete
              </button>
            </>
          }
        >
          <p>Delete “{deleting.name}”?</p>
          <p className="caption">The stored document is removed from the gateway for every device.</p>
        </Modal>
      ) : null}
    </div>
  );
}
