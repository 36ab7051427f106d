// The page's one loop over a long list read a page at a time (a crawl's
// rows): each page is handed on as it arrives, the next one is already asked
// for meanwhile, and the loop gives the page's main thread back between
// pages so no single task grows with the list. An AbortSignal ends the loop
// between pages with a `Cancelled` error.
import { plural } from "./text";

export interface ListPage<T> {
  rows: T[];
  total: number; // every entry of the list, not only this page's
}

// One page of `limit` entries from `offset`.
export type PageRead<T> = (offset: number, limit: number) => Promise<ListPage<T>>;

export interface ReadPagesOptions {
  // Entries asked per page. The reader must answer this many while the list
  // has them (a page may come back shorter only where entries cannot be
  // read); the next page starts `pageSize` further on either way.
  pageSize: number;
  signal?: AbortSignal;
  // After each page: the entries passed so far and the list's length.
  onProgress?: (done: number, total: number) => void;
}

export class Cancelled extends Error {
  constructor() {
    super("Cancelled");
    this.name = "Cancelled";
  }
}

export const is_cancelled = (error: unknown): boolean => error instanceof Cancelled;

function check(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw new Cancelled();
}

// Resolves in a later task, so that input, drawing and other answers run
// first (a resolved promise alone would keep the same task going).
export function yield_to_page(): Promise<void> {
  const scheduler = (globalThis as { scheduler?: { yield?: () => Promise<void> } }).scheduler;
  if (typeof scheduler?.yield === "function") return scheduler.yield();
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// Reads the list from its start and hands every page to `each`, in order.
// The list's length is taken from the first page: entries added while the
// loop runs are not read (a list that shrinks ends the loop early). Answers
// the number of entries handed on.
export async function read_pages<T>(read: PageRead<T>, each: (rows: T[]) => void | Promise<void>, options: ReadPagesOptions): Promise<number> {
  const { pageSize, signal, onProgress } = options;
  if (!(pageSize >= 1)) throw new Error("The page size must be at least 1");
  check(signal);
  let offset = 0;
  let handed = 0;
  let pending: Promise<ListPage<T>> | null = read(0, pageSize);
  let end = Infinity;
  while (pending) {
    const page: ListPage<T> = await pending;
    check(signal);
    end = Math.min(end, page.total);
    offset += pageSize;
    // The next page travels while this one is handled.
    pending = offset < end ? read(offset, pageSize) : null;
    pending?.catch(() => {}); // a failure is thrown where it is awaited
    // Handled in a task of its own, not in the one that parsed the answer.
    await yield_to_page();
    check(signal);
    await each(page.rows);
    handed += page.rows.length;
    onProgress?.(Math.min(offset, end), end);
    await yield_to_page();
    check(signal);
  }
  return handed;
}

// How far a read has come: rows handed on, of the list's rows.
export interface ReadProgress {
  done: number;
  total: number;
}

// "12,000 of 100,000 rows".
export const progress_text = (progress: ReadProgress) =>
  `${progress.done.toLocaleString("en-US")} of ${progress.total.toLocaleString("en-US")} ${plural(progress.total, "row")}`;
