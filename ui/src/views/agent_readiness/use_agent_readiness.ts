// The Agent Readiness view's state: the project, its stored audit and the
// latest crawl's pages its drafts list; the live audit, which stores its
// checks and sends the class's findings.
import { useCallback, useMemo, useState } from "react";
import { project_findings_sender } from "../../api/analysis";
import { inspect_url_html } from "../../api/crawl_tools";
import { useAsync, useCrawlRead, useMounted } from "../../hooks";
import { error_text } from "../../lib/errors";
import { is_cancelled } from "../../lib/pages";
import { stream_crawl_fields, when_cancelled, type FieldReadOptions } from "../../services/crawl_fields";
import { load_project, newest_crawl_view } from "../../services/loaders";
import {
  AGENT_FILES,
  audit_url,
  build_check,
  build_drafts,
  DRAFT_FIELDS,
  DRAFT_ROWS,
  is_listed,
  type DraftRow,
  read_stored_audit,
  readiness_findings,
  store_audit,
  type AgentCheck,
} from "./agent_readiness";

// The pages the drafts list, the first DRAFT_ROWS in crawl order: the read
// of the newest crawl stops once it has them.
async function load_listed_rows(projectId: string, options: FieldReadOptions): Promise<DraftRow[]> {
  const newest = await newest_crawl_view(projectId);
  if (!newest) return [];
  const listed: DraftRow[] = [];
  const enough = new AbortController();
  const outer = options.signal;
  const follow = () => enough.abort();
  if (outer?.aborted) enough.abort();
  else outer?.addEventListener("abort", follow, { once: true });
  try {
    await stream_crawl_fields(
      newest.id,
      DRAFT_FIELDS,
      (run) => {
        for (const row of run) if (listed.length < DRAFT_ROWS && is_listed(row)) listed.push(row);
        if (listed.length === DRAFT_ROWS) enough.abort();
      },
      { ...options, signal: enough.signal },
    );
  } catch (error) {
    if (!is_cancelled(error) || outer?.aborted || listed.length < DRAFT_ROWS) throw error;
  } finally {
    outer?.removeEventListener("abort", follow);
  }
  return listed;
}

const text = (value: unknown) => (typeof value === "string" ? value : value == null ? "" : String(value));

export function useAgentReadiness(projectId: string) {
  const live = useMounted();
  const [checks, setChecks] = useState<AgentCheck[] | null>(null);
  const [auditing, setAuditing] = useState(false);
  const [error, setError] = useState("");
  // A stopped read leaves no drafts (a part of the crawl would list the site
  // wrongly); the live audit stays usable.
  const read = useCrawlRead();

  const opened = useAsync(
    async (signal) => {
      const project = await load_project(projectId);
      const rows = project ? await read.run((options) => load_listed_rows(projectId, options), signal).catch(when_cancelled([])) : [];
      return { project, rows };
    },
    [projectId],
    { onData: () => setChecks(read_stored_audit(localStorage, projectId)?.checks ?? null) },
  );
  const project = opened.data?.project ?? null;
  const rows = useMemo(() => opened.data?.rows ?? [], [opened.data]);
  const domain = text(project?.domain);

  const drafts = useMemo(
    () =>
      project && rows.length ? build_drafts({ name: text(project.name), domain, language: text(project.language), market: text(project.market) }, rows) : null,
    [project, rows, domain],
  );

  const audit = useCallback(async () => {
    if (!project || auditing) return;
    setAuditing(true);
    setError("");
    try {
      const found: AgentCheck[] = [];
      for (const path of AGENT_FILES) {
        let inspection = null;
        try {
          inspection = await inspect_url_html(audit_url(domain, path), false);
        } catch {
          inspection = null;
        }
        found.push(build_check(path, inspection));
      }
      store_audit(localStorage, projectId, found);
      if (live.current) setChecks(found);
      await project_findings_sender(projectId)(readiness_findings(found, domain));
    } catch (failure) {
      if (live.current) setError(error_text(failure));
    } finally {
      if (live.current) setAuditing(false);
    }
  }, [project, auditing, domain, projectId, live]);

  const loadError = opened.error !== undefined ? error_text(opened.error) : "";
  return { loading: opened.loading && !opened.data, read, project, checks, drafts, auditing, audit, error: error || loadError };
}
