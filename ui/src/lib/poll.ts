// The page's one polling loop. A round runs at once and then every
// `intervalMs`; rounds may overlap when an answer is slow. A round's answer is
// applied only while the poll runs and only when no later round's answer was
// applied already, so an old answer never overwrites a newer one. Failures
// are reported the same way (a stale failure is dropped). `wait_until` is
// the one wait of a single action for something slow (a crawl job to end).
import { Cancelled } from "./pages";

export interface PollOptions<T> {
  // One round. `stale()` turns true once this round's answer would be
  // dropped, so a round of several steps can stop early.
  round: (stale: () => boolean) => Promise<T>;
  onAnswer: (answer: T) => void;
  onError?: (error: unknown) => void;
  intervalMs: number;
  // Whether the first round runs at once (default) or after one interval.
  immediate?: boolean;
  // The wait before the first round when it differs from the interval.
  firstDelayMs?: number;
  // Ends the poll after this answer was applied.
  done?: (answer: T) => boolean;
}

// Starts polling; answers the stop function.
export function start_poll<T>(options: PollOptions<T>): () => void {
  let stopped = false;
  let issued = 0;
  let applied = 0;
  let timer: ReturnType<typeof setInterval> | null = null;
  let first: ReturnType<typeof setTimeout> | null = null;

  const stop = () => {
    stopped = true;
    if (timer !== null) clearInterval(timer);
    if (first !== null) clearTimeout(first);
    timer = first = null;
  };

  const round = async () => {
    const n = ++issued;
    const stale = () => stopped || n < applied;
    try {
      const answer = await options.round(stale);
      if (stale()) return;
      applied = n;
      options.onAnswer(answer);
      if (options.done?.(answer)) stop();
    } catch (error) {
      if (stale()) return;
      options.onError?.(error);
    }
  };

  const every = () => {
    if (!stopped) timer = setInterval(() => void round(), options.intervalMs);
  };
  if (options.firstDelayMs !== undefined) {
    first = setTimeout(() => {
      first = null;
      void round();
      every();
    }, options.firstDelayMs);
  } else {
    if (options.immediate ?? true) void round();
    every();
  }
  return stop;
}

// Resolves after `ms` (for loops that wait between steps of one action).
export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface WaitOptions {
  intervalMs: number;
  // At most this many rounds; no end when absent.
  rounds?: number;
  // Turns true when nobody wants the answer any more: the wait ends without
  // acting on what it asked.
  stale?: () => boolean;
  // Ends the wait with a `Cancelled` error.
  signal?: AbortSignal;
  sleep?: (ms: number) => Promise<void>;
}

// How a wait ended: its `done` said so, it went stale, or its rounds ran out.
export type WaitEnd = "done" | "stale" | "exhausted";

// One action's wait for something slow (a job to end): wait an interval, ask,
// and again, until `done` says the answer ends the wait. `done` may throw to
// end the wait with a failure.
export async function wait_until<T>(ask: () => Promise<T>, done: (answer: T) => boolean, options: WaitOptions): Promise<WaitEnd> {
  const pause = options.sleep ?? sleep;
  const stale = options.stale ?? (() => false);
  for (let round = 0; options.rounds === undefined || round < options.rounds; round++) {
    await pause(options.intervalMs);
    if (options.signal?.aborted) throw new Cancelled();
    if (stale()) return "stale";
    const answer = await ask();
    if (options.signal?.aborted) throw new Cancelled();
    if (stale()) return "stale";
    if (done(answer)) return "done";
  }
  return "exhausted";
}
