// The project's saved segments (a field, an operator and a value), kept in
// the view's shared state where the results' segment choice reads them; the
// form that saves a new one, and deleting one (the results fall back to all
// rows when it was in use).
import { useCallback, useState } from "react";
import { delete_crawl_segment, list_crawl_segments, save_crawl_segment } from "../../../api/crawls";
import { useBusy } from "../../../hooks";
import type { CrawlSegment } from "../../../records";
import { useSiteCrawl } from "../context";
import { name_ok, segment_after_delete } from "../settings_tools";
import { useProjectList } from "./use_project_list";

export function useSavedSegments(report: (error: unknown) => void) {
  const { state, update } = useSiteCrawl();
  const projectId = state.projectId;
  const [name, setName] = useState("");
  const [field, setField] = useState("url");
  const [operator, setOperator] = useState("contains");
  const [value, setValue] = useState("");
  const [busy, run] = useBusy(report);
  const store = useCallback((segments: CrawlSegment[]) => update({ segments }), [update]);
  const segments = useProjectList<CrawlSegment>(list_crawl_segments, report, store);
  const save = () =>
    void run(async () => {
      await save_crawl_segment(projectId, { name: name.trim(), field, operator, value });
      await segments.reload();
      setName("");
      setValue("");
    });
  const remove = (segment: CrawlSegment) =>
    void run(async () => {
      await delete_crawl_segment(projectId, segment.id);
      update((s) => {
        const next = segment_after_delete(s.segment, segment);
        return next === s.segment ? {} : { segment: next };
      });
      await segments.reload();
    });
  return {
    segments: state.segments,
    form: { name, field, operator, value },
    setName,
    setField,
    setOperator,
    setValue,
    canSave: Boolean(projectId) && name_ok(name) && value.trim() !== "",
    busy,
    save,
    remove,
  };
}
