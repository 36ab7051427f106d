// The line a view shows while it reads a whole stored crawl: how many rows
// are in, with a Cancel; after a Cancel, that the reading stopped.
import type { CrawlRead } from "../hooks/use_crawl_read";
import { progress_text } from "../lib/pages";

export const READING_STOPPED_TEXT = "Reading stopped.";

export const reading_text = (read: Pick<CrawlRead, "progress">) =>
  read.progress ? `Reading the latest crawl… ${progress_text(read.progress)}` : "Reading the latest crawl…";

export function CrawlReadLine({ read }: { read: Pick<CrawlRead, "reading" | "progress" | "stopped" | "cancel"> }) {
  if (read.stopped)
    return (
      <p className="caption crawl-read" role="status">
        {READING_STOPPED_TEXT}
      </p>
    );
  if (!read.reading) return null;
  return (
    <p className="caption crawl-read" role="status" aria-label="Crawl reading progress">
      {reading_text(read)}{" "}
      <button type="button" className="btn ghost small" onClick={read.cancel}>
        Cancel
      </button>
    </p>
  );
}
