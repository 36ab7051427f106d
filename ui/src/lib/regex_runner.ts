// Runs regular expressions from the user in a Web Worker with a time limit
// (Toolbench's extractions, the Site Crawl's saved segments),
// so that a pattern that backtracks catastrophically (`(a+)+$` on a line of
// a's) never freezes the page: past the limit the worker is terminated and
// the run answers TOO_LONG_TEXT; the next run starts a fresh worker. `stop`
// ends the run in progress (a Cancel button) the same way.
//
// One run at a time per runner; a runner belongs to one owner (a view's
// hook), which stops it when it goes away.
import { regex_job, type RegexJob, type RegexResult } from "./regex_matches";

export const REGEX_TIME_LIMIT_MS = 5_000;
export const TOO_LONG_TEXT = "This expression took too long on this page and was stopped.";
export const STOPPED_TEXT = "Stopped.";

export interface RegexRequest {
  id: number;
  job: RegexJob;
}

export type RegexReply = { id: number } & (RegexResult | { error: string });
export type RegexAnswer = { values: string[] } | { error: string };
// Which of the texts the expression matches, in their order.
export type RegexTestAnswer = { hits: boolean[] } | { error: string };

// What the runner needs of a Worker (a test passes its own).
export interface WorkerLike {
  postMessage(request: RegexRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<RegexReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export interface RegexRunner {
  run(source: string, expression: string, flags: string, max: number): Promise<RegexAnswer>;
  test(texts: readonly string[], expression: string, flags: string): Promise<RegexTestAnswer>;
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
  let pending: { id: number; settle: (answer: RegexResult | { error: string }) => void; timer: ReturnType<typeof setTimeout> } | null = null;

  // Ends the run in progress with `answer`; the worker, possibly still
  // busy, is thrown away.
  const abandon = (answer: { error: string }) => {
    worker?.terminate();
    worker = null;
    const run = pending;
    pending = null;
    if (run) {
      clearTimeout(run.timer);
      run.settle(answer);
    }
  };

  const send = (job: RegexJob): Promise<RegexResult | { error: string }> => {
    if (pending) abandon({ error: STOPPED_TEXT });
    if (!worker) {
      worker = make();
      if (!worker) {
        // No worker in this environment (a test's DOM): run in place.
        try {
          return Promise.resolve(regex_job(job));
        } catch (error) {
          return Promise.resolve({ error: error instanceof Error ? error.message : String(error) });
        }
      }
      worker.onmessage = (event) => {
        const { id, ...reply } = event.data;
        if (!pending || id !== pending.id) return;
        const run = pending;
        pending = null;
        clearTimeout(run.timer);
        run.settle(reply);
      };
      worker.onerror = (event) => abandon({ error: event.message || "The expression could not be run." });
    }
    const id = ++next;
    return new Promise((settle) => {
      pending = { id, settle, timer: setTimeout(() => abandon({ error: TOO_LONG_TEXT }), limit) };
      worker!.postMessage({ id, job });
    });
  };

  return {
    run: (source, expression, flags, max) =>
      send({ kind: "matches", source, expression, flags, max }).then((answer) =>
        "error" in answer ? answer : { values: "values" in answer ? answer.values : [] },
      ),
    test: (texts, expression, flags) =>
      send({ kind: "tests", texts, expression, flags }).then((answer) => ("error" in answer ? answer : { hits: "hits" in answer ? answer.hits : [] })),
    stop: () => abandon({ error: STOPPED_TEXT }),
  };
}
