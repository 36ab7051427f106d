// Saved segments of the results: a field, an operator and a value; their
// state lives in use_saved_segments.
import { Trash2 } from "lucide-react";
import { Select } from "../../../widgets/Select";
import { TextField } from "../fields";
import { NAME_LIMIT, SEGMENT_FIELDS, SEGMENT_OPERATORS } from "../settings_tools";
import { useSavedSegments } from "./use_saved_segments";

export function SavedSegments({ report }: { report: (error: unknown) => void }) {
  const saved = useSavedSegments(report);
  const { form, busy } = saved;
  return (
    <div className="sc-tool wide">
      <div className="sc-segment-form">
        <TextField label="Segment name" value={form.name} onChange={saved.setName} maxLength={NAME_LIMIT} />
        <div className="sc-field">
          <span className="sc-label">Field</span>
          <Select label="Segment field" value={form.field} options={SEGMENT_FIELDS} onChange={saved.setField} />
        </div>
        <div className="sc-field">
          <span className="sc-label">Operator</span>
          <Select label="Segment operator" value={form.operator} options={SEGMENT_OPERATORS} onChange={saved.setOperator} />
        </div>
        <TextField label="Segment value" value={form.value} onChange={saved.setValue} placeholder={form.operator === "range" ? "200-299" : "Value"} />
        <button type="button" className="btn" disabled={busy || !saved.canSave} onClick={saved.save}>
          Save segment
        </button>
      </div>
      {saved.segments.length ? (
        <ul className="sc-rows">
          {saved.segments.map((segment) => (
            <li key={String(segment.id)} className="row spread">
              <span className="stack sc-tight">
                <span>{segment.name}</span>
                <span className="caption">
                  {segment.field} · {segment.operator} · {segment.value}
                </span>
              </span>
              <button
                type="button"
                className="btn icon small"
                aria-label={`Delete segment ${segment.name}`}
                disabled={busy}
                onClick={() => saved.remove(segment)}
              >
                <Trash2 size={14} aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
