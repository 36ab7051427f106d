// The comparison of the crawl on display with a stored baseline: the
// baseline's rows are read a page at a time and only each URL's compared
// values kept, then the crawl on display is read the same way against them.
// A new baseline, a new crawl on display or closing the view stops the read.
import { useState } from "react";
import { useAsync } from "../../../hooks";
import { source_key, stream_crawl_rows, type CrawlSource, type ReadProgress } from "../../../services/crawl_pages";
import { crawl_comparer, type Comparison } from "./review_rows";

export interface ComparisonProgress extends ReadProgress {
  reading: "baseline" | "current";
}

export interface ComparisonState {
  result: Comparison | undefined; // the counts, once every row was read
  progress: ComparisonProgress | null; // while reading
  error: unknown;
}

export function useComparison(current: CrawlSource | null, baselineId: string): ComparisonState {
  const [progress, setProgress] = useState<ComparisonProgress | null>(null);
  const compared = useAsync(
    async (signal) => {
      setProgress(null);
      const comparer = crawl_comparer();
      const follow = (reading: ComparisonProgress["reading"]) => (done: number, total: number) => setProgress({ reading, done, total });
      await stream_crawl_rows({ stored: Number(baselineId) }, comparer.add_baseline, { signal, onProgress: follow("baseline") });
      if (current) await stream_crawl_rows(current, comparer.add_current, { signal, onProgress: follow("current") });
      return comparer.result();
    },
    [baselineId, source_key(current)],
    { enabled: Boolean(baselineId) && current !== null },
  );
  const settled = baselineId && !compared.loading && compared.error === undefined;
  return { result: settled ? compared.data : undefined, progress: compared.loading ? progress : null, error: compared.error };
}
