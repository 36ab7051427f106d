// The page's one polling loop. A round runs at once and then every
// `intervalMs`; rounds may overlap when an answer is slow. A round's answer is
// applied only while the poll runs and only when no later round's answer was
// applied already, so an old answer never overwrites a newer one. Failures
// are reported the same way (a stale failure is dropped).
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
