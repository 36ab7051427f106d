// @vitest-environment node
import { describe, expect, it } from "vitest";
import { start_worker_runner } from "./worker_runner";

type Q = { type: "add"; n: number } | { type: "sum" } | { type: "bad" };
type R = { type: "sum"; sum: number };

// The tests' document has no workers: the runner answers in the page's thread.
const start = () =>
  start_worker_runner<Q, R>(
    () => {
      throw new Error("no worker here");
    },
    () => {
      let sum = 0;
      return (q) => {
        if (q.type === "add") sum += q.n;
        else if (q.type === "bad") throw new Error("Bad request");
        else return { type: "sum", sum };
        return null;
      };
    },
  );

describe("worker runner", () => {
  it("answers questions in order against its own state; a failure fails only its question; a stopped runner refuses", async () => {
    const a = start();
    const b = start();
    a.send({ type: "add", n: 2 });
    a.send({ type: "add", n: 3 });
    await expect(a.ask({ type: "sum" })).resolves.toEqual({ type: "sum", sum: 5 });
    await expect(b.ask({ type: "sum" })).resolves.toEqual({ type: "sum", sum: 0 });
    await expect(a.ask({ type: "bad" })).rejects.toThrow("Bad request");
    await expect(a.ask({ type: "sum" })).resolves.toEqual({ type: "sum", sum: 5 });
    a.stop();
    await expect(a.ask({ type: "sum" })).rejects.toThrow("Stopped");
  });
});
