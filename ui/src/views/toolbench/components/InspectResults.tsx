// The inspected URLs as a table, with the export of the same lines.
import { count_text } from "../../../lib/text";
import { TriangleAlert } from "lucide-react";
import type { ExportFormat } from "../../../lib/export_files";
import { DataTable, type Column } from "../../../widgets/DataTable";
import { ExportMenu } from "../../../widgets/ExportMenu";
import { Field } from "../../../widgets/Field";
import { LimitedTextArea } from "../../../widgets/LimitedTextArea";
import type { InspectResult } from "../extraction";

export function InspectResults(props: { results: InspectResult[]; valueHeading: string; onExport: (format: ExportFormat) => void }) {
  const columns: Column<InspectResult>[] = [
    { key: "url", label: "Input URL", render: (r) => <span className="tb-url">{r.url}</span> },
    {
      key: "status",
      label: "Status",
      numeric: true,
      render: (r) => <span className={r.status === 0 || r.status >= 400 ? "pill tb-bad" : "pill"}>{r.status}</span>,
    },
    { key: "finalUrl", label: "Final URL", render: (r) => <span className="tb-url">{r.finalUrl}</span> },
    { key: "title", label: "Title" },
    { key: "canonical", label: "Canonical", render: (r) => <span className="tb-url">{r.canonical}</span> },
    {
      key: "value",
      label: props.valueHeading,
      render: (r) =>
        r.failed ? (
          <span className="tb-value tb-failed" title="Nothing was extracted">
            <TriangleAlert size={12} aria-hidden="true" /> {r.value}
          </span>
        ) : (
          <span className="tb-value">{r.value}</span>
        ),
    },
  ];
  return (
    <DataTable
      title="Inspected URLs"
      subtitle={count_text(props.results.length, "URL")}
      columns={columns}
      rows={props.results}
      rowKey={(_, i) => String(i)}
      pageSizes={[25, 50, 100]}
      actions={<ExportMenu onExport={props.onExport} disabled={!props.results.length} />}
      empty={<p className="muted tb-empty">Paste URLs, one per line, and inspect them.</p>}
    />
  );
}

export function UrlListField(props: { value: string; onChange: (text: string) => void; onTooLarge: (message: string) => void; label?: string }) {
  return (
    <Field label={props.label ?? "URLs (one per line, up to 1,000)"}>
      <LimitedTextArea
        className="input tb-urls"
        rows={7}
        value={props.value}
        what="URL list"
        onTooLarge={props.onTooLarge}
        placeholder={"https://example.com/\nhttps://example.com/pricing"}
        onChange={props.onChange}
      />
    </Field>
  );
}

// How far an inspection run is, with the button that ends it.
export function InspectProgress(props: { done: number; total: number; onCancel: () => void }) {
  if (!props.total) return null;
  return (
    <div className="row tb-progress">
      <progress max={props.total} value={props.done} aria-label="Inspection progress" />
      <span className="caption" role="status">
        {props.done} of {count_text(props.total, "URL")} inspected
      </span>
      <button type="button" className="btn ghost small" onClick={props.onCancel}>
        Cancel
      </button>
    </div>
  );
}
