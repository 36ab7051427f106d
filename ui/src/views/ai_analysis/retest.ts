// The live retest of an issue group: its URLs are fetched again one by one
// until the first URL where the issue is still detected. The fetch itself is
// handed in, so the loop is the same under test and in the view.
import { local_check, type IssueGroup, type RowLike } from "./issue_engine";

export const RETEST_TIMEOUT_MS = 22_000;
export const RETEST_TIMEOUT_MESSAGE = "Fresh URL check timed out after 22 seconds";

export type RetestStatus = "Fixed" | "Still detected" | "Check failed";

export interface RetestResult {
  url: string;
  status: RetestStatus;
  httpStatus: number | null;
  evidence: string;
}

// Whether the fresh row still shows the group's issue: for a group with class
// and type, its issue list of the class holds the type; for a local check,
// the check's rule fails the row. Other groups cannot be told from a row.
export function still_detected(g: Pick<IssueGroup, "id" | "issueClass" | "issueType">, row: RowLike): boolean {
  if (g.issueClass && g.issueType) return (row.issues?.[g.issueClass] ?? []).includes(g.issueType);
  const c = local_check(g.id);
  return c ? c.fails(row) : false;
}

export function evidence_text(g: Pick<IssueGroup, "issueClass" | "issueType" | "title">, detected: boolean): string {
  return detected
    ? `${g.issueClass || "SEO"}: ${g.issueType || g.title} is present in fresh crawl evidence.`
    : "The issue was not found in fresh crawl evidence.";
}

// Rejects after `ms` unless the promise settles first.
export function with_timeout<T>(promise: Promise<T>, ms = RETEST_TIMEOUT_MS, message = RETEST_TIMEOUT_MESSAGE): Promise<T> {
  let timer: ReturnType<typeof setTimeout>;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

export interface RetestCallbacks<R extends RowLike> {
  fetch: (url: string) => Promise<R>;
  onResult: (result: RetestResult, fresh: R | null) => void;
  timeoutMs?: number;
}

// Checks the URLs in order; returns true when it stopped at a URL where the
// issue is still detected ("not fixed globally").
export async function run_retest<R extends RowLike>(g: IssueGroup, cb: RetestCallbacks<R>): Promise<boolean> {
  for (const url of g.urls) {
    let result: RetestResult;
    let fresh: R | null = null;
    try {
      fresh = await with_timeout(cb.fetch(url), cb.timeoutMs ?? RETEST_TIMEOUT_MS);
      const detected = still_detected(g, fresh);
      result = { url, status: detected ? "Still detected" : "Fixed", httpStatus: fresh.status ?? null, evidence: evidence_text(g, detected) };
    } catch (error) {
      result = { url, status: "Check failed", httpStatus: null, evidence: error instanceof Error ? error.message : String(error) };
    }
    cb.onResult(result, fresh);
    if (result.status === "Still detected") return true;
  }
  return false;
}
