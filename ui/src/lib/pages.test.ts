// @vitest-environment node
import { describe, expect, it } from "vitest";
import { Cancelled, read_pages, type ListPage } from "./pages";

// A list of `length` numbers read through `read`, with each read recorded;
// `length` may change between reads, and a position in `unreadable` is left
// out of its page.
function list_of(length: number, unreadable: number[] = []) {
  const state = { length, reads: [] as [number, number][] };
  const read = async (offset: number, limit: number): Promise<ListPage<number>> => {
    state.reads.push([offset, limit]);
    const rows: number[] = [];
    for (let i = offset; i < Math.min(offset + limit, state.length); i++) if (!unreadable.includes(i)) rows.push(i);
    return { rows, total: state.length };
  };
  return { state, read };
}

describe("read_pages", () => {
  it("hands on every entry in order, a page at a time, asking for the next page while one is handled", async () => {
    const { state, read } = list_of(7, [4]);
    const pages: number[][] = [];
    const progress: [number, number][] = [];
    const readsWhenHanded: number[] = [];
    const handed = await read_pages(
      read,
      (rows) => {
        pages.push(rows);
        readsWhenHanded.push(state.reads.length);
      },
      { pageSize: 3, onProgress: (done, total) => progress.push([done, total]) },
    );
    // A short page (an unreadable entry) does not shift the next one.
    expect(pages).toEqual([[0, 1, 2], [3, 5], [6]]);
    expect(handed).toBe(6);
    expect(state.reads).toEqual([
      [0, 3],
      [3, 3],
      [6, 3],
    ]);
    expect(readsWhenHanded).toEqual([2, 3, 3]);
    expect(progress).toEqual([
      [3, 7],
      [6, 7],
      [7, 7],
    ]);
  });

  it("reads as many entries as the first page counted, and stops early when the list shrinks", async () => {
    const growing = list_of(4);
    const seen: number[] = [];
    await read_pages(growing.read, (rows) => void (seen.push(...rows), (growing.state.length += 10)), { pageSize: 2 });
    expect(seen).toEqual([0, 1, 2, 3]);

    const shrinking = list_of(10);
    const kept: number[] = [];
    const shrink = (offset: number, limit: number) => shrinking.read(offset, limit).finally(() => (shrinking.state.length = 3));
    await read_pages(shrink, (rows) => void kept.push(...rows), { pageSize: 2 });
    expect(kept).toEqual([0, 1, 2]);
    expect(shrinking.state.reads.length).toBe(2);

    const empty = list_of(0);
    expect(await read_pages(empty.read, () => {}, { pageSize: 5 })).toBe(0);
    expect(empty.state.reads).toEqual([[0, 5]]);
  });

  it("gives the main thread back between pages", async () => {
    const { read } = list_of(6);
    const events: string[] = [];
    await read_pages(
      read,
      (rows) => {
        events.push(`page ${rows[0]}`);
        setTimeout(() => events.push(`timer after ${rows[0]}`), 0);
      },
      { pageSize: 2 },
    );
    expect(events).toEqual(["page 0", "timer after 0", "page 2", "timer after 2", "page 4", "timer after 4"]);
  });

  it("stops between pages once aborted, and passes a read's failure on", async () => {
    const { state, read } = list_of(100);
    const controller = new AbortController();
    const seen: number[] = [];
    const reading = read_pages(read, (rows) => void (seen.push(...rows), rows[0] === 10 && controller.abort()), {
      pageSize: 10,
      signal: controller.signal,
    });
    await expect(reading).rejects.toBeInstanceOf(Cancelled);
    expect(seen).toHaveLength(20);
    expect(state.reads.length).toBeLessThanOrEqual(3); // at most the page asked for in advance

    const failing = async (offset: number): Promise<ListPage<number>> => {
      if (offset > 0) throw new Error("database is locked");
      return { rows: [0], total: 5 };
    };
    await expect(read_pages(failing, () => {}, { pageSize: 1 })).rejects.toThrow("database is locked");
  });
});
