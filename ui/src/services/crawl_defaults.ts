// The crawls a user starts without configuring them (onboarding's, the
// complete analysis's, a scheduled one): their options are the account's
// crawl settings and the project's extraction schemas, made into options the
// way the Site Crawl view makes them from its untouched form, so every crawl
// of a site reaches the same pages at the same depths.
import { start_crawl_job } from "../api/crawl_jobs";
import { list_extraction_schemas } from "../api/extraction_schemas";
import { load_settings } from "../api/settings";
import { build_crawl_options, form_from_settings } from "../analysis/crawl_form";
import type { CrawlOptions } from "../records";

export type RenderMode = "static" | "javascript";

// Settings or schemas that cannot be read give the form's first values and
// no schema.
export async function default_crawl_options(projectId: string, renderMode: RenderMode = "static"): Promise<CrawlOptions> {
  const [settings, schemas] = await Promise.all([
    load_settings({ silent: true }).catch(() => null),
    list_extraction_schemas(projectId, { silent: true }).catch(() => []),
  ]);
  return build_crawl_options(form_from_settings(settings), renderMode, Array.isArray(schemas) ? schemas : []);
}

// Starts the project's crawl job with those options; answers the job id.
export async function start_default_crawl(projectId: string, startUrl: string, limit: number, renderMode: RenderMode = "static"): Promise<string> {
  return start_crawl_job(projectId, { startUrl, limit, options: await default_crawl_options(projectId, renderMode) });
}
