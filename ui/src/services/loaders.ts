// The cached loaders the views share: the selected project, projects by id,
// crawl lists filtered to the project's site, the chosen fields of the newest
// crawl's rows (read a run at a time, never cached), recommendations and a
// site's crawler access.
import { inspect_indexer_access } from "../api/crawl_tools";
import { list_crawl_views, list_recommendations } from "../api/crawls";
import { list_projects, load_selected_project as load_stored_selection, type Project } from "../api/projects";
import type { CrawlViewSummary, IndexerAccess, StoredRecommendation } from "../records";
import { read_crawl_fields, type FieldReadOptions, type FieldRow, type RowField } from "./crawl_fields";
import { cached_remote_result, cached_result } from "../api/transport/cache";
import { same_host } from "./same_host";

export type { Project };

const INDEXER_ACCESS_LIFETIME_MS = 5 * 60_000;

export function load_projects(force = false): Promise<Project[]> {
  return cached_remote_result("projects", () => list_projects(), undefined, force);
}

export async function load_project(projectId: string): Promise<Project | null> {
  if (!projectId) return null;
  const projects = await load_projects();
  return projects.find((p) => String(p.id) === projectId) ?? null;
}

// The stored selection, kept only while the gateway still lists that project.
export function load_selected_project(force = false): Promise<string> {
  return cached_result(
    "local:selected-project",
    async () => {
      const stored = await load_stored_selection();
      const id = stored == null ? "" : String(stored);
      if (!id) return "";
      return (await load_project(id)) ? id : "";
    },
    Infinity,
    force,
  );
}

async function same_site_only<T extends { startUrl: string }>(projectId: string, list: () => Promise<T[]>): Promise<T[]> {
  const project = await load_project(projectId);
  if (!project) return [];
  const entries = await list();
  return entries.filter((entry) => same_host(entry.startUrl, project.domain));
}

export function load_crawl_views(projectId: string, force = false): Promise<CrawlViewSummary[]> {
  return cached_result(`local:crawl-views:${projectId}`, () => same_site_only(projectId, () => list_crawl_views(projectId)), Infinity, force);
}

// The project's newest crawl of its own site (from the short crawl views,
// never the issue lists), or null without one.
export async function newest_crawl_view(projectId: string, force = false): Promise<CrawlViewSummary | null> {
  const [newest] = await load_crawl_views(projectId, force);
  return newest ?? null;
}

// The chosen fields of every row of the project's newest crawl of its own
// site, read a run at a time; none without one.
export async function load_latest_crawl_rows<K extends RowField>(
  projectId: string,
  fields: readonly K[],
  options: FieldReadOptions = {},
): Promise<FieldRow<K>[]> {
  const newest = await newest_crawl_view(projectId);
  return newest ? read_crawl_fields(newest.id, fields, options) : [];
}

// The type argument names the core's record for a caller that spells it out;
// the answer is the core's typed list either way. Their URL lists are left
// out (`urls` is empty): the dashboard shows counts, and a large crawl's
// lists run to megabytes.
export function load_recommendations<T extends StoredRecommendation = StoredRecommendation>(projectId: string, force = false): Promise<T[]> {
  return cached_result(`local:recommendations:${projectId}`, () => list_recommendations(projectId, 0), Infinity, force) as Promise<T[]>;
}

export function load_indexer_access(startUrl: string, force = false): Promise<IndexerAccess> {
  return cached_result(`local:indexer-access:${startUrl}`, () => inspect_indexer_access(startUrl), INDEXER_ACCESS_LIFETIME_MS, force);
}
