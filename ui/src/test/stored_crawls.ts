// Core handlers for tests that answer a project's stored crawls the way the
// core does: the crawl list (`list_crawl_views`), whole
// rows (`load_crawl`) and chosen fields of a run of rows
// (`load_crawl_fields`) and one crawl's issue groups
// (`load_crawl_issue_groups`), all from the listed crawls and their rows.
import type { CommandHandler } from "../bridge";

type Listed = Record<string, unknown> & { id: number };

export function stored_crawls(list: () => Listed[], rows_of: (crawlId: number) => unknown[]): Record<string, CommandHandler> {
  const rows = (args: unknown) => rows_of(Number((args as { crawlId: number }).crawlId)) as Record<string, unknown>[];
  return {
    list_crawl_views: () => list(),
    load_crawl: (args) => rows(args),
    load_crawl_issue_groups: (args) => list().find((c) => c.id === Number((args as { crawlId: number }).crawlId))?.issueGroups ?? [],
    load_crawl_fields: (args) => {
      const { fields, offset, limit } = args as { fields: string[]; offset: number; limit: number };
      const all = rows(args);
      const run = all.slice(offset, offset + Math.min(Math.max(limit, 1), 10_000));
      return { fields, rows: run.map((row) => fields.map((f) => row[f] ?? null)), total: all.length };
    },
  };
}
