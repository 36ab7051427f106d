// A load tied to a component: runs `load` when the component mounts and
// whenever `deps` change, and on reload(). Only the answer of the latest load
// is kept: an older load that answers late, or any load that answers after
// the component went away, is dropped. Each load gets a signal that aborts
// once its answer would be dropped, so a long load can stop early.
import { useCallback, useEffect, useRef, useState, type DependencyList } from "react";

export interface AsyncState<T> {
  data: T | undefined;
  error: unknown; // undefined while there is none
  loading: boolean;
  // Loads again; `quiet` keeps the shown data and error while it runs. The
  // promise settles once this load's answer is applied (or dropped).
  reload: (quiet?: boolean) => Promise<void>;
  // Replaces the data by hand (a local edit); a load still running replaces
  // it again when it answers.
  set: (next: T | ((current: T | undefined) => T)) => void;
}

export interface AsyncOptions<T> {
  // When false the load does not run (data stays as it is, loading false).
  enabled?: boolean;
  // Called with each load's answer as it is kept (not for set()).
  onData?: (data: T) => void;
}

export function useAsync<T>(load: (signal: AbortSignal) => Promise<T>, deps: DependencyList, options: AsyncOptions<T> = {}): AsyncState<T> {
  const enabled = options.enabled ?? true;
  const [state, setState] = useState<{ data: T | undefined; error: unknown; loading: boolean }>({
    data: undefined,
    error: undefined,
    loading: enabled,
  });
  const latest = useRef(0);
  const running = useRef<AbortController | null>(null);
  const loader = useRef(load);
  loader.current = load;
  const onData = useRef(options.onData);
  onData.current = options.onData;

  const run = useCallback((quiet: boolean): Promise<void> => {
    const mine = ++latest.current;
    running.current?.abort();
    const controller = (running.current = new AbortController());
    setState((s) => (quiet ? { ...s, loading: true } : { data: s.data, error: undefined, loading: true }));
    return loader.current(controller.signal).then(
      (data) => {
        if (mine !== latest.current) return;
        setState({ data, error: undefined, loading: false });
        onData.current?.(data);
      },
      (error: unknown) => {
        if (mine === latest.current) setState((s) => ({ data: s.data, error, loading: false }));
      },
    );
  }, []);

  // Drops the answers of every load running now.
  const drop = useCallback(() => {
    latest.current++;
    running.current?.abort();
    running.current = null;
  }, []);

  useEffect(() => {
    if (enabled) void run(false);
    else setState((s) => (s.loading ? { ...s, loading: false } : s));
    return drop;
    // The caller's deps decide when to load again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enabled, run, drop, ...deps]);

  const reload = useCallback((quiet = false) => run(quiet), [run]);
  const set = useCallback((next: T | ((current: T | undefined) => T)) => {
    setState((s) => ({
      data: typeof next === "function" ? (next as (current: T | undefined) => T)(s.data) : next,
      error: undefined,
      loading: false,
    }));
  }, []);

  return { ...state, reload, set };
}
