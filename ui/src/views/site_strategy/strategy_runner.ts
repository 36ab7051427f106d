// The strategy's work off the page's thread (lib/worker_runner.ts): the
// worker keeps the index of the crawl's rows as runs of them arrive (only the
// page's thread can read them from the core) and builds snapshots from it,
// so that neither the rows nor the pairing of 100,000 pages hold up the page.
import { start_worker_runner } from "../../lib/worker_runner";
import {
  add_rows,
  build_snapshot_of,
  index_signature,
  type IndexBuildInput,
  type Snapshot,
  type StrategyIndex,
  type StrategyRow,
  new_strategy_index,
} from "./strategy";

export type StrategyRequest = { type: "rows"; rows: StrategyRow[] } | { type: "signature"; projectId: string } | { type: "build"; input: IndexBuildInput };
export type StrategyReply = { type: "signature"; signature: string; count: number } | { type: "snapshot"; snapshot: Snapshot };

// One request against the index: rows add to it and answer nothing.
export function answer_request(index: StrategyIndex, request: StrategyRequest): StrategyReply | null {
  if (request.type === "rows") {
    add_rows(index, request.rows);
    return null;
  }
  if (request.type === "signature") return { type: "signature", signature: index_signature(request.projectId, index), count: index.count };
  return { type: "snapshot", snapshot: build_snapshot_of(index, request.input) };
}

export interface StrategyRunner {
  add(rows: StrategyRow[]): void;
  signature(projectId: string): Promise<{ signature: string; count: number }>;
  build(input: IndexBuildInput): Promise<Snapshot>;
  stop(): void;
}

export function start_strategy_runner(): StrategyRunner {
  const runner = start_worker_runner<StrategyRequest, StrategyReply>(
    () => new Worker(new URL("./strategy.worker.ts", import.meta.url), { type: "module" }),
    () => {
      const index = new_strategy_index();
      return (request) => answer_request(index, request);
    },
  );
  return {
    add: (rows) => runner.send({ type: "rows", rows }),
    signature: async (projectId) => {
      const reply = await runner.ask({ type: "signature", projectId });
      return reply.type === "signature" ? { signature: reply.signature, count: reply.count } : { signature: "", count: 0 };
    },
    build: async (input) => {
      const reply = await runner.ask({ type: "build", input });
      if (reply.type !== "snapshot") throw new Error("The strategy could not be built");
      return reply.snapshot;
    },
    stop: runner.stop,
  };
}
