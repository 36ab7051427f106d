// Change detection: the crawl on display compared with an earlier crawl of
// the project chosen as baseline (URLs added, removed and changed), with the
// reading's progress while both crawls are read.
import { useEffect, useRef, useState } from "react";
import { error_text } from "../../../lib/errors";
import type { CrawlViewSummary } from "../../../records";
import { type CrawlSource } from "../../../services/crawl_pages";
import { progress_text } from "../../../lib/pages";
import { Select } from "../../../widgets/Select";
import { comparison_note, crawl_option } from "./crawl_review";
import { useComparison } from "./use_comparison";

export function CrawlComparison(props: {
  views: CrawlViewSummary[];
  current: CrawlViewSummary | undefined;
  source: CrawlSource | null; // the crawl on display
  onError: (text: string) => void;
}) {
  const [baseline, setBaseline] = useState("");
  const currentId = props.current?.id;
  const onError = useRef(props.onError);
  onError.current = props.onError;

  // A new crawl on display starts without a baseline.
  useEffect(() => setBaseline(""), [currentId]);

  // Only the comparison with the baseline chosen last is shown.
  const { result, progress, error } = useComparison(props.source, baseline);
  useEffect(() => {
    if (error !== undefined) onError.current(error_text(error));
  }, [error]);

  const options = props.views.filter((v) => v.id !== currentId).map(crawl_option);
  const note = comparison_note(
    props.current,
    props.views.find((v) => String(v.id) === baseline),
    props.source !== null && "live" in props.source,
  );
  return (
    <div className="stack crawl-compare" aria-label="Compare with an earlier crawl" role="group">
      <span className="kicker">CHANGE DETECTION</span>
      <div className="row">
        <span className="section-title">Compare with an earlier crawl</span>
        <Select label="Select baseline" placeholder="Select baseline" value={baseline} options={options} onChange={setBaseline} />
        {baseline ? (
          <button type="button" className="btn ghost" onClick={() => setBaseline("")}>
            Clear
          </button>
        ) : null}
      </div>
      {baseline && progress ? (
        <p className="caption" role="status">
          {`Comparing… reading the ${progress.reading === "baseline" ? "baseline" : "crawl on display"}: ${progress_text(progress)}`}
        </p>
      ) : baseline && result ? (
        <div className="row crawl-compare-counts" role="status">
          <span className="pill ok">{result.added} Added</span>
          <span className="pill critical">{result.removed} Removed</span>
          <span className="pill warning">{result.changed} Changed</span>
          {note ? <span className="caption">{note}</span> : null}
        </div>
      ) : null}
    </div>
  );
}
