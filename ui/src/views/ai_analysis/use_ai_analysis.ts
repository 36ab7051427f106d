// useAIAnalysis: the state of AI Analysis. The evidence is loaded once per
// project (the view is remounted for another one); while it holds a live
// crawl's rows the crawl is followed until it ends, and its stored crawl
// then replaces them. Ignore/restore, the live retest, exports and the
// hand-over to Site Crawl act on it.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { finalize_crawl_retest, load_crawl_issue_groups, retest_crawl_url, set_issue_ignored } from "../../api/crawls";
import { useAsync, useCrawlRead, usePoll } from "../../hooks";
import { error_text } from "../../lib/errors";
import { is_cancelled } from "../../lib/pages";
import type { CrawlRow } from "../../records";
import { write_export } from "../../services/export";
import { type ExportFormat } from "../../lib/export_files";
import { SESSION_KEYS } from "../../lib/keys";
import { load_crawl_views } from "../../services/loaders";
import { notify } from "../../lib/notices";
import type { RetestState } from "./components/Dialogs";
import { LIVE_POLL_MS, NO_EVIDENCE, follow_live, load_evidence, load_newest, type Evidence } from "./evidence";
import { backlog_export, group_export } from "./exports";
import {
  DEFAULT_FILTERS,
  category_counts,
  category_from,
  derive_groups,
  figures as compute_figures,
  filter_groups,
  is_ignored,
  review_issue_label,
  type Filters,
  type IssueGroup,
} from "./issue_engine";
import { run_retest } from "./retest";

export function useAIAnalysis(projectId: string, open: (id: string) => void) {
  // Set once a followed crawl ended: its stored crawl is read afresh.
  const fresh = useRef(false);
  // How far the newest crawl's rows have been read while the evidence
  // loads, and its Cancel: a stopped loading keeps the evidence on show
  // before it (none on opening: the view is then empty).
  const read = useCrawlRead();
  // A read that fails (the newest crawl damaged in the database file) keeps
  // the evidence on show before it and says why.
  const loaded = useAsync(
    (signal) => (projectId ? read.run((options) => load_evidence(projectId, fresh.current, options), signal) : Promise.resolve(NO_EVIDENCE)),
    [projectId],
  );
  const evidence = loaded.data ?? NO_EVIDENCE;
  const error = loaded.error === undefined || is_cancelled(loaded.error) ? "" : error_text(loaded.error);
  const { set: setLoaded, reload } = loaded;
  const setEvidence = useCallback((change: (e: Evidence) => Evidence) => setLoaded((e) => change(e ?? NO_EVIDENCE)), [setLoaded]);
  // Ignore/restore of groups derived here (no stored group to carry the status).
  const [overrides, setOverrides] = useState<Record<string, string>>({});
  const [filters, setFilters] = useState<Filters>(() => {
    const category = category_from(sessionStorage.getItem(SESSION_KEYS.analysisCategory));
    sessionStorage.removeItem(SESSION_KEYS.analysisCategory);
    return { ...DEFAULT_FILTERS, category };
  });
  const scrollFlag = useRef(sessionStorage.getItem(SESSION_KEYS.analysisScroll) === "1");
  const tabs = useRef<HTMLDivElement>(null);
  const [retest, setRetest] = useState<RetestState | null>(null);
  const [fixGroup, setFixGroup] = useState<IssueGroup | null>(null);

  // After loading, the dashboard's scroll request brings the tabs into view.
  useEffect(() => {
    if (loaded.loading || !scrollFlag.current) return;
    scrollFlag.current = false;
    sessionStorage.removeItem(SESSION_KEYS.analysisScroll);
    tabs.current?.scrollIntoView?.({ block: "start" });
  }, [loaded.loading]);

  // A live crawl is followed: its newest rows and state, and once it ended
  // its stored crawl (read afresh).
  usePoll(
    (stale) => follow_live(projectId, stale),
    (answer) => {
      if (!answer.live) {
        fresh.current = true;
        void reload(true);
      } else if (answer.rows.length) setEvidence((e) => (e.live ? { ...e, rows: answer.rows, live: answer.live } : e));
      else setEvidence((e) => (e.live ? { ...e, live: answer.live } : e));
    },
    { enabled: Boolean(projectId && evidence.live), intervalMs: LIVE_POLL_MS, immediate: false, done: (answer) => !answer.live },
    [projectId],
  );

  const groups = useMemo(() => {
    const derived = derive_groups(evidence.rows, evidence.baseline, evidence.stored);
    return evidence.stored.length ? derived : derived.map((g) => (overrides[g.id] ? { ...g, status: overrides[g.id] } : g));
  }, [evidence, overrides]);
  const figures = useMemo(() => compute_figures(groups, evidence.rows, evidence.baseline), [groups, evidence]);

  const refresh_stored = async () => {
    const crawls = await load_crawl_views(projectId, true);
    const newest = crawls[0];
    if (newest && evidence.crawlId) {
      const stored = await load_crawl_issue_groups(projectId, newest.id);
      setEvidence((e) => ({ ...e, stored: Array.isArray(stored) ? stored : [] }));
    }
  };

  const toggle_ignored = async (g: IssueGroup) => {
    const ignored = !is_ignored(g);
    try {
      await set_issue_ignored(projectId, g.id, ignored);
      if (evidence.stored.length) await refresh_stored();
      else setOverrides((o) => ({ ...o, [g.id]: ignored ? "ignored" : "active" }));
      notify(ignored ? "Issue ignored and removed from the dashboard." : "Issue restored to the active backlog.", "success");
    } catch (error) {
      notify(error_text(error), "error");
    }
  };

  const open_affected = (g: IssueGroup) => {
    sessionStorage.setItem(SESSION_KEYS.reviewTab, "Issue Pages");
    const label = review_issue_label(g);
    if (label) sessionStorage.setItem(SESSION_KEYS.reviewIssue, label);
    else sessionStorage.removeItem(SESSION_KEYS.reviewIssue);
    open("Site Crawl");
  };

  const export_group = async (g: IssueGroup, format: ExportFormat) => {
    try {
      const { file, name } = group_export(g, format);
      await write_export(projectId, name, file.content);
    } catch (error) {
      notify(error_text(error), "error");
    }
  };

  const export_all = async (format: ExportFormat) => {
    try {
      const { file, name } = backlog_export(groups, format, { ...figures, rows: evidence.rows.length });
      await write_export(projectId, name, file.content);
    } catch (error) {
      notify(error_text(error), "error");
    }
  };

  const recheck = async (group: IssueGroup) => {
    if (retest?.running) return;
    let target = group;
    let crawlId = evidence.crawlId;
    try {
      const crawls = await load_crawl_views(projectId, true);
      const newest = crawls[0];
      // A stored crawl newer than the evidence on show (live rows keep the
      // crawl they were compared with) replaces it.
      if (newest && newest.id !== evidence.newestId) {
        const { rows, stored } = await load_newest(projectId, newest);
        crawlId = newest.id;
        setEvidence((e) => ({ ...e, rows, crawlId: newest.id, stored, live: null, newestId: newest.id }));
        const found = stored.find((g) => g.id === group.id);
        if (!found) {
          notify("This issue is not present in the latest crawl.", "success");
          return;
        }
        target = found;
      }
    } catch (error) {
      notify(`Could not refresh the latest crawl before retest: ${error_text(error)}`, "error");
      return;
    }
    if (!crawlId) {
      notify("No stored crawl is available for retest.", "error");
      return;
    }
    setRetest({ group: target, results: [], checked: 0, total: target.urls.length, notFixed: false, running: true });
    const notFixed = await run_retest<CrawlRow>(target, {
      fetch: (url) => retest_crawl_url(projectId, crawlId, url),
      onResult: (result, fresh) => {
        setRetest((r) => (r ? { ...r, results: [...r.results, result], checked: r.checked + 1 } : r));
        if (fresh) setEvidence((e) => ({ ...e, rows: e.rows.map((row) => (row.url === fresh.url ? fresh : row)) }));
      },
    });
    setRetest((r) => (r ? { ...r, notFixed, running: false } : r));
    try {
      await finalize_crawl_retest(projectId, crawlId);
      const crawls = await load_crawl_views(projectId, true);
      const newest = crawls[0];
      if (newest) {
        const { rows, stored } = await load_newest(projectId, newest);
        setEvidence((e) => ({ ...e, rows, crawlId: newest.id, stored, newestId: newest.id }));
      }
    } catch (error) {
      notify(`Retest finished, but issue summaries could not be refreshed: ${error_text(error)}`, "error");
    }
  };

  return {
    loading: loaded.loading,
    error,
    read,
    evidence,
    groups,
    figures,
    filters,
    setFilters,
    counts: category_counts(groups, filters),
    shown: filter_groups(groups, filters),
    tabs,
    retest,
    setRetest,
    fixGroup,
    setFixGroup,
    toggle_ignored,
    open_affected,
    export_group,
    export_all,
    recheck,
  };
}
