// Runs regular expressions from the user in a Web Worker with a time limit,
// so that a pattern that backtracks catastrophically (`(a+)+$` on a line of
// a's) never freezes the page: past the limit the worker is terminated and
// the run answers TOO_LONG_TEXT; the next run starts a fresh worker. `stop`
// ends the run in progress (a Cancel button) the same way.
//
// One run at a time per runner; a runner belongs to one owner (a view's
// hook), which stops it when it goes away.
import { regex_matches } from "./regex_matches";

export const REGEX_TIME_LIMIT_MS = 5_000;
export const TOO_LONG_TEXT = "This expression took too long on this page and was stopped.";
export const STOPPED_TEXT = "Stopped.";

export interface RegexRequest {
  id: number;
  source: string;
  expression: string;
  flags: string;
  max: number;
}

export type RegexReply = { id: number; values: string[] } | { id: number; error: string };
export type RegexAnswer = { values: string[] } | { error: string };

// What the runner needs of a Worker (a test passes its own).
export interface WorkerLike {
  postMessage(request: RegexRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<RegexReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export interface RegexRunner {
  run(source: string, expression: string, flags: string, max: number): Promise<RegexAnswer>;
  stop(): void;
}

function page_worker(): WorkerLike | null {
  if (typeof Worker === "undefined") return null;
  return new Worker(new URL("./regex.worker.ts", import.meta.url)) as unknown as WorkerLike;
}

export function regex_runner(options: { limitMs?: number; make_worker?: () => WorkerLike | null } = {}): RegexRunner {
  const limit = options.limitMs ?? REGEX_TIME_LIMIT_MS;
  const make = options.make_worker ?? page_worker;
  let worker: WorkerLike | null = null;
  let next = 0;
  let pending: { id: number; settle: (answer: RegexAnswer) => void; timer: ReturnType<typeof setTimeout> } | null = null;

  // Ends the run in progress with `answer`; the worker, possibly still
  // busy, is thrown away.
  const abandon = (answer: RegexAnswer) => {
    worker?.terminate();
    worker = null;
    const run = pending;
    pending = null;
    if (run) {
      clearTimeout(run.timer);
      run.settle(answer);
    }
  };

  return {
    run(source, expression, flags, max) {
      if (pending) abandon({ error: STOPPED_TEXT });
      if (!worker) {
        worker = make();
        if (!worker) {
          // No worker in this environment (a test's DOM): run in place.
          try {
            return Promise.resolve({ values: regex_matches(source, expression, flags, max) });
          } catch (error) {
            return Promise.resolve({ error: error instanceof Error ? error.message : String(error) });
          }
        }
        worker.onmessage = (event) => {
          const reply = event.data;
          if (!pending || reply.id !== pending.id) return;
          const run = pending;
          pending = null;
          clearTimeout(run.timer);
          run.settle("values" in reply ? { values: reply.values } : { error: reply.error });
        };
        worker.onerror = (event) => abandon({ error: event.message || "The expression could not be run." });
      }
      const id = ++next;
      return new Promise<RegexAnswer>((settle) => {
        pending = { id, settle, timer: setTimeout(() => abandon({ error: TOO_LONG_TEXT }), limit) };
        worker!.postMessage({ id, source, expression, flags, max });
      });
    },
    stop: () => abandon({ error: STOPPED_TEXT }),
  };
}
