// The strategy's work off the page's thread: a worker keeps the index of
// the crawl's rows as runs of them arrive (only the page's thread can read
// them from the core) and builds snapshots from it, so that neither the rows
// nor the pairing of 100,000 pages hold up the page. Where no worker can be
// started (the tests' document) the same work runs in the page's thread.
import {
  add_rows,
  build_snapshot_of,
  index_signature,
  new_strategy_index,
  type IndexBuildInput,
  type Snapshot,
  type StrategyIndex,
  type StrategyRow,
} from "./strategy";

export type StrategyRequest = { type: "rows"; rows: StrategyRow[] } | { type: "signature"; projectId: string } | { type: "build"; input: IndexBuildInput };
export type StrategyReply =
  { type: "signature"; signature: string; count: number } | { type: "snapshot"; snapshot: Snapshot } | { type: "failed"; message: string };

// One request against the index: rows add to it and answer nothing.
export function answer_request(index: StrategyIndex, request: StrategyRequest): StrategyReply | null {
  try {
    if (request.type === "rows") {
      add_rows(index, request.rows);
      return null;
    }
    if (request.type === "signature") return { type: "signature", signature: index_signature(request.projectId, index), count: index.count };
    return { type: "snapshot", snapshot: build_snapshot_of(index, request.input) };
  } catch (error) {
    return { type: "failed", message: error instanceof Error ? error.message : String(error) };
  }
}

export interface StrategyRunner {
  add(rows: StrategyRow[]): void;
  signature(projectId: string): Promise<{ signature: string; count: number }>;
  build(input: IndexBuildInput): Promise<Snapshot>;
  stop(): void;
}

type Waiter = { resolve: (reply: StrategyReply) => void; reject: (error: Error) => void };

function runner_over(
  send: (request: StrategyRequest) => void,
  stop: () => void,
): { runner: StrategyRunner; receive: (reply: StrategyReply) => void; fail: (error: Error) => void } {
  // Replies come in the order of the requests that have one.
  const waiting: Waiter[] = [];
  const ask = (request: StrategyRequest) =>
    new Promise<StrategyReply>((resolve, reject) => {
      waiting.push({ resolve, reject });
      send(request);
    }).then((reply) => {
      if (reply.type === "failed") throw new Error(reply.message);
      return reply;
    });
  const fail = (error: Error) => waiting.splice(0).forEach((w) => w.reject(error));
  const runner: StrategyRunner = {
    add: (rows) => send({ type: "rows", rows }),
    signature: async (projectId) => {
      const reply = await ask({ type: "signature", projectId });
      return reply.type === "signature" ? { signature: reply.signature, count: reply.count } : { signature: "", count: 0 };
    },
    build: async (input) => {
      const reply = await ask({ type: "build", input });
      if (reply.type !== "snapshot") throw new Error("The strategy could not be built");
      return reply.snapshot;
    },
    stop: () => {
      stop();
      fail(new Error("Stopped"));
    },
  };
  return { runner, receive: (reply) => waiting.shift()?.resolve(reply), fail };
}

function local_runner(): StrategyRunner {
  const index = new_strategy_index();
  const { runner, receive } = runner_over(
    (request) => {
      const reply = answer_request(index, request);
      if (reply) receive(reply);
    },
    () => undefined,
  );
  return runner;
}

function worker_runner(): StrategyRunner {
  const worker = new Worker(new URL("./strategy.worker.ts", import.meta.url), { type: "module" });
  const { runner, receive, fail } = runner_over(
    (request) => worker.postMessage(request),
    () => worker.terminate(),
  );
  worker.onmessage = (event: MessageEvent<StrategyReply>) => receive(event.data);
  worker.onerror = (event) => fail(new Error(event.message || "The strategy worker failed"));
  return runner;
}

export const start_strategy_runner = (): StrategyRunner => (typeof Worker === "function" ? worker_runner() : local_runner());
