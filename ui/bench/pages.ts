// What the page benches share: the pages they measure side by side (the
// page built from this tree, PELLARK_PAGE_DIR, and with BENCH_BEFORE_PAGE_DIR
// an earlier build) and the core that serves one over a bench's own data
// folder and gateway stand-in; the median of a bench's figures.
import { type App, type Gateway, start_app } from "../e2e/harness";

export const PAGES: [string, string | undefined][] = [
  ...(process.env.BENCH_BEFORE_PAGE_DIR ? [["before", process.env.BENCH_BEFORE_PAGE_DIR] as [string, string]] : []),
  ["after", process.env.PELLARK_PAGE_DIR],
];

// The middle of `values` (the upper of the two middle ones), 0 for none.
export const median = (values: readonly number[]): number => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;

// The core over `data` (kept across its restarts), serving `pageDir` (the
// embedded page when undefined), with `env` besides.
export function page_core(gateway: Gateway, data: string, pageDir: string | undefined, env: Record<string, string> = {}): Promise<App> {
  return start_app({
    ...env,
    PELLARK_GATEWAY_URL: gateway.origin,
    PELLARK_GATEWAY_CA_FILE: gateway.ca,
    HOME: data,
    XDG_DATA_HOME: data,
    ...(pageDir ? { PELLARK_PAGE_DIR: pageDir } : {}),
  });
}
