// The rows that the chosen saved segment keeps when it is a regular
// expression: the expression runs in the regex worker with its time limit
// (lib/regex_runner.ts), never on the page's thread, so a pattern that
// backtracks over hostile titles cannot freeze the page. One run at a time:
// rows that arrive meanwhile (a live crawl's) are tested when it ends, so a
// run is never restarted before its limit; another segment stops it at once.
// A segment whose expression fails or runs past the limit is stopped and
// `onStopped` gets the reason. Null while no answer for the rows given is
// there yet: an answer holds the rows it tested, so earlier rows' answer
// never passes for the newest rows'.
import { useEffect, useMemo, useRef, useState } from "react";
import { STOPPED_TEXT, regex_runner } from "../../../lib/regex_runner";
import type { CrawlRow, CrawlSegment } from "../../../records";
import { chosen_segment, regex_segment_hits, segment_stopped_text, type SegmentHits } from "./review_rows";

interface Wanted {
  rows: readonly CrawlRow[];
  segment: CrawlSegment;
}

export function useSegmentHits(
  rows: readonly CrawlRow[],
  segment: string,
  saved: readonly CrawlSegment[],
  onStopped: (text: string) => void,
): SegmentHits | null {
  const runner = useMemo(() => regex_runner(), []);
  useEffect(() => () => runner.stop(), [runner]);
  const stopped = useRef(onStopped);
  stopped.current = onStopped;
  const chosen = chosen_segment(segment, saved);
  const regex = chosen?.operator === "regex" ? chosen : undefined;
  const [answered, setAnswered] = useState<{ rows: readonly CrawlRow[]; hits: SegmentHits } | null>(null);
  const wanted = useRef<Wanted | null>(null);
  const running = useRef<CrawlSegment | null>(null);

  useEffect(() => {
    wanted.current = regex ? { rows, segment: regex } : null;
    const under_way = running.current;
    if (under_way) {
      // Another segment (or none): the run is of no use any more.
      if (under_way !== regex) runner.stop();
      return;
    }
    if (!regex) {
      setAnswered(null);
      return;
    }
    void (async () => {
      // Each run takes the newest rows; the loop ends once an answer is of
      // the rows and segment still wanted, or nothing is wanted.
      for (let job = wanted.current; job; job = wanted.current) {
        running.current = job.segment;
        const answer = await regex_segment_hits([job.segment], job.rows, runner.test);
        running.current = null;
        if (wanted.current?.segment !== job.segment) continue;
        if ("error" in answer) {
          if (answer.error !== STOPPED_TEXT) stopped.current(segment_stopped_text(answer.segment.name, answer.error));
          wanted.current = null;
          setAnswered(null);
          return;
        }
        setAnswered({ rows: job.rows, hits: answer.hits });
        if (wanted.current.rows === job.rows) return;
      }
      setAnswered(null);
    })();
  }, [rows, regex, runner, stopped]);

  return regex && answered?.rows === rows ? answered.hits : null;
}
