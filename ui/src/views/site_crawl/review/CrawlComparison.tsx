// Change detection: the crawl on display compared with an earlier crawl of
// the project chosen as baseline (URLs added, removed and changed).
import { useEffect, useRef, useState } from "react";
import { useAsync } from "../../../hooks";
import { error_text } from "../../../lib/errors";
import type { CrawlRow, CrawlViewSummary } from "../../../records";
import { load_crawl_rows } from "../../../services/loaders";
import { format_date_time } from "../../../widgets/format";
import { Select } from "../../../widgets/Select";
import { compare_crawls } from "./review_rows";

export function crawl_option(view: CrawlViewSummary) {
  return { value: String(view.id), label: `${view.urlCount} URLs · ${format_date_time(view.createdAt)}` };
}

export function CrawlComparison(props: {
  views: CrawlViewSummary[];
  current: CrawlViewSummary | undefined;
  allRows: () => Promise<CrawlRow[]>;
  onError: (text: string) => void;
}) {
  const [baseline, setBaseline] = useState("");
  const currentId = props.current?.id;
  const allRows = useRef(props.allRows);
  allRows.current = props.allRows;
  const onError = useRef(props.onError);
  onError.current = props.onError;

  // A new crawl on display starts without a baseline.
  useEffect(() => setBaseline(""), [currentId]);

  // Only the comparison with the baseline chosen last is shown.
  const compared = useAsync(
    () => Promise.all([allRows.current(), load_crawl_rows<CrawlRow>(Number(baseline))]).then(([now, before]) => compare_crawls(now, before)),
    [baseline, currentId],
    { enabled: Boolean(baseline) },
  );
  const result = baseline && !compared.loading && compared.error === undefined ? compared.data : undefined;
  useEffect(() => {
    if (compared.error !== undefined) onError.current(error_text(compared.error));
  }, [compared.error]);

  const options = props.views.filter((v) => v.id !== currentId).map(crawl_option);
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
      {baseline && result ? (
        <div className="row crawl-compare-counts" role="status">
          <span className="pill ok">{result.added} Added</span>
          <span className="pill critical">{result.removed} Removed</span>
          <span className="pill warning">{result.changed} Changed</span>
        </div>
      ) : null}
    </div>
  );
}
