// The page's one audit batch: the URLs of one project audited one after the
// other. Its state lives on the page's global object, so a batch started in
// the view keeps running (and keeps being shown) when the view is left and
// opened again. Every change is merged in and a copy goes to each listener. A
// stop request takes effect before the next URL; a failing URL is noted and
// the batch goes on. Each fresh record is handed over as it arrives and the
// saved history is read once, at the end: reading the whole history after
// every audit kept the page busy for seconds with a long history.
import type { RequirementFindingInput } from "../../records";
import { error_text } from "../../lib/errors";
import { parse_measurement, path_of, type Measurement, type Strategy } from "./measurement";
import { count_text } from "../../lib/text";

export interface BatchState {
  running: boolean;
  projectId: string;
  done: number;
  total: number;
  activeUrl: string;
  startedAt: number;
  stopRequested: boolean;
  // The last batch's failure summary (or other failure), kept for whichever
  // view shows the batch when it ends; "" when there is none.
  error: string;
}

type Listener = (state: BatchState) => void;

export interface Batch {
  state: BatchState;
  listeners: Set<Listener>;
}

const IDLE: BatchState = { running: false, projectId: "", done: 0, total: 0, activeUrl: "", startedAt: 0, stopRequested: false, error: "" };
const GLOBAL_KEY = "__pellarkLighthouseBatch";

// The batch of this page (one per global object).
export function page_batch(scope: Record<string, unknown> = globalThis as unknown as Record<string, unknown>): Batch {
  const existing = scope[GLOBAL_KEY] as Batch | undefined;
  if (existing) return existing;
  const created: Batch = { state: { ...IDLE }, listeners: new Set() };
  scope[GLOBAL_KEY] = created;
  return created;
}

export function update_batch(batch: Batch, change: Partial<BatchState>): void {
  batch.state = { ...batch.state, ...change };
  for (const listener of [...batch.listeners]) listener({ ...batch.state });
}

export function listen_batch(batch: Batch, listener: Listener): () => void {
  batch.listeners.add(listener);
  return () => batch.listeners.delete(listener);
}

export const request_stop = (batch: Batch) => {
  if (batch.state.running) update_batch(batch, { stopRequested: true });
};

export function progress_text(state: BatchState): string {
  if (state.stopRequested) return "Stopping after the current audit…";
  return `Testing ${state.done}/${state.total} · ${path_of(state.activeUrl)}`;
}

// ---- Findings

const PERFORMANCE = "Performance";

export function performance_findings(records: readonly Measurement[]): RequirementFindingInput[] {
  const urls = (test: (r: Measurement) => boolean) => [...new Set(records.filter(test).map((r) => r.url))];
  return [
    {
      source: PERFORMANCE,
      name: "Low Lighthouse performance score",
      severity: "High",
      fix: "Review the failing audits in Performance Inspector, apply a targeted change and run a fresh test.",
      urls: urls((r) => r.performance < 50),
    },
    {
      source: PERFORMANCE,
      name: "Slow Largest Contentful Paint",
      severity: "High",
      fix: "Inspect the LCP breakdown and render-blocking resources in the saved Lighthouse report before choosing a fix.",
      urls: urls((r) => r.lcp !== null && r.lcp > 2500),
    },
    {
      source: PERFORMANCE,
      name: "Layout instability",
      severity: "Medium",
      fix: "Review layout-shift evidence, reserve media dimensions and retest.",
      urls: urls((r) => r.cls !== null && r.cls > 0.1),
    },
  ];
}

// ---- Running

export interface BatchDeps {
  run: (url: string, force: boolean, strategy: Strategy) => Promise<unknown>;
  // Each successful audit's record, as soon as it is parsed.
  onRecord?: (record: Measurement) => void;
  // Reads the saved history again once the batch is over.
  reloadHistory: () => Promise<unknown> | void;
  sendFindings: (findings: RequirementFindingInput[]) => Promise<unknown>;
  now?: () => number;
}

export interface BatchRequest {
  projectId: string;
  urls: string[];
  strategy: Strategy;
  reuse: boolean;
}

export interface BatchOutcome {
  started: boolean;
  records: Measurement[];
  failures: string[];
  error: string; // "" or the text to show
}

export function failure_summary(failures: readonly string[]): string {
  return failures.length ? `${count_text(failures.length, "test")} failed; successful reports are saved. ${failures.join(" · ")}` : "";
}

// A history reload that fails leaves the last history shown.
async function quietly(reload: () => Promise<unknown> | void): Promise<void> {
  try {
    await reload();
  } catch {
    // nothing to add: the next reload may succeed
  }
}

export async function run_batch(batch: Batch, { projectId, urls, strategy, reuse }: BatchRequest, deps: BatchDeps): Promise<BatchOutcome> {
  if (!projectId || batch.state.running || urls.length === 0) return { started: false, records: [], failures: [], error: "" };
  const now = deps.now ?? Date.now;
  update_batch(batch, { running: true, projectId, done: 0, total: urls.length, activeUrl: urls[0], startedAt: now(), stopRequested: false, error: "" });
  const records: Measurement[] = [];
  const failures: string[] = [];
  let error = "";
  try {
    for (const url of urls) {
      if (batch.state.stopRequested) break;
      update_batch(batch, { activeUrl: url });
      try {
        const result = await deps.run(url, !reuse, strategy);
        const record = parse_measurement(result, { url, strategy });
        records.push(record);
        deps.onRecord?.(record);
      } catch (failure) {
        failures.push(`${path_of(url)}: ${error_text(failure)}`);
      }
      update_batch(batch, { done: batch.state.done + 1 });
    }
    if (records.length > 0) await deps.sendFindings(performance_findings(records));
    error = failure_summary(failures);
  } catch (failure) {
    error = error_text(failure);
  } finally {
    update_batch(batch, { running: false, activeUrl: "", error });
    await quietly(deps.reloadHistory);
  }
  return { started: true, records, failures, error };
}
