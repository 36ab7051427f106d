// The SEO AI Autopilot: the project's audit settings and analyzers, the
// schedule that runs the full audit, past reports with their action plans,
// the approval queue of the service's recommendations and the rank trackers.
import { useEffect, useState } from "react";
import { LoaderCircle } from "lucide-react";
import { StatePanel } from "../../design/components";
import type { ViewProps } from "../../shell/view_props";
import { NoProjectPanel } from "../../widgets/NoProjectPanel";
import { PageHeader } from "../../widgets/PageHeader";
import { CrawlReadLine } from "../../widgets/CrawlReadLine";
import { RelatedViews } from "../../widgets/RelatedViews";
import { Select } from "../../widgets/Select";
import { Switch } from "../../widgets/Switch";
import { format_date_time } from "../../widgets/format";
import { CADENCES, analysed_rows, available_sources, estimate_text, past_reports, plan_summary, source_coverage, sources_text } from "./autopilot";
import { ActionPlan } from "./components/ActionPlan";
import { AnalyzerCards } from "./components/AnalyzerCards";
import { ApprovalQueue } from "./components/ApprovalQueue";
import { useRankTrackers } from "../../hooks";
import { RankTrackerPanel } from "../../widgets/RankTrackerPanel";
import { PastReports, RunHistory } from "./components/ReportsCard";
import { SetupCard } from "./components/SetupCard";
import { useAutopilot } from "./use_autopilot";
import "./autopilot.css";

const KICKER = "CONTROLLED SEO AUTOMATION";
const DESCRIPTION = "Correlate verified site evidence into a prioritized growth plan without inventing rankings or outcomes.";
const OFFLINE_NOTE =
  "The Autopilot's settings, schedule, reports and queue need the service; the rank trackers below are kept on this computer, with their positions and history.";

export function AutopilotView({ open, projectId }: ViewProps) {
  const ap = useAutopilot(projectId);
  const domain = ap.project?.domain ?? "";
  const ranks = useRankTrackers(projectId ?? "", domain);
  const [rankNow, setRankNow] = useState(() => Date.now());
  useEffect(() => setRankNow(Date.now()), [ranks.trackers]);

  if (!projectId) {
    return (
      <div className="view">
        <PageHeader kicker={KICKER} title="SEO AI Autopilot" description={DESCRIPTION} />
        <section className="card">
          <NoProjectPanel open={open}>The Autopilot keeps its settings, schedule and recommendations per project.</NoProjectPanel>
        </section>
      </div>
    );
  }

  // The rank trackers are kept by the core: they stay usable while the
  // service (settings, schedules, reports, recommendations) cannot be read.
  const rankPanel = <RankTrackerPanel {...ranks} defaultDomain={domain} now={rankNow} />;

  if (ap.loading || !ap.settings) {
    return (
      <div className="view autopilot-view" aria-busy={ap.loading}>
        <PageHeader kicker={KICKER} title="SEO AI Autopilot" description={DESCRIPTION} />
        {ap.loadError ? (
          <p className="ap-error" role="alert">
            {ap.loadError} {OFFLINE_NOTE}
          </p>
        ) : (
          <StatePanel icon={<LoaderCircle size={22} className="spin" />} title="Opening SEO AI Autopilot">
            Loading settings, schedules, reports and recommendations…
          </StatePanel>
        )}
        {ap.loadError ? rankPanel : null}
      </div>
    );
  }

  const settings = ap.settings;
  const analysed = analysed_rows(ap.crawl, settings);
  const sources = available_sources(ap.crawl.length, ap.searchConsole.length);
  const coverage = source_coverage(sources);
  const reports = past_reports(ap.reports, projectId);
  const on = ap.schedules.length > 0;
  const cadence = on ? (ap.schedules[0].cadence ?? settings.cadence) : settings.cadence;

  return (
    <div className="view autopilot-view">
      <PageHeader
        kicker={KICKER}
        title="SEO AI Autopilot"
        titleAddon={ap.project?.domain ? <span className="pill">{ap.project.domain}</span> : null}
        description={DESCRIPTION}
        actions={
          <div className="row ap-controls">
            <Switch
              checked={on}
              onChange={(next) => void ap.toggle(next)}
              disabled={ap.switching}
              label={ap.switching ? "Saving…" : on ? "Autopilot on" : "Autopilot off"}
              showLabel
            />
            <Select
              label="Autopilot cadence"
              value={cadence}
              options={CADENCES}
              disabled={ap.switching}
              onChange={(value) => ap.set_cadence(value as typeof settings.cadence)}
            />
          </div>
        }
      />
      <RelatedViews views={["Automation", "Monitoring"]} open={open} />
      {ap.message ? (
        <p className={`ap-message ${ap.message.kind}`} role={ap.message.kind === "error" ? "alert" : "status"}>
          <span className="grow">{ap.message.text}</span>
          <button type="button" className="btn ghost small" onClick={ap.dismiss}>
            Dismiss
          </button>
        </p>
      ) : null}
      <CrawlReadLine read={ap.read} />

      <div className="ap-stats">
        <div className="card stack tight">
          <span className="caption">Last run</span>
          <span className="ap-stat">{reports.length ? format_date_time(reports[0].createdAt) : "Never"}</span>
        </div>
        <div className="card stack tight">
          <span className="caption">Estimated time</span>
          <span className="ap-stat">{estimate_text(settings.analyzers)}</span>
        </div>
        <div className="card stack tight">
          <span className="caption">Source coverage</span>
          <span className="ap-stat">{coverage}%</span>
        </div>
        <div className="card stack tight">
          <span className="caption">Pending review</span>
          <span className="ap-stat">{ap.recommendations.filter((r) => r.status === "pending").length}</span>
        </div>
      </div>

      <div className="ap-grid">
        <AnalyzerCards settings={settings} disabled={false} searchConsoleLoaded={ap.searchConsole.length > 0} onEdit={ap.edit} />
        <SetupCard
          settings={settings}
          disabled={false}
          onEdit={ap.edit}
          sourcesText={sources_text(sources)}
          coverage={coverage}
          analysed={analysed.length}
          estimate={estimate_text(settings.analyzers)}
          saveError={ap.saveError}
        />
      </div>

      <div className="ap-grid ap-reports">
        <PastReports reports={reports} onOpen={ap.open_report} />
        {ap.plan ? (
          <ActionPlan
            name={ap.plan.report.name}
            findings={ap.plan.findings}
            summary={plan_summary(analysed.length, coverage, settings)}
            briefs={settings.briefs}
            onClose={ap.close_plan}
            onOpen={open}
          />
        ) : (
          <RunHistory reports={reports} onExport={(r) => void ap.export_report(r)} />
        )}
      </div>

      <ApprovalQueue
        recommendations={ap.recommendations}
        busy={ap.acting}
        now={new Date()}
        onReview={(rec, decision) => void ap.review(rec, decision)}
        onPublish={(rec) => void ap.publish(rec)}
        onMeasure={(rec) => void ap.measure(rec)}
        onDraft={() => open("Content")}
      />

      {rankPanel}
    </div>
  );
}
