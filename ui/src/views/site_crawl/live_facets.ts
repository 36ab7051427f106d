// The counts of a running crawl, kept from its live rows as they arrive: the
// headline figures (2xx responses, redirects, URLs with issues) and the tab
// and issue counts, counted the way the core counts a stored crawl's facets.
// Plain functions; a tally is replaced, never changed in place.
import type { CrawlRow, CrawlViewFacets } from "../../records";

export interface LiveFacets {
  jobId: string;
  rows: number; // live rows counted so far, from the first
  facets: CrawlViewFacets;
}

// The rows a poll read after the first `offset` live rows of job `jobId`.
export interface LiveRowsRead {
  jobId: string;
  offset: number;
  rows: CrawlRow[];
}

const no_facets = (): CrawlViewFacets => ({ tabCounts: {}, tabIssueCounts: {}, issueSummaries: {}, successCount: 0, redirectCount: 0, issueCount: 0 });

// Where the next read starts: after the rows counted for this job, else at
// the first row.
export const live_offset = (kept: LiveFacets | null, jobId: string): number => (kept && kept.jobId === jobId ? kept.rows : 0);

// The tally with `read` counted in; the kept one when `read` does not follow
// on from it (an answer that left before a newer one arrived).
export function add_live_rows(kept: LiveFacets | null, read: LiveRowsRead): LiveFacets | null {
  if (read.offset !== live_offset(kept, read.jobId)) return kept;
  const base = kept && kept.jobId === read.jobId ? kept.facets : no_facets();
  const facets: CrawlViewFacets = {
    tabCounts: { ...base.tabCounts },
    tabIssueCounts: { ...base.tabIssueCounts },
    issueSummaries: {},
    successCount: base.successCount,
    redirectCount: base.redirectCount,
    issueCount: base.issueCount,
  };
  const labels = new Map<string, Map<string, number>>();
  for (const [category, list] of Object.entries(base.issueSummaries)) labels.set(category, new Map(list.map((i) => [i.label, i.count])));
  for (const row of read.rows) {
    if (row.status >= 200 && row.status <= 299) facets.successCount++;
    else if (row.status >= 300 && row.status <= 399) facets.redirectCount++;
    for (const tab of row.tabs ?? []) facets.tabCounts[tab] = (facets.tabCounts[tab] ?? 0) + 1;
    let hasIssue = false;
    for (const [category, list] of Object.entries(row.issues ?? {})) {
      if (!list.length) continue;
      hasIssue = true;
      facets.tabIssueCounts[category] = (facets.tabIssueCounts[category] ?? 0) + 1;
      const counts = labels.get(category) ?? new Map<string, number>();
      labels.set(category, counts);
      for (const label of list) counts.set(label, (counts.get(label) ?? 0) + 1);
    }
    if (hasIssue) facets.issueCount++;
  }
  for (const [category, counts] of labels) {
    facets.issueSummaries[category] = [...counts]
      .map(([label, count]) => ({ label, count }))
      .sort((a, b) => b.count - a.count || (a.label < b.label ? -1 : a.label > b.label ? 1 : 0));
  }
  return { jobId: read.jobId, rows: read.offset + read.rows.length, facets };
}
