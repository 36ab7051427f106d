// A poll (lib/poll.ts) tied to a component: it runs while `enabled` and
// starts again when `deps` change; the newest round and callbacks are used
// without restarting it.
import { useEffect, useRef, type DependencyList } from "react";
import { start_poll, type PollOptions } from "../lib/poll";

export interface UsePollOptions<T> extends Omit<PollOptions<T>, "round" | "onAnswer"> {
  enabled?: boolean;
}

export function usePoll<T>(round: PollOptions<T>["round"], onAnswer: (answer: T) => void, options: UsePollOptions<T>, deps: DependencyList): void {
  const latest = useRef({ round, onAnswer, onError: options.onError, done: options.done });
  latest.current = { round, onAnswer, onError: options.onError, done: options.done };
  const { enabled = true, intervalMs, immediate, firstDelayMs } = options;

  useEffect(() => {
    if (!enabled) return;
    return start_poll<T>({
      round: (stale) => latest.current.round(stale),
      onAnswer: (answer) => latest.current.onAnswer(answer),
      onError: (error) => latest.current.onError?.(error),
      done: (answer) => latest.current.done?.(answer) ?? false,
      intervalMs,
      immediate,
      firstDelayMs,
    });
    // The caller's deps decide when the poll starts again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enabled, intervalMs, immediate, firstDelayMs, ...deps]);
}
