// A read of a whole stored crawl that a view waits on, with its progress on
// show and a Cancel. `run(read)` hands the read the signal and the progress
// callback of the paged loop (services/crawl_fields.ts); Cancel stops the
// loop, which then asks for no further run of rows, and `run` rejects at
// once with `Cancelled` (the run already asked for is left to answer and
// dropped). The read ends with the component, or with `outer` when given.
import { useCallback, useEffect, useRef, useState } from "react";
import { Cancelled, type ReadProgress } from "../lib/pages";
import type { StreamOptions } from "../services/crawl_pages";
import { useMounted } from "./use_busy";

export interface CrawlReadState {
  reading: boolean;
  progress: ReadProgress | null; // null until the first run of rows is in
  stopped: boolean; // the latest read was stopped with Cancel
}

export interface CrawlRead extends CrawlReadState {
  cancel: () => void;
  run: <T>(read: (options: StreamOptions) => Promise<T>, outer?: AbortSignal) => Promise<T>;
}

const IDLE: CrawlReadState = { reading: false, progress: null, stopped: false };

// Rejects with `Cancelled` once the signal aborts (handled where raced).
function aborted(signal: AbortSignal): Promise<never> {
  const stop = new Promise<never>((_, reject) => {
    if (signal.aborted) reject(new Cancelled());
    else signal.addEventListener("abort", () => reject(new Cancelled()), { once: true });
  });
  stop.catch(() => {});
  return stop;
}

export function useCrawlRead(): CrawlRead {
  const [state, setState] = useState<CrawlReadState>(IDLE);
  const current = useRef<AbortController | null>(null);
  const live = useMounted();
  useEffect(() => () => current.current?.abort(), []);

  const run = useCallback(
    async <T>(read: (options: StreamOptions) => Promise<T>, outer?: AbortSignal): Promise<T> => {
      current.current?.abort();
      const controller = new AbortController();
      current.current = controller;
      const mine = () => live.current && current.current === controller;
      const follow = () => controller.abort();
      if (outer?.aborted) controller.abort();
      else outer?.addEventListener("abort", follow, { once: true });
      setState({ reading: true, progress: null, stopped: false });
      const onProgress = (done: number, total: number) => {
        if (mine()) setState((s) => ({ ...s, progress: { done, total } }));
      };
      const reading = read({ signal: controller.signal, onProgress });
      reading.catch(() => {}); // a failure is thrown where it is raced
      try {
        return await Promise.race([reading, aborted(controller.signal)]);
      } finally {
        outer?.removeEventListener("abort", follow);
        if (mine()) {
          current.current = null;
          setState(IDLE);
        }
      }
    },
    [live],
  );

  // Stops the read under way; its view shows that it was stopped.
  const cancel = useCallback(() => {
    const controller = current.current;
    if (!controller) return;
    current.current = null;
    controller.abort();
    if (live.current) setState({ reading: false, progress: null, stopped: true });
  }, [live]);

  return { ...state, cancel, run };
}
