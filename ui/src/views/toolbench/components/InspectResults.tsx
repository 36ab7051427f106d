// The inspected URLs as a table, with the export of the same lines.
import { TriangleAlert } from "lucide-react";
import type { ExportFormat } from "../../../lib/export_files";
import { DataTable, type Column } from "../../../widgets/DataTable";
import { ExportMenu } from "../../../widgets/ExportMenu";
import { Field } from "../../../widgets/Field";
import { MAX_URL_TEXT, too_large_text, type InspectResult } from "../extraction";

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

// A text field that refuses text past `limit` characters, a paste before it
// is inserted (so a huge paste never reaches the field), and says why.
export function LimitedTextArea(props: {
  value: string;
  onChange: (text: string) => void;
  limit: number;
  what: string;
  onTooLarge: (message: string) => void;
  className: string;
  rows: number;
  placeholder?: string;
  id?: string;
  "aria-invalid"?: boolean;
  "aria-describedby"?: string;
}) {
  const refuse = (chars: number) => props.onTooLarge(too_large_text(chars, props.limit, props.what));
  return (
    <textarea
      id={props.id}
      aria-invalid={props["aria-invalid"]}
      aria-describedby={props["aria-describedby"]}
      className={props.className}
      rows={props.rows}
      spellCheck={false}
      value={props.value}
      placeholder={props.placeholder}
      onPaste={(event) => {
        const field = event.currentTarget;
        const pasted = event.clipboardData.getData("text").length;
        const after = field.value.length - (field.selectionEnd - field.selectionStart) + pasted;
        if (after <= props.limit) return;
        event.preventDefault();
        refuse(after);
      }}
      onChange={(event) => {
        const text = event.target.value;
        if (text.length > props.limit) refuse(text.length);
        else props.onChange(text);
      }}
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
        limit={MAX_URL_TEXT}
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
        {props.done} of {props.total} URLs inspected
      </span>
      <button type="button" className="btn ghost small" onClick={props.onCancel}>
        Cancel
      </button>
    </div>
  );
}
