// The project dashboard: the site-health score of the newest crawl and its
// change, Search Console figures against the previous period, critical and
// priority issue groups, recommended actions, keywords, recent activity, the
// weekly analysis schedule and the complete analysis.
import { useCallback, useEffect, useRef, useState } from "react";
import { FolderKanban, LoaderCircle, Play, TriangleAlert } from "lucide-react";
import { StatePanel } from "../../design/components";
import type { CrawlSummary } from "../../records";
import { drop_crawl_results } from "../../services/cache";
import { create_schedule, delete_schedule } from "../../api/schedules";
import { SESSION_KEYS } from "../../services/keys";
import { load_projects, type Project } from "../../services/loaders";
import type { ViewProps } from "../../shell/view_props";
import { format_date_time } from "../../widgets/format";
import { PageHeader } from "../../widgets/PageHeader";
import { Select } from "../../widgets/Select";
import { Switch } from "../../widgets/Switch";
import { run_complete_analysis } from "./complete_analysis";
import {
  change_text,
  compare_findings,
  format_number,
  health_verdict,
  opportunity_score,
  priority_order,
  score_change,
  severity,
  site_health_score,
  urls_with_findings,
  type Severity,
} from "./health";
import { AUTOPILOT, GSC_DAILY_FAILED, load_local_evidence, load_search_evidence, type LocalEvidence, type Schedule, type SearchEvidence } from "./load";
import { PerformanceChart, Sparkline } from "./PerformanceChart";
import {
  METRICS,
  keywords as group_keywords,
  percent_change,
  position_buckets,
  position_change,
  totals,
  type Bucket,
  type Metric,
  type Period,
} from "./search_console";
import "./overview.css";

const EMPTY_LOCAL: LocalEvidence = { crawls: [], recommendations: [], gscProperty: "", schedules: [], reports: [], error: "" };
const EMPTY_SEARCH: SearchEvidence = { current: [], previous: [], keywords: [], previousKeywords: [], error: "" };

const PERIOD_OPTIONS = [
  { value: "7", label: "Last 7 days" },
  { value: "28", label: "Last 28 days" },
  { value: "90", label: "Last 90 days" },
];

const date_or_none = (value: string | null | undefined) => (value ? format_date_time(value) : "No crawl yet");
const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

function open_analysis(open: (id: string) => void, category: Severity | "all") {
  sessionStorage.setItem(SESSION_KEYS.analysisCategory, category);
  sessionStorage.setItem(SESSION_KEYS.analysisScroll, "1");
  open("AI Analysis");
}

function open_research(open: (id: string) => void, filters?: Record<string, unknown>) {
  if (filters) sessionStorage.setItem(SESSION_KEYS.researchFilters, JSON.stringify(filters));
  open("SEO Opportunities");
}

export function OverviewView({ open, projectId }: ViewProps) {
  const [project, setProject] = useState<Project | null>(null);
  const [loadingProjects, setLoadingProjects] = useState(true);
  const [projectsError, setProjectsError] = useState("");
  const [local, setLocal] = useState<LocalEvidence>(EMPTY_LOCAL);
  const [search, setSearch] = useState<SearchEvidence>(EMPTY_SEARCH);
  const [period, setPeriod] = useState<Period>(28);
  const [compare, setCompare] = useState(true);
  const [analysis, setAnalysis] = useState<{ running: boolean; error: string }>({ running: false, error: "" });
  const [scheduleBusy, setScheduleBusy] = useState(false);
  const generation = useRef(0);

  const reload = useCallback(
    async (force = false) => {
      const mine = ++generation.current;
      const live = () => mine === generation.current;
      setLocal(EMPTY_LOCAL);
      setSearch(EMPTY_SEARCH);
      let chosen: Project | null = null;
      try {
        const projects = await load_projects();
        chosen = projects.find((p) => String(p.id) === projectId) ?? null;
        if (!live()) return;
        setProjectsError("");
      } catch {
        if (!live()) return;
        setProjectsError("Could not load projects.");
      }
      setProject(chosen);
      setLoadingProjects(false);
      if (!chosen) return;
      const evidence = await load_local_evidence(projectId, force);
      if (!live()) return;
      setLocal(evidence);
      if (!evidence.gscProperty) return;
      const figures = await load_search_evidence(evidence.gscProperty, period);
      if (live()) setSearch(figures);
    },
    [projectId, period],
  );

  useEffect(() => {
    void reload();
  }, [reload]);

  const run_analysis = async () => {
    if (analysis.running || !projectId) return;
    setAnalysis({ running: true, error: "" });
    try {
      await run_complete_analysis(projectId);
      setAnalysis({ running: false, error: "" });
      drop_crawl_results(projectId);
      void reload(true);
    } catch (error) {
      setAnalysis({ running: false, error: error instanceof Error ? error.message : String(error) });
    }
  };

  const toggle_schedule = async () => {
    if (scheduleBusy || !project) return;
    setScheduleBusy(true);
    try {
      const enabled = local.schedules.filter((s) => s.enabled !== false);
      if (enabled.length) {
        for (const s of enabled) await delete_schedule(s.id);
        setLocal((l) => ({ ...l, schedules: l.schedules.filter((s) => s.enabled === false) }));
      } else {
        const created = await create_schedule({ projectId: Number(project.id), name: "SEO Autopilot full audit", cadence: "weekly", action: AUTOPILOT });
        setLocal((l) => ({ ...l, schedules: [created, ...l.schedules] }));
      }
    } catch {
      // The gateway client has told the user; the switch stays as it was.
    } finally {
      setScheduleBusy(false);
    }
  };

  if (loadingProjects) {
    return (
      <div className="view" aria-busy="true">
        <StatePanel icon={<LoaderCircle size={22} className="spin" />} title="Opening Overview">
          Loading project evidence…
        </StatePanel>
      </div>
    );
  }

  if (!project) {
    return (
      <div className="view">
        <PageHeader kicker="SITE OVERVIEW" title="Overview" description="Select a project to view its SEO evidence." />
        {projectsError ? <p className="ov-error">{projectsError}</p> : null}
        <section className="card">
          <StatePanel
            icon={<FolderKanban size={22} />}
            title="No project selected"
            action={
              <button type="button" className="btn primary" onClick={() => open("Projects")}>
                Manage projects
              </button>
            }
          >
            Choose the site you work on; its crawls, issues and search figures appear here.
          </StatePanel>
        </section>
      </div>
    );
  }

  const [latest, previous] = local.crawls;
  const score = site_health_score(latest);
  const previousScore = previous ? site_health_score(previous) : null;
  const gscConnected = search.current.length > 0;

  return (
    <div className="view overview">
      <PageHeader
        kicker="SITE OVERVIEW"
        title={project.name || "Overview"}
        titleAddon={<span className={gscConnected ? "pill ok" : "pill"}>{gscConnected ? "GSC connected" : "Project selected"}</span>}
        description={
          <>
            {project.domain ? <span>{String(project.domain)}</span> : null}
            <span className="ov-dot-sep"> · </span>
            <span>Last crawl: {date_or_none(latest?.createdAt)}</span>
          </>
        }
        actions={
          <button type="button" className="btn primary" onClick={() => void run_analysis()} disabled={analysis.running}>
            <Play size={16} aria-hidden="true" />
            {analysis.running ? "Analysis running…" : "Run analysis"}
          </button>
        }
      />

      {analysis.error ? <p className="ov-error">{analysis.error}</p> : null}
      {local.error ? <p className="ov-error">{local.error}</p> : null}
      {search.error ? <DataNotice text={search.error} /> : null}

      <div className="ov-top">
        <HealthCard latest={latest} previous={previous} score={score} previousScore={previousScore} />
        <CriticalCard latest={latest} previous={previous} />
        <AutopilotCard
          schedules={local.schedules}
          running={analysis.running}
          busy={scheduleBusy}
          onToggle={() => void toggle_schedule()}
          onRun={() => void run_analysis()}
          onReports={() => open("Reports")}
        />
      </div>

      <SearchConsoleSection
        search={search}
        period={period}
        compare={compare}
        connected={Boolean(local.gscProperty)}
        onPeriod={setPeriod}
        onCompare={setCompare}
      />

      <div className="ov-columns">
        <PriorityIssues latest={latest} previous={previous} open={open} />
        <RecommendedActions evidence={local} open={open} />
      </div>

      <div className="ov-columns">
        <TopKeywords search={search} period={period} open={open} />
        <OpportunitiesCard search={search} evidence={local} open={open} />
      </div>

      <RecentActivity evidence={local} />

      <section className="card ov-further">
        <div className="stack">
          <h2 className="section-title">Take your SEO further</h2>
          <p className="muted">Turn verified findings into a focused plan. Review the highest-impact opportunities for your site.</p>
        </div>
        <button type="button" className="btn secondary" onClick={() => open_research(open)}>
          Explore opportunities
        </button>
      </section>
    </div>
  );
}

function DataNotice({ text }: { text: string }) {
  const daily = text.startsWith("Search Console daily") || text === GSC_DAILY_FAILED;
  return (
    <div className="ov-notice" role="status">
      <TriangleAlert size={16} aria-hidden="true" />
      <div className="stack">
        <strong>{daily ? "Search Console data unavailable" : "Some data could not be loaded"}</strong>
        <span className="muted">{daily ? "Search metrics could not be refreshed. Your saved crawl results are still available." : text}</span>
      </div>
    </div>
  );
}

// ---- Site health ----------------------------------------------------------------

function HealthCard(props: { latest?: CrawlSummary; previous?: CrawlSummary; score: number | null; previousScore: number | null }) {
  const { latest, previous, score, previousScore } = props;
  const [details, setDetails] = useState(false);
  const verdict = health_verdict(latest, score);
  const change = previous ? change_text(score_change(score, previousScore), " points") : null;
  const affected = latest ? urls_with_findings(latest).size : 0;
  const tone = verdict === "Action required" ? "critical" : verdict === "Needs attention" ? "warning" : verdict === "Healthy crawl" ? "ok" : "";
  return (
    <section className="card ov-health" aria-label="Site Health">
      <div className="row spread">
        <span className="kicker">Site Health</span>
        <button type="button" className="btn ghost small" aria-expanded={details} onClick={() => setDetails((d) => !d)}>
          View details
        </button>
      </div>
      <div className="row ov-score-line">
        <span className="ov-score" data-testid="health-score">
          {score === null ? "—" : score}
        </span>
        <span className="caption">/100</span>
      </div>
      <span className={`pill ${tone}`} data-testid="health-verdict">
        {verdict}
      </span>
      {change ? <span className="caption">{change}</span> : null}
      {details ? (
        <div className="ov-explain" role="region" aria-label="How Site Health is calculated">
          <h3 className="ov-h3">How Site Health is calculated</h3>
          <p>
            This is a severity-weighted triage index, not the percentage of valid pages or passed checks. Each affected URL contributes its highest penalty:
            critical 60, warning 25, opportunity 5. The sum is divided by crawled URLs and subtracted from 100. Ignored groups are excluded. Duplicate issues on
            the same URL do not stack.
          </p>
          <p>
            {affected} of {latest?.urlCount ?? 0} crawled URLs have findings. The score covers only this crawl; it does not measure rankings, traffic or the
            whole site. Findings no longer observed are not confirmed fixes if crawl coverage changed.{" "}
            {previous ? `Compared with crawl from ${format_date_time(previous.createdAt)}.` : "Run another crawl to see changes."}
          </p>
        </div>
      ) : null}
    </section>
  );
}

function CriticalCard({ latest, previous }: { latest?: CrawlSummary; previous?: CrawlSummary }) {
  const groups = latest ? priority_order(latest.issueGroups) : [];
  const critical = groups.filter((g) => severity(g) === "critical");
  const urls = new Set(critical.flatMap((g) => g.urls));
  const cmp = latest && previous ? compare_findings(latest, previous) : null;
  const bars = groups.slice(0, 6);
  const largest = Math.max(1, ...bars.map((g) => g.count));
  return (
    <section className="card ov-critical" aria-label="Critical issues">
      <span className="kicker">Critical issues</span>
      <span className="figure">{latest ? critical.length : "—"}</span>
      <span className="caption">
        {urls.size} URLs affected · {latest ? latest.issueGroups.length : 0} groups in total
      </span>
      {cmp ? (
        <span className="caption">
          {cmp.added} new · {cmp.removed} URL findings no longer observed
        </span>
      ) : null}
      <div className="ov-bars" aria-hidden={bars.length === 0}>
        {bars.map((g) => (
          <span key={g.id} className={`ov-bar ${severity(g)}`} style={{ height: `${8 + (40 * g.count) / largest}px` }} title={`${g.title}: ${g.count} URLs`} />
        ))}
      </div>
    </section>
  );
}

function AutopilotCard(props: { schedules: Schedule[]; running: boolean; busy: boolean; onToggle: () => void; onRun: () => void; onReports: () => void }) {
  const enabled = props.schedules.filter((s) => s.enabled !== false);
  const status = props.running ? "Running" : enabled.length ? "Scheduled" : "Disabled";
  const next = enabled.filter((s) => s.nextRun).sort((a, b) => String(a.nextRun).localeCompare(String(b.nextRun)))[0];
  return (
    <section className="card ov-autopilot" aria-label="AI Autopilot">
      <div className="row spread">
        <span className="kicker">AI Autopilot</span>
        <span className={status === "Disabled" ? "pill" : "pill ok"}>{status}</span>
      </div>
      <div className="row">
        <Switch checked={enabled.length > 0} onChange={props.onToggle} label="AI Autopilot schedule" showLabel disabled={props.busy} />
      </div>
      <p className="caption">
        {enabled.length
          ? "Scheduled analysis collects evidence and prepares recommendations. Changes to your site require review."
          : "Enable a weekly analysis schedule for this project."}
      </p>
      {next ? (
        <div className="stack ov-tight">
          <span className="caption">Next scheduled run</span>
          <span>
            {format_date_time(next.nextRun)} · {next.cadence}
          </span>
        </div>
      ) : null}
      <div className="row">
        <button type="button" className="btn secondary small" onClick={props.onRun} disabled={props.running}>
          Run now
        </button>
        <button type="button" className="btn ghost small" onClick={props.onReports}>
          View activity reports
        </button>
      </div>
    </section>
  );
}

// ---- Search Console ---------------------------------------------------------------

function SearchConsoleSection(props: {
  search: SearchEvidence;
  period: Period;
  compare: boolean;
  connected: boolean;
  onPeriod: (p: Period) => void;
  onCompare: (c: boolean) => void;
}) {
  const { search, compare } = props;
  const [metric, setMetric] = useState<Metric>("impressions");
  const now = totals(search.current);
  const before = search.previous.length ? totals(search.previous) : null;
  const cards: { label: string; metric: Metric; value: string; change: string }[] = [
    { label: "Clicks", metric: "clicks", value: format_number(now.clicks), change: change_text(percent_change(now.clicks, before?.clicks ?? null), "%") },
    {
      label: "Impressions",
      metric: "impressions",
      value: format_number(now.impressions),
      change: change_text(percent_change(now.impressions, before?.impressions ?? null), "%"),
    },
    { label: "CTR", metric: "ctr", value: `${format_number(now.ctr, 1)}%`, change: change_text(before ? now.ctr - before.ctr : null, " points") },
    {
      label: "Average position",
      metric: "position",
      value: now.position ? format_number(now.position, 1) : "—",
      change: change_text(position_change(now.position, before?.position ?? null), " positions"),
    },
  ];
  const has_days = search.current.length > 0;
  return (
    <section className="card ov-search" aria-label="Organic search performance">
      <div className="row spread ov-search-head">
        <div className="stack ov-tight">
          <h2 className="section-title">Organic search performance</h2>
          <span className="caption">One metric and one scale at a time · Google Search Console</span>
        </div>
        <div className="row">
          <Select
            label="Reporting period"
            value={String(props.period)}
            options={PERIOD_OPTIONS}
            onChange={(v) => props.onPeriod(Number(v) as Period)}
            className="compact"
          />
          <Switch checked={compare} onChange={props.onCompare} label="Compare periods" showLabel />
        </div>
      </div>
      <div className="ov-metric-cards">
        {cards.map((c) => (
          <div key={c.label} className="ov-metric">
            <span className="caption">{c.label}</span>
            <span className="figure">{has_days ? c.value : "—"}</span>
            <span className="caption">{has_days ? c.change : ""}</span>
            {has_days ? <Sparkline days={search.current} metric={c.metric} /> : null}
          </div>
        ))}
      </div>
      <div className="row ov-metric-pick" role="group" aria-label="Chart metric">
        {METRICS.map((m) => (
          <button
            key={m.metric}
            type="button"
            className={metric === m.metric ? "btn small secondary on" : "btn small ghost"}
            aria-pressed={metric === m.metric}
            onClick={() => setMetric(m.metric)}
          >
            {m.label}
          </button>
        ))}
      </div>
      {props.connected ? (
        <PerformanceChart current={search.current} previous={search.previous} metric={metric} compare={compare} />
      ) : (
        <p className="muted ov-chart-empty">No daily Search Console data for this period.</p>
      )}
    </section>
  );
}

// ---- Issues ------------------------------------------------------------------------

type Filter = "all" | Severity;

function PriorityIssues({ latest, previous, open }: { latest?: CrawlSummary; previous?: CrawlSummary; open: (id: string) => void }) {
  const [filter, setFilter] = useState<Filter>("all");
  const [opened, setOpened] = useState<string | null>(null);
  const groups = latest ? priority_order(latest.issueGroups) : [];
  const count = (f: Filter) => (f === "all" ? groups.length : groups.filter((g) => severity(g) === f).length);
  const listed = groups.filter((g) => filter === "all" || severity(g) === filter).slice(0, 5);
  const before = new Map((previous?.issueGroups ?? []).map((g) => [g.id, g]));
  const change_of = (id: string, n: number) => {
    if (!previous) return "No comparison";
    const old = before.get(id);
    const diff = n - (old ? old.count : 0);
    if (diff === 0) return "Same URL count";
    return `${diff > 0 ? "+" : ""}${diff} URLs`;
  };
  return (
    <section className="card ov-priority" aria-label="Priority issues">
      <div className="row spread">
        <h2 className="section-title">Priority issues</h2>
        <button type="button" className="btn ghost small" onClick={() => open_analysis(open, "all")}>
          View all issues
        </button>
      </div>
      <div className="row ov-filters" role="group" aria-label="Severity">
        {(["all", "critical", "warning", "opportunity"] as Filter[]).map((f) => (
          <button
            key={f}
            type="button"
            className={filter === f ? "btn small secondary on" : "btn small ghost"}
            aria-pressed={filter === f}
            onClick={() => setFilter(f)}
          >
            {capital(f)} <span className="ov-count">{count(f)}</span>
          </button>
        ))}
      </div>
      {listed.length === 0 ? (
        <p className="muted">{latest ? "No findings in the available checks." : "Run a crawl to identify issues."}</p>
      ) : (
        <ul className="ov-issue-list">
          {listed.map((g) => {
            const sev = severity(g);
            const old = before.get(g.id);
            const expanded = opened === g.id;
            return (
              <li key={g.id} className="ov-issue">
                <button type="button" className="ov-issue-head" aria-expanded={expanded} onClick={() => setOpened(expanded ? null : g.id)}>
                  <span className={`ov-sev ${sev}`} aria-hidden="true" />
                  <span className="stack ov-tight grow">
                    <span className="ov-issue-title">{g.title}</span>
                    <span className="caption">
                      {capital(sev)} · {g.impact} impact · {g.count} affected URLs
                    </span>
                  </span>
                  <span className="caption ov-change">{change_of(g.id, g.count)}</span>
                  <span className="pill">{g.count} pages</span>
                </button>
                {expanded ? (
                  <div className="ov-issue-detail">
                    <p>{g.detail}</p>
                    <p className="caption">
                      Observed: {format_date_time(latest!.createdAt)} ·{" "}
                      {!previous
                        ? "First available crawl; first detection date unknown"
                        : old
                          ? `Also present in crawl from ${format_date_time(previous.createdAt)}`
                          : "New group since the previous crawl"}
                    </p>
                    <ul className="ov-urls">
                      {g.urls.slice(0, 3).map((u, i) => (
                        <li key={`${i}-${u}`} className="mono" title={u}>
                          {u}
                        </li>
                      ))}
                    </ul>
                    <button type="button" className="btn secondary small" onClick={() => open_analysis(open, sev)}>
                      View affected pages
                    </button>
                  </div>
                ) : null}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

// Recommendations of listed groups, by the group's opportunity score.
function ranked_recommendations(evidence: LocalEvidence) {
  const groups = new Map((evidence.crawls[0]?.issueGroups ?? []).map((g) => [g.id, g]));
  return evidence.recommendations
    .filter((r) => groups.has(r.sourceIssueId))
    .map((r) => ({ r, g: groups.get(r.sourceIssueId)!, score: opportunity_score(groups.get(r.sourceIssueId)!) }))
    .sort((a, b) => b.score - a.score);
}

function RecommendedActions({ evidence, open }: { evidence: LocalEvidence; open: (id: string) => void }) {
  const [review, setReview] = useState<number | null>(null);
  const ranked = ranked_recommendations(evidence).slice(0, 4);
  return (
    <section className="card ov-recs" aria-label="AI recommended actions">
      <div className="stack ov-tight">
        <h2 className="section-title">AI recommended actions</h2>
        <span className="caption">Review suggestions before applying changes. No CMS changes are made here.</span>
      </div>
      {ranked.length === 0 ? (
        <p className="muted">Run analysis to prepare evidence-based recommendations.</p>
      ) : (
        <ul className="ov-rec-list">
          {ranked.map(({ r, g, score }) => (
            <li key={r.id} className="ov-rec">
              <div className="row">
                <span className="ov-opp" title="50% impact + 30% confidence + 20% ease of implementation">
                  {score}
                </span>
                <div className="stack ov-tight grow">
                  <span className="ov-issue-title">{r.action || r.title}</span>
                  <span className="caption">
                    {r.affectedCount} URLs · {g.impact} impact · {g.effort} effort
                  </span>
                </div>
                <button type="button" className="btn ghost small" aria-expanded={review === r.id} onClick={() => setReview(review === r.id ? null : r.id)}>
                  Review
                </button>
              </div>
              {review === r.id ? (
                <div className="ov-issue-detail">
                  <p>{r.action}</p>
                  <p className="muted">{r.rationale || g.detail}</p>
                  <p className="caption">
                    Confidence: {g.confidence} · Review risk:{" "}
                    {g.fixability === "Manual" ? "Manual implementation required" : "Validate suggestions before publishing"}. Time savings and ranking impact
                    have not been measured.
                  </p>
                  <button type="button" className="btn secondary small" onClick={() => open_analysis(open, severity(g))}>
                    Open evidence and review
                  </button>
                </div>
              ) : null}
            </li>
          ))}
        </ul>
      )}
      <p className="caption">Opportunity score: 50% observed impact, 30% confidence, 20% ease. A prioritization estimate, not a traffic forecast.</p>
    </section>
  );
}

// ---- Keywords and opportunities ---------------------------------------------------------

function TopKeywords({ search, period, open }: { search: SearchEvidence; period: Period; open: (id: string) => void }) {
  const list = group_keywords(search.keywords, search.previousKeywords).slice(0, 5);
  return (
    <section className="card ov-keywords" aria-label="Top keywords">
      <div className="row spread">
        <h2 className="section-title">Top keywords</h2>
        <button type="button" className="btn ghost small" onClick={() => open_research(open)}>
          View all
        </button>
      </div>
      {list.length === 0 ? (
        <p className="muted">No query evidence available.</p>
      ) : (
        <table className="table ov-kw-table">
          <thead>
            <tr>
              <th>Keyword</th>
              <th className="num">Position</th>
              <th className="num">Change</th>
              <th className="num">Impressions</th>
              <th className="num">CTR</th>
            </tr>
          </thead>
          <tbody>
            {list.map((k) => (
              <tr key={k.query}>
                <td>
                  <button type="button" className="ov-link" onClick={() => open_research(open, { query: k.query })}>
                    {k.query}
                  </button>
                </td>
                <td className="num">{k.position.toFixed(1)}</td>
                <td className={`num ${k.change === "New" ? "" : k.change >= 0 ? "ov-up" : "ov-down"}`}>
                  {k.change === "New" ? "New" : `${k.change >= 0 ? "+" : ""}${k.change.toFixed(1)}`}
                </td>
                <td className="num">{format_number(k.impressions)}</td>
                <td className="num">{k.ctr.toFixed(1)}%</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <p className="caption">Compared with the preceding {period} days. Search volume is not provided by Search Console.</p>
    </section>
  );
}

function OpportunitiesCard({ search, evidence, open }: { search: SearchEvidence; evidence: LocalEvidence; open: (id: string) => void }) {
  const [expanded, setExpanded] = useState(false);
  const list = group_keywords(search.keywords, search.previousKeywords);
  const buckets = position_buckets(list);
  const best = ranked_recommendations(evidence).slice(0, 3);
  const pick = (b: Bucket) => open_research(open, { position: { min: b.min, max: b.max, label: b.label } });
  return (
    <section className="card ov-opps" aria-label="SEO opportunities">
      <div className="row spread">
        <h2 className="section-title">SEO opportunities</h2>
        <button type="button" className="btn ghost small" aria-expanded={expanded} onClick={() => setExpanded((e) => !e)}>
          Keyword position distribution
        </button>
      </div>
      {expanded ? (
        <ul className="ov-buckets">
          {buckets.map((b) => (
            <li key={b.label}>
              <button type="button" className="ov-bucket" onClick={() => pick(b)}>
                <span className="ov-bucket-label">{b.label}</span>
                <span className="ov-bucket-track">
                  <span className="ov-bucket-fill" style={{ width: `${list.length ? (100 * b.count) / list.length : 0}%` }} />
                </span>
                <span className="caption">{b.count}</span>
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {best.length === 0 ? (
        <p className="muted">Run analysis to rank verified opportunities.</p>
      ) : (
        <ul className="ov-rec-list">
          {best.map(({ r, g, score }) => (
            <li key={r.id} className="row ov-rec">
              <span className="ov-opp">{score}</span>
              <button type="button" className="stack ov-tight grow ov-plain" onClick={() => open_analysis(open, severity(g))}>
                <span className="ov-issue-title">{r.title}</span>
                <span className="caption">
                  {r.affectedCount} URLs · {g.effort} effort
                </span>
              </button>
              <span className="pill">{g.impact}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

// ---- Activity ------------------------------------------------------------------------

function RecentActivity({ evidence }: { evidence: LocalEvidence }) {
  const crawls = evidence.crawls.slice(0, 3);
  const reports = evidence.reports.slice(0, 3);
  const runs = evidence.schedules.filter((s) => s.lastRun).slice(0, 2);
  const empty = !crawls.length && !reports.length && !runs.length;
  return (
    <section className="card ov-activity" aria-label="Recent activity">
      <h2 className="section-title">Recent activity</h2>
      {empty ? (
        <p className="muted">
          Activity appears after a crawl or analysis. Site edits and approval history are shown only when captured by a connected workflow.
        </p>
      ) : (
        <ul className="ov-activity-list">
          {crawls.map((c, i) => {
            const after = evidence.crawls[i + 1];
            const s = site_health_score(c);
            const cmp = after ? compare_findings(c, after) : null;
            return (
              <li key={`crawl-${c.id}`}>
                <span className="ov-issue-title">Crawl completed · {c.urlCount} URLs</span>
                <span className="caption">{format_date_time(c.createdAt)}</span>
                <span className="caption">
                  Health index {s === null ? "—" : s}/100
                  {cmp ? ` · ${cmp.added} new, ${cmp.removed} URL findings no longer observed` : " · no prior crawl for comparison"}
                </span>
              </li>
            );
          })}
          {reports.map((r) => (
            <li key={`report-${r.id}`}>
              <span className="ov-issue-title">{r.name}</span>
              <span className="caption">{format_date_time(r.createdAt)}</span>
              <span className="caption">Report status: {r.status}</span>
            </li>
          ))}
          {runs.map((s) => (
            <li key={`run-${s.id}`}>
              <span className="ov-issue-title">Autopilot schedule triggered</span>
              <span className="caption">{format_date_time(s.lastRun)}</span>
              <span className="caption">Check the corresponding report for execution results.</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
