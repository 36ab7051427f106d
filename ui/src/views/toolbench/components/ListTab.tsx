// List Mode: inspect a pasted URL list one URL at a time.
import { Play } from "lucide-react";
import type { ExportFormat } from "../../../lib/export_files";
import type { InspectResult } from "../extraction";
import { InspectProgress, InspectResults, UrlListField } from "./InspectResults";

export function ListTab(props: {
  urlText: string;
  onUrlText: (text: string) => void;
  results: InspectResult[];
  processing: number;
  onInspect: () => void;
  onCancel: () => void;
  onTooLarge: (message: string) => void;
  onExport: (format: ExportFormat) => void;
}) {
  return (
    <div className="stack">
      <section className="card stack">
        <div className="stack tb-tight">
          <h2 className="section-title">List mode audit</h2>
          <p className="caption">Each URL is fetched as a browser-less client sees it, redirects followed one by one.</p>
        </div>
        <UrlListField value={props.urlText} onChange={props.onUrlText} onTooLarge={props.onTooLarge} />
        <div className="row">
          <button type="button" className="btn primary" disabled={props.processing > 0 || !props.urlText.trim()} onClick={props.onInspect}>
            <Play size={16} aria-hidden="true" />
            {props.processing ? `Processing ${props.processing}…` : "Inspect URLs"}
          </button>
          <InspectProgress done={props.results.length} total={props.processing} onCancel={props.onCancel} />
        </div>
      </section>
      <InspectResults results={props.results} valueHeading="Extracted value" onExport={props.onExport} />
    </div>
  );
}
