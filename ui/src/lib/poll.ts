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
  // Ends the poll after this answer was applied.
  done?: (answer: T) => boolean;
}

// Starts polling; answers the stop function.
export function start_poll<T>(options: PollOptions<T>): () => void {
  let stopped = false;
  let issued = 0;
  let applied = 0;
  let timer: ReturnType<typeof setInterval> | null = null;

  const stop = () => {
    stopped = true;
    if (timer !== null) clearInterval(timer);
    timer = null;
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

  if (options.immediate ?? true) void round();
  if (!stopped) timer = setInterval(() => void round(), options.intervalMs);
  return stop;
}

// Resolves after `ms` (for loops that wait between steps of one action).
export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
