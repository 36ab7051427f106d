// Core handlers for tests that answer a project's stored crawls the way the
// core does: the crawl list (`list_crawl_views`), whole
// rows (`load_crawl`) and chosen fields of a run of rows
// (`load_crawl_fields`), one crawl's issue groups
// (`load_crawl_issue_groups`) and the summary of them the dashboard reads
// (`summarize_crawl_findings`), all from the listed crawls and their rows.
import type { CommandHandler } from "../api/transport/bridge";
import type { CrawlFindingsSummary } from "../records";
import { compare_findings, health_verdict, priority_order, severity, site_health_score, urls_with_findings, type CrawlLike } from "../views/overview/health";

type Listed = Record<string, unknown> & { id: number };

// A crawl's summary as the core works it out, by the page's rules over the
// whole groups (the core is held to the same rules on a shared table).
export function crawl_findings_summary(crawl: CrawlLike, previous: CrawlLike | null): CrawlFindingsSummary {
  const score = site_health_score(crawl);
  const groups = crawl.issueGroups.map((group) => ({ ...group, count: group.count ?? group.urls.length }));
  const critical = priority_order(groups).filter((group) => severity(group) === "critical");
  return {
    issueGroups: groups.map(({ urls, ...group }) => ({ ...group, firstUrls: urls.slice(0, 3) })) as unknown as CrawlFindingsSummary["issueGroups"],
    score,
    critical: health_verdict(crawl, 100) === "Action required",
    affectedUrls: urls_with_findings(crawl).size,
    criticalUrls: new Set(critical.flatMap((group) => group.urls)).size,
    change: previous ? compare_findings(crawl, previous) : null,
  };
}

export function stored_crawls(list: () => Listed[], rows_of: (crawlId: number) => unknown[]): Record<string, CommandHandler> {
  const rows = (args: unknown) => rows_of(Number((args as { crawlId: number }).crawlId)) as Record<string, unknown>[];
  return {
    list_crawl_views: () => list(),
    load_crawl: (args) => rows(args),
    load_crawl_issue_groups: (args) => list().find((c) => c.id === Number((args as { crawlId: number }).crawlId))?.issueGroups ?? [],
    summarize_crawl_findings: (args) => {
      const { crawlId, previousCrawlId } = args as { crawlId: number; previousCrawlId: number | null };
      const crawl = (id: number) => {
        const found = list().find((c) => c.id === Number(id));
        if (!found) throw new Error(`Crawl ${id} does not exist`);
        return found as unknown as CrawlLike;
      };
      return crawl_findings_summary(crawl(crawlId), previousCrawlId === null || previousCrawlId === undefined ? null : crawl(previousCrawlId));
    },
    load_crawl_fields: (args) => {
      const { fields, offset, limit } = args as { fields: string[]; offset: number; limit: number };
      const all = rows(args);
      const run = all.slice(offset, offset + Math.min(Math.max(limit, 1), 10_000));
      return { fields, rows: run.map((row) => fields.map((f) => row[f] ?? null)), total: all.length };
    },
  };
}
