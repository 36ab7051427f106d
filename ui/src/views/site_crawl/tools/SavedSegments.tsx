// Saved segments of the results: a field, an operator and a value.
import { useCallback, useState } from "react";
import { Trash2 } from "lucide-react";
import { list_crawl_segments, save_crawl_segment, delete_crawl_segment } from "../../../api/crawls";
import { useBusy } from "../../../hooks";
import type { CrawlSegment } from "../../../records";
import { Select } from "../../../widgets/Select";
import { useSiteCrawl } from "../context";
import { TextField } from "../fields";
import { NAME_LIMIT, name_ok, useProjectList } from "./use_project_list";

const SEGMENT_FIELDS = [
  { value: "url", label: "URL" },
  { value: "title", label: "Page title" },
  { value: "contentType", label: "Content type" },
  { value: "indexability", label: "Indexability" },
  { value: "status", label: "Status code" },
];

const SEGMENT_OPERATORS = [
  { value: "contains", label: "Contains" },
  { value: "equals", label: "Equals" },
  { value: "startsWith", label: "Starts with" },
  { value: "regex", label: "Regular expression" },
  { value: "range", label: "Numeric range" },
];

export function SavedSegments({ report }: { report: (error: unknown) => void }) {
  const { state, update } = useSiteCrawl();
  const projectId = state.projectId;
  const [name, setName] = useState("");
  const [field, setField] = useState("url");
  const [operator, setOperator] = useState("contains");
  const [value, setValue] = useState("");
  const [busy, run] = useBusy(report);
  const store = useCallback((segments: CrawlSegment[]) => update({ segments }), [update]);
  const [, reload] = useProjectList<CrawlSegment>(list_crawl_segments, report, store);
  const save = () =>
    run(async () => {
      await save_crawl_segment(projectId, { name: name.trim(), field, operator, value });
      await reload();
      setName("");
      setValue("");
    });
  const remove = (segment: CrawlSegment) =>
    run(async () => {
      await delete_crawl_segment(projectId, segment.id);
      update((s) => (s.segment === `custom-${segment.id}` ? { segment: "all" } : {}));
      await reload();
    });
  return (
    <div className="sc-tool wide">
      <div className="sc-segment-form">
        <TextField label="Segment name" value={name} onChange={setName} maxLength={NAME_LIMIT} />
        <div className="sc-field">
          <span className="sc-label">Field</span>
          <Select label="Segment field" value={field} options={SEGMENT_FIELDS} onChange={setField} />
        </div>
        <div className="sc-field">
          <span className="sc-label">Operator</span>
          <Select label="Segment operator" value={operator} options={SEGMENT_OPERATORS} onChange={setOperator} />
        </div>
        <TextField label="Segment value" value={value} onChange={setValue} placeholder={operator === "range" ? "200-299" : "Value"} />
        <button type="button" className="btn" disabled={busy || !projectId || !name_ok(name) || !value.trim()} onClick={() => void save()}>
          Save segment
        </button>
      </div>
      {state.segments.length ? (
        <ul className="sc-rows">
          {state.segments.map((segment) => (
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
                onClick={() => void remove(segment)}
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
