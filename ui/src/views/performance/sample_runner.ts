// The test sample chosen off the page's thread (lib/worker_runner.ts): the
// worker keeps the latest crawl's sample fields as runs of them arrive and
// answers which URLs a test run audits, so that parsing and hashing 100,000
// addresses never holds up the page.
import { start_worker_runner } from "../../lib/worker_runner";
import { test_urls, type SampleInput, type SampleRow } from "./sample";

export type SampleQuestion = Omit<SampleInput, "crawl">;
export type SampleRequest = { type: "rows"; rows: SampleRow[] } | { type: "clear" } | { type: "urls"; question: SampleQuestion };
export type SampleReply = { type: "urls"; urls: string[] };

// The answers over one crawl's rows, handed in a run at a time.
export function sample_answerer(): (request: SampleRequest) => SampleReply | null {
  let crawl: SampleRow[] = [];
  return (request) => {
    if (request.type === "rows") {
      for (const row of request.rows) crawl.push(row);
      return null;
    }
    if (request.type === "clear") {
      crawl = [];
      return null;
    }
    return { type: "urls", urls: test_urls({ ...request.question, crawl }) };
  };
}

export interface SampleRunner {
  add(rows: SampleRow[]): void;
  clear(): void;
  urls(question: SampleQuestion): Promise<string[]>;
  stop(): void;
}

export function start_sample_runner(): SampleRunner {
  const runner = start_worker_runner<SampleRequest, SampleReply>(
    () => new Worker(new URL("./sample.worker.ts", import.meta.url), { type: "module" }),
    sample_answerer,
  );
  return {
    add: (rows) => runner.send({ type: "rows", rows }),
    clear: () => runner.send({ type: "clear" }),
    urls: async (question) => (await runner.ask({ type: "urls", question })).urls,
    stop: runner.stop,
  };
}
