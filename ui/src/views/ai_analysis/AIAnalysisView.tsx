// AI Analysis: the crawl evidence of the selected project as a prioritised
// backlog of issue groups, with filters, ignore and restore, fix examples,
// a live retest of a group's URLs, the hand-over to the affected pages in
// Site Crawl, and exports.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { EyeOff, LoaderCircle, Radar, RefreshCw, Undo2, Wrench, X } from "lucide-react";
import { get_crawl_job, get_live_crawl_rows } from "../../api/crawl_jobs";
import { finalize_crawl_retest, retest_crawl_url, set_issue_ignored } from "../../api/crawls";
import { useAsync } from "../../hooks";
import { error_text } from "../../lib/errors";
import { StatePanel } from "../../design/components";
import type { CrawlRow, CrawlSummary, StoredIssueGroup } from "../../records";
import { write_export, type ExportFormat } from "../../services/export";
import { SESSION_KEYS } from "../../services/keys";
import { load_crawl_rows, load_crawls } from "../../services/loaders";
import { notify } from "../../services/notices";
import type { ViewProps } from "../../shell/view_props";
import { DataTable, type Column } from "../../widgets/DataTable";
import { ExportMenu } from "../../widgets/ExportMenu";
import { PageHeader } from "../../widgets/PageHeader";
import { Select } from "../../widgets/Select";
import { severity } from "../../analysis/severity";
import { backlog_export, group_export } from "./exports";
import { FixDialog, RetestDialog, type RetestState } from "./dialogs";
import {
  AI_SOURCE,
  DEFAULT_FILTERS,
  category_counts,
  category_from,
  class_label,
  derive_groups,
  figures as compute_figures,
  filter_groups,
  is_ai,
  is_ignored,
  review_issue_label,
  source_options,
  summarize_detail,
  type Category,
  type Filters,
  type IssueGroup,
  type StatusFilter,
} from "./issue_engine";
import { run_retest } from "./retest";
import "./ai_analysis.css";

// A crawl as the shared crawl-list loader returns it.
type ListedCrawl = CrawlSummary & { [key: string]: unknown };

const CATEGORIES: Category[] = ["all", "critical", "warning", "opportunity"];
const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
const IMPACT_RANK = (impact: string) => (impact === "High" ? 3 : impact === "Medium" ? 2 : 1);

interface Evidence {
  rows: CrawlRow[];
  baseline: CrawlRow[];
  crawlId: number; // 0: live rows
  stored: StoredIssueGroup[];
  live: string | null; // the job state while live rows are analysed
  newestId: number; // the newest stored crawl when loaded (0: none)
}

const NO_EVIDENCE: Evidence = { rows: [], baseline: [], crawlId: 0, stored: [], live: null, newestId: 0 };

async function load_evidence(projectId: string): Promise<Evidence> {
  const [crawls, job] = await Promise.all([load_crawls<ListedCrawl>(projectId), get_crawl_job(projectId).catch(() => null)]);
  const [newest, second] = crawls;
  const newestRows = newest ? await load_crawl_rows<CrawlRow>(newest.id) : [];
  if (job && (job.state === "running" || job.state === "paused") && job.urlCount > 0) {
    const live = await get_live_crawl_rows(projectId).catch(() => [] as CrawlRow[]);
    if (live.length) return { rows: live, baseline: newestRows, crawlId: 0, stored: [], live: job.state, newestId: newest?.id ?? 0 };
  }
  if (!newest) return NO_EVIDENCE;
  const baseline = second ? await load_crawl_rows<CrawlRow>(second.id).catch(() => [] as CrawlRow[]) : [];
  return { rows: newestRows, baseline, crawlId: newest.id, stored: newest.issueGroups ?? [], live: null, newestId: newest.id };
}

export function AIAnalysisView({ open, projectId }: ViewProps) {
  // The view is remounted for another project: the evidence is loaded once.
  const loaded = useAsync(() => (projectId ? load_evidence(projectId).catch(() => NO_EVIDENCE) : Promise.resolve(NO_EVIDENCE)), [projectId]);
  const evidence = loaded.data ?? NO_EVIDENCE;
  const loading = loaded.loading;
  const { set: setLoaded } = loaded;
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
    if (loading || !scrollFlag.current) return;
    scrollFlag.current = false;
    sessionStorage.removeItem(SESSION_KEYS.analysisScroll);
    tabs.current?.scrollIntoView?.({ block: "start" });
  }, [loading]);

  const groups = useMemo(() => {
    const derived = derive_groups(evidence.rows, evidence.baseline, evidence.stored);
    return evidence.stored.length ? derived : derived.map((g) => (overrides[g.id] ? { ...g, status: overrides[g.id] } : g));
  }, [evidence, overrides]);
  const figures = useMemo(() => compute_figures(groups, evidence.rows, evidence.baseline), [groups, evidence]);
  const counts = category_counts(groups, filters);
  const shown = filter_groups(groups, filters);

  const refresh_stored = useCallback(async () => {
    const crawls = await load_crawls<ListedCrawl>(projectId, true);
    const newest = crawls[0];
    if (newest && evidence.crawlId) setEvidence((e) => ({ ...e, stored: newest.issueGroups ?? [] }));
  }, [projectId, evidence.crawlId, setEvidence]);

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
      const crawls = await load_crawls<ListedCrawl>(projectId, true);
      const newest = crawls[0];
      // A stored crawl newer than the evidence on show (live rows keep the
      // crawl they were compared with) replaces it.
      if (newest && newest.id !== evidence.newestId) {
        const rows = await load_crawl_rows<CrawlRow>(newest.id, true);
        crawlId = newest.id;
        setEvidence((e) => ({ ...e, rows, crawlId: newest.id, stored: newest.issueGroups ?? [], live: null, newestId: newest.id }));
        const found = (newest.issueGroups ?? []).find((g) => g.id === group.id);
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
      const crawls = await load_crawls<ListedCrawl>(projectId, true);
      const newest = crawls[0];
      if (newest) {
        const rows = await load_crawl_rows<CrawlRow>(newest.id, true);
        setEvidence((e) => ({ ...e, rows, crawlId: newest.id, stored: newest.issueGroups ?? [], newestId: newest.id }));
      }
    } catch (error) {
      notify(`Retest finished, but issue summaries could not be refreshed: ${error_text(error)}`, "error");
    }
  };

  const columns: Column<IssueGroup>[] = [
    {
      key: "title",
      label: "Issue",
      render: (g) => (
        <div className="aa-issue">
          <span className={`aa-sev ${severity({ impact: g.impact as "High", priority: g.priority })}`} aria-hidden="true" />
          <div className="aa-issue-text">
            <span className="aa-title">{g.title}</span>
            <span className="caption aa-summary">{summarize_detail(g.detail)}</span>
          </div>
        </div>
      ),
    },
    {
      key: "source",
      label: "Source",
      sortValue: (g) => class_label(g),
      render: (g) => (
        <span className="row aa-source">
          {is_ai(g) ? <span className="pill opportunity">AI</span> : null}
          <span>{class_label(g)}</span>
        </span>
      ),
    },
    { key: "count", label: "Affected", numeric: true },
    { key: "impact", label: "Value", sortValue: (g) => IMPACT_RANK(g.impact) },
    { key: "priority", label: "Priority", numeric: true },
    {
      key: "status",
      label: "Status",
      sortValue: (g) => (is_ignored(g) ? "Ignored" : g.lifecycle),
      render: (g) =>
        is_ignored(g) ? <span className="pill">Ignored</span> : <span className={g.lifecycle === "New" ? "pill warning" : "pill"}>{g.lifecycle}</span>,
    },
    {
      key: "actions",
      label: "Actions",
      sortable: false,
      render: (g) => (
        <div className="row aa-actions">
          <button type="button" className="btn ghost icon" aria-label="Fix instructions" title="Fix instructions" onClick={() => setFixGroup(g)}>
            <Wrench size={15} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="btn ghost icon"
            aria-label="Recheck"
            title="Recheck"
            disabled={Boolean(retest?.running)}
            onClick={() => void recheck(g)}
          >
            <RefreshCw size={15} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="btn ghost icon"
            aria-label={is_ignored(g) ? "Restore issue" : "Ignore issue"}
            title={is_ignored(g) ? "Restore issue" : "Ignore issue"}
            onClick={() => void toggle_ignored(g)}
          >
            {is_ignored(g) ? <Undo2 size={15} aria-hidden="true" /> : <EyeOff size={15} aria-hidden="true" />}
          </button>
          <ExportMenu label="Export issue" compact onExport={(f) => void export_group(g, f)} />
          <button type="button" className="btn secondary small" onClick={() => open_affected(g)}>
            Open affected pages
          </button>
        </div>
      ),
    },
  ];

  if (loading) {
    return (
      <div className="view" aria-busy="true">
        <StatePanel icon={<LoaderCircle size={22} className="spin" />} title="Opening AI Analysis">
          Loading verified crawl evidence…
        </StatePanel>
      </div>
    );
  }

  if (!projectId || !evidence.rows.length) {
    return (
      <div className="view">
        <PageHeader kicker="VERIFIED CRAWL INTELLIGENCE" title="AI Analysis" description="Prioritised issues from the project's crawl evidence." />
        <section className="card">
          <StatePanel
            icon={<Radar size={22} />}
            title="No crawl evidence"
            action={
              <button type="button" className="btn primary" onClick={() => open("Site Crawl")}>
                Start site crawl
              </button>
            }
          >
            Crawl the project's site; its issue groups are prioritised here.
          </StatePanel>
        </section>
      </div>
    );
  }

  const set = (change: Partial<Filters>) => setFilters((f) => ({ ...f, ...change }));
  const chips: { label: string; clear: () => void }[] = [];
  if (filters.category !== "all") chips.push({ label: `Category: ${capital(filters.category)}`, clear: () => set({ category: "all" }) });
  if (filters.source !== "all")
    chips.push({ label: `Source: ${filters.source === AI_SOURCE ? "AI detected" : filters.source || "SEO"}`, clear: () => set({ source: "all" }) });
  if (filters.status !== "active")
    chips.push({ label: `Status: ${filters.status === "all" ? "All statuses" : capital(filters.status)}`, clear: () => set({ status: "active" }) });

  return (
    <div className="view ai-analysis">
      <PageHeader
        kicker="EVIDENCE-BASED PRIORITIZATION"
        title="AI Analysis"
        description={`Impact × confidence ÷ effort. Generated from ${evidence.rows.length} URLs and compared with the previous crawl.`}
        actions={<ExportMenu label="Export all" onExport={(f) => void export_all(f)} />}
      />

      {evidence.live ? (
        <div className="aa-banner" role="status">
          <strong>Analyzing the current crawl snapshot</strong>
          <span className="muted">
            {evidence.rows.length} collected URLs · crawl {evidence.live}. Results are partial and will update after reopening this view or when the crawl
            finishes.
          </span>
        </div>
      ) : null}

      <div className="aa-figures">
        <Figure label="technical score" value={figures.technicalScore} />
        <Figure label="active issue groups" value={figures.active} />
        <Figure label="fixed since baseline" value={figures.fixedSinceBaseline} />
        <Figure label="new issue groups" value={figures.newGroups} />
      </div>

      <div className="aa-filters" ref={tabs}>
        <div className="row aa-tabs" role="group" aria-label="Category">
          {CATEGORIES.map((c) => (
            <button
              key={c}
              type="button"
              className={filters.category === c ? "aa-tab on" : "aa-tab"}
              aria-pressed={filters.category === c}
              onClick={() => set({ category: c })}
            >
              {capital(c)} <span className="tab-count">{counts[c]}</span>
            </button>
          ))}
        </div>
        <div className="row">
          <Select
            label="Source"
            value={filters.source}
            options={[{ value: "all", label: "All sources" }, { value: AI_SOURCE, label: "AI detected" }, ...source_options(groups)]}
            onChange={(v) => set({ source: v })}
            className="compact"
          />
          <Select
            label="Status"
            value={filters.status}
            options={[
              { value: "active", label: "Active" },
              { value: "ignored", label: "Ignored" },
              { value: "all", label: "All statuses" },
            ]}
            onChange={(v) => set({ status: v as StatusFilter })}
            className="compact"
          />
        </div>
      </div>
      {chips.length ? (
        <div className="row aa-trail" aria-label="Active filters">
          {chips.map((chip) => (
            <button key={chip.label} type="button" className="aa-chip" onClick={chip.clear} aria-label={`Clear ${chip.label}`}>
              {chip.label}
              <X size={12} aria-hidden="true" />
            </button>
          ))}
          <button type="button" className="btn ghost small" onClick={() => setFilters(DEFAULT_FILTERS)}>
            Clear all
          </button>
        </div>
      ) : null}

      <DataTable
        title="Optimization backlog"
        subtitle={`${figures.active} active · ${figures.ignored} ignored · ${figures.fixedSinceBaseline} fixed since baseline`}
        columns={columns}
        rows={shown}
        rowKey={(g) => g.id}
        searchText={(g) => `${g.title} ${g.detail} ${g.issueClass} ${g.issueType}`}
        searchPlaceholder="Search issues…"
        pageSizes={[10, 25, 50, 100]}
        initialSort={{ key: "priority", direction: "descending" }}
        empty={
          <div className="stack aa-empty">
            <strong>No issues in this view</strong>
            <span className="muted">Change or clear the filters, or run a new analysis.</span>
          </div>
        }
      />

      <p className="caption">
        <strong>Evidence:</strong> deterministic crawl comparison. Rankings are not promised; actions must be validated against Search Console after release.
      </p>

      {fixGroup ? (
        <FixDialog
          group={fixGroup}
          onClose={() => setFixGroup(null)}
          onExport={(f) => void export_group(fixGroup, f)}
          onOpenPages={() => {
            setFixGroup(null);
            open_affected(fixGroup);
          }}
        />
      ) : null}
      {retest ? <RetestDialog state={retest} onClose={() => setRetest(null)} onRunAgain={() => void recheck(retest.group)} /> : null}
    </div>
  );
}

function Figure({ label, value }: { label: string; value: number }) {
  return (
    <div className="card aa-figure">
      <span className="figure">{value}</span>
      <span className="caption">{label}</span>
    </div>
  );
}
