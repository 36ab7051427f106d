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

// Reads the baseline, then the crawl on display, a page at a time.
export async function compare_with_baseline(
  current: CrawlSource,
  baselineId: number,
  options: { signal?: AbortSignal; onProgress?: (progress: ComparisonProgress) => void } = {},
): Promise<Comparison> {
  const comparer = crawl_comparer();
  const follow = (reading: ComparisonProgress["reading"]) => (done: number, total: number) => options.onProgress?.({ reading, done, total });
  await stream_crawl_rows({ stored: baselineId }, comparer.add_baseline, { signal: options.signal, onProgress: follow("baseline") });
  await stream_crawl_rows(current, comparer.add_current, { signal: options.signal, onProgress: follow("current") });
  return comparer.result();
}

export function useComparison(current: CrawlSource | null, baselineId: string): ComparisonState {
  const [progress, setProgress] = useState<ComparisonProgress | null>(null);
  const compared = useAsync(
    (signal) => {
      setProgress(null);
      return compare_with_baseline(current!, Number(baselineId), { signal, onProgress: setProgress });
    },
    [baselineId, source_key(current)],
    { enabled: Boolean(baselineId) && current !== null },
  );
  const settled = baselineId && !compared.loading && compared.error === undefined;
  return { result: settled ? compared.data : undefined, progress: compared.loading ? progress : null, error: compared.error };
}
