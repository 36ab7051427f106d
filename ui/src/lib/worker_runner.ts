// Work off the page's thread: a worker holds a view's state (the rows of a
// crawl as runs of them arrive, an index over them) and answers the page's
// requests in the order they were sent, so that neither the rows nor the
// work over 100,000 of them hold up the page. Where no worker can be started
// (the tests' document) the same answers are given in the page's thread.
// A runner belongs to the one view that started it; `stop` ends its worker
// and fails the questions still waiting.

export type Failed = { type: "failed"; message: string };

// Answers one request against the worker's state; `null` for a request that
// has no answer (rows handed in, for example).
export type Answerer<Q, R> = (request: Q) => R | null;

// The answerer with every failure turned into a reply, so that the page's
// question fails instead of waiting forever.
export function guarded<Q, R>(answer: Answerer<Q, R>): Answerer<Q, R | Failed> {
  return (request) => {
    try {
      return answer(request);
    } catch (error) {
      return { type: "failed", message: error instanceof Error ? error.message : String(error) };
    }
  };
}

// In a worker's module: answers the page's messages with `answer`.
export function serve_requests<Q, R>(answer: Answerer<Q, R>): void {
  const respond = guarded(answer);
  self.onmessage = (event: MessageEvent<Q>) => {
    const reply = respond(event.data);
    if (reply) self.postMessage(reply);
  };
}

export interface WorkerRunner<Q, R> {
  // A request without an answer.
  send(request: Q): void;
  // A request with one: its answer, or the failure it met.
  ask(request: Q): Promise<R>;
  stop(): void;
}

type Waiter<R> = { resolve: (reply: R | Failed) => void; reject: (error: Error) => void };

function runner_over<Q, R>(post: (request: Q) => void, end: () => void) {
  // Answers come in the order of the requests that have one.
  const waiting: Waiter<R>[] = [];
  let stopped = false;
  const fail = (error: Error) => waiting.splice(0).forEach((w) => w.reject(error));
  const runner: WorkerRunner<Q, R> = {
    send: (request) => stopped || post(request),
    ask: (request) =>
      new Promise<R | Failed>((resolve, reject) => {
        if (stopped) return reject(new Error("Stopped"));
        waiting.push({ resolve, reject });
        post(request);
      }).then((reply) => {
        if ((reply as Failed).type === "failed") throw new Error((reply as Failed).message);
        return reply as R;
      }),
    stop: () => {
      stopped = true;
      end();
      fail(new Error("Stopped"));
    },
  };
  return { runner, receive: (reply: R | Failed) => waiting.shift()?.resolve(reply), fail };
}

// A runner over a new worker from `start` (a module worker whose script
// calls `serve_requests`), or, where the document has no workers, over
// `local` in the page's thread. `local` is called once, for the runner's
// own state.
export function start_worker_runner<Q, R>(start: () => Worker, local: () => Answerer<Q, R>): WorkerRunner<Q, R> {
  if (typeof Worker !== "function") {
    const respond = guarded(local());
    const { runner, receive } = runner_over<Q, R>(
      (request) => {
        const reply = respond(request);
        if (reply) receive(reply);
      },
      () => undefined,
    );
    return runner;
  }
  const worker = start();
  const { runner, receive, fail } = runner_over<Q, R>(
    (request) => worker.postMessage(request),
    () => worker.terminate(),
  );
  worker.onmessage = (event: MessageEvent<R | Failed>) => receive(event.data);
  worker.onerror = (event) => fail(new Error(event.message || "The worker failed"));
  return runner;
}
