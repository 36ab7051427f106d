// The inspected URLs as a table, with the export of the same lines.
import type { ExportFormat } from "../../../services/export";
import { DataTable, type Column } from "../../../widgets/DataTable";
import { ExportMenu } from "../../../widgets/ExportMenu";
import { Field } from "../../../widgets/Field";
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
    { key: "value", label: props.valueHeading, render: (r) => <span className="tb-value">{r.value}</span> },
  ];
  return (
    <DataTable
      title="Inspected URLs"
      subtitle={`${props.results.length} ${props.results.length === 1 ? "URL" : "URLs"}`}
      columns={columns}
      rows={props.results}
      rowKey={(_, i) => String(i)}
      pageSizes={[25, 50, 100]}
      actions={<ExportMenu onExport={props.onExport} disabled={!props.results.length} />}
      empty={<p className="muted tb-empty">Paste URLs, one per line, and inspect them.</p>}
    />
  );
}

export function UrlListField(props: { value: string; onChange: (text: string) => void; label?: string }) {
  return (
    <Field label={props.label ?? "URLs (one per line, up to 1,000)"}>
      <textarea
        className="input tb-urls"
        rows={7}
        spellCheck={false}
        value={props.value}
        placeholder={"https://example.com/\nhttps://example.com/pricing"}
        onChange={(event) => props.onChange(event.target.value)}
      />
    </Field>
  );
}
