// Extraction: the expression with its check, the saved schemas, the visual
// picker and the inspected URLs with the extracted values.
import { Crosshair, Play, Save, Trash2 } from "lucide-react";
import type { CrawlExtractionRule } from "../../../records";
import type { ExportFormat } from "../../../lib/export_files";
import { Field } from "../../../widgets/Field";
import { Select } from "../../../widgets/Select";
import { EXTRACTION_PLACEHOLDERS, EXTRACTION_TYPES, type ExtractionType, type InspectResult } from "../extraction";
import type { Picker } from "../use_toolbench";
import { InspectProgress, InspectResults, UrlListField } from "./InspectResults";
import { PickerPanel } from "./PickerPanel";

export interface ExtractionProps {
  urlText: string;
  onUrlText: (text: string) => void;
  type: ExtractionType;
  onType: (type: ExtractionType) => void;
  expression: string;
  onExpression: (text: string) => void;
  expressionError: string;
  schemas: (Pick<CrawlExtractionRule, "name" | "mode"> & { id: number | string })[];
  schemaId: string;
  schemaName: string;
  schemaBusy: boolean;
  onChooseSchema: (id: string) => void;
  onSchemaName: (name: string) => void;
  onSaveSchema: () => void;
  onDeleteSchema: () => void;
  picker: Picker | null;
  picking: boolean;
  onOpenPicker: () => void;
  onClosePicker: () => void;
  onPick: (selector: string) => void;
  onExportScreenshot: () => void;
  results: InspectResult[];
  processing: number;
  onInspect: () => void;
  onCancel: () => void;
  onTooLarge: (message: string) => void;
  onExport: (format: ExportFormat) => void;
}

export function ExtractionTab(props: ExtractionProps) {
  const schemaOptions = props.schemas.map((s) => ({ value: String(s.id), label: `${s.name} · ${String(s.mode).toUpperCase()}` }));
  return (
    <div className="stack">
      <section className="card stack">
        <div className="stack tb-tight">
          <h2 className="section-title">Custom extraction</h2>
          <p className="caption">Saved schemas are sent with every crawl of this project.</p>
        </div>
        <UrlListField value={props.urlText} onChange={props.onUrlText} onTooLarge={props.onTooLarge} />
        <div className="tb-expression">
          <div className="field">
            <span className="field-label">Extraction type</span>
            <Select label="Extraction type" value={props.type} options={EXTRACTION_TYPES} onChange={(v) => props.onType(v as ExtractionType)} />
          </div>
          <div className="grow">
            <Field label="Expression" error={props.expressionError}>
              <textarea
                className="input tb-code"
                rows={props.type === "javascript" ? 4 : 1}
                spellCheck={false}
                value={props.expression}
                placeholder={EXTRACTION_PLACEHOLDERS[props.type]}
                onChange={(event) => props.onExpression(event.target.value)}
              />
            </Field>
          </div>
        </div>
        <div className="tb-schemas">
          <div className="field">
            <span className="field-label">Saved schemas</span>
            <Select label="Saved schemas" value={props.schemaId} options={schemaOptions} placeholder="No schema selected" onChange={props.onChooseSchema} />
          </div>
          <div className="grow">
            <Field label="Schema name">
              <input className="input" maxLength={120} value={props.schemaName} onChange={(event) => props.onSchemaName(event.target.value)} />
            </Field>
          </div>
          <button
            type="button"
            className="btn secondary"
            disabled={props.schemaBusy || !props.schemaName.trim() || Boolean(props.expressionError)}
            onClick={props.onSaveSchema}
          >
            <Save size={16} aria-hidden="true" />
            Save schema
          </button>
          <button
            type="button"
            className="btn ghost danger"
            aria-label="Delete schema"
            disabled={props.schemaBusy || !props.schemaId}
            onClick={props.onDeleteSchema}
          >
            <Trash2 size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="row">
          <button
            type="button"
            className="btn primary"
            disabled={props.processing > 0 || !props.urlText.trim() || Boolean(props.expressionError)}
            onClick={props.onInspect}
          >
            <Play size={16} aria-hidden="true" />
            {props.processing ? `Processing ${props.processing}…` : "Inspect URLs"}
          </button>
          <button type="button" className="btn secondary" disabled={props.picking} onClick={props.onOpenPicker}>
            <Crosshair size={16} aria-hidden="true" />
            {props.picking ? "Rendering preview…" : "Open visual CSS picker"}
          </button>
          <InspectProgress done={props.results.length} total={props.processing} onCancel={props.onCancel} />
        </div>
      </section>
      {props.picker ? (
        <PickerPanel picker={props.picker} onPick={props.onPick} onClose={props.onClosePicker} onExportScreenshot={props.onExportScreenshot} />
      ) : null}
      <InspectResults results={props.results} valueHeading={props.expression || "Extracted value"} onExport={props.onExport} />
    </div>
  );
}
