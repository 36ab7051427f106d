// The Performance view: local audits of a sample of the project's pages, one
// at a time, with the site's lab figures and their change, the worst pages,
// lab Core Web Vitals, the pages table, one URL's history, the most common
// issues, the per-page inspector and the test configuration.
import { useMemo, useState } from "react";
import { Gauge, LoaderCircle, Play, Settings2, X } from "lucide-react";
import { StatePanel } from "../../design/components";
import { useExport } from "../../hooks";
import type { ViewProps } from "../../shell/view_props";
import { CrawlReadLine } from "../../widgets/CrawlReadLine";
import { NoProjectPanel } from "../../widgets/NoProjectPanel";
import { PageHeader } from "../../widgets/PageHeader";
import { RelatedViews } from "../../widgets/RelatedViews";
import { progress_text } from "./batch";
import { site_figure } from "./figures";
import type { Measurement, MetricKey, Strategy } from "./measurement";
import { bare_host } from "./sample";
import { export_file_name, export_records } from "./table";
import { usePerformance } from "./use_performance";
import { useInspector } from "./use_inspector";
import { CommonIssues } from "./components/CommonIssues";
import { ConfigDrawer, DeviceButtons } from "./components/ConfigDrawer";
import { HistoryChart } from "./components/HistoryChart";
import { Inspector } from "./components/Inspector";
import { PageBars } from "./components/PageBars";
import { PagesTable, type TableState } from "./components/PagesTable";
import { SiteCards } from "./components/SiteCards";
import { VitalsCard } from "./components/VitalsCard";
import "./performance.css";
import { count_text } from "../../lib/text";

const KICKER = "PERFORMANCE · LOCAL LIGHTHOUSE";
const TITLE = "Lighthouse & Core Web Vitals";
const FIRST_TABLE: TableState = { filter: "all", search: "", sort: { key: "performance", ascending: true }, page: 1, size: 10, selected: new Set() };

export function PerformanceView({ open, projectId }: ViewProps) {
  const perf = usePerformance(projectId);
  const inspector = useInspector(projectId);
  const save_export = useExport(projectId);
  const [configOpen, setConfigOpen] = useState(false);
  const [barMetric, setBarMetric] = useState<MetricKey>("performance");
  const [table, setTable] = useState<TableState>(FIRST_TABLE);
  const { records, latest, strategy } = perf;

  const cards = useMemo(() => (["performance", "lcp", "cls"] as MetricKey[]).map((m) => site_figure(m, latest, records)), [latest, records]);
  const small = useMemo(() => (["fcp", "tbt", "speedIndex"] as MetricKey[]).map((m) => site_figure(m, latest, records, true)), [latest, records]);
  const saved = useMemo(() => records.filter((r) => r.strategy === strategy), [records, strategy]);
  const historyUrls = useMemo(() => [...new Set(saved.map((r) => r.url))], [saved]);

  const setDevice = (s: Strategy) => {
    perf.setStrategy(s);
    setTable((t) => ({ ...t, page: 1, selected: new Set() }));
  };
  const run = (urls: string[]) => {
    setConfigOpen(false);
    void perf.run(urls);
  };
  const exportTable = (filtered: Measurement[]) => {
    const list = export_records(filtered, latest, table.selected);
    save_export(export_file_name(strategy, Date.now()), JSON.stringify(list, null, 2));
  };

  if (!projectId || (!perf.loading && !perf.project)) {
    return (
      <div className="view">
        <PageHeader kicker={KICKER} title={TITLE} description="Select a project before running Lighthouse." />
        {perf.loadError ? <p className="perf-error">{perf.loadError}</p> : null}
        <section className="card">
          <NoProjectPanel open={open}>Choose the site you work on; its pages can then be audited locally.</NoProjectPanel>
        </section>
      </div>
    );
  }
  if (!perf.project) {
    return (
      <div className="view" aria-busy="true">
        <StatePanel icon={<LoaderCircle size={22} className="perf-spin" />} title="Opening Performance" action={<CrawlReadLine read={perf.read} />}>
          Loading saved Lighthouse reports…
        </StatePanel>
      </div>
    );
  }

  const batch = perf.batch;
  const device = strategy === "desktop" ? "Desktop" : "Mobile";
  return (
    <div className="view performance">
      <PageHeader
        kicker={KICKER}
        title={TITLE}
        description={`${device} · Local Chromium · ${count_text(latest.length, "tested URL")} · Analyze, inspect, improve and verify.`}
        actions={
          <>
            <DeviceButtons strategy={strategy} onStrategy={setDevice} disabled={perf.running} />
            <button type="button" className="btn secondary" onClick={() => setConfigOpen(true)}>
              <Settings2 size={16} aria-hidden="true" />
              Test configuration
            </button>
            <button type="button" className="btn primary" disabled={perf.busy || perf.urls.length === 0} onClick={() => run(perf.urls)}>
              <Play size={16} aria-hidden="true" />
              {perf.running ? "Running…" : "Run test"}
            </button>
          </>
        }
      />
      <RelatedViews views={["Monitoring"]} open={open} />
      <CrawlReadLine read={perf.read} />

      {batch?.running ? (
        <section className="card perf-progress" role="status" aria-label="Test progress">
          <Gauge size={18} aria-hidden="true" />
          <div className="stack grow">
            <span>{progress_text(batch)}</span>
            <span className="perf-bar-track">
              <span className="perf-bar-fill" style={{ width: `${batch.total ? (batch.done / batch.total) * 100 : 0}%` }} />
            </span>
          </div>
          <button type="button" className="btn secondary small" disabled={batch.stopRequested} onClick={perf.stop}>
            Cancel remaining
          </button>
        </section>
      ) : null}

      {perf.error ? (
        <p className="perf-error row" role="alert">
          <span className="grow">{perf.error}</span>
          <button type="button" className="btn ghost icon" aria-label="Dismiss" onClick={perf.clearError}>
            <X size={14} aria-hidden="true" />
          </button>
        </p>
      ) : null}
      {perf.historyError ? <p className="perf-error">{perf.historyError}</p> : null}

      <SiteCards cards={cards} small={small} />
      <div className="perf-columns two">
        <PageBars latest={latest} metric={barMetric} onMetric={setBarMetric} loading={perf.loading} onOpen={inspector.open} />
        <VitalsCard latest={latest} />
      </div>
      <PagesTable
        records={latest}
        state={table}
        onState={(c) => setTable((t) => ({ ...t, ...c }))}
        onOpen={inspector.open}
        onRetest={run}
        onExport={exportTable}
        busy={perf.busy}
      />
      <HistoryChart records={records} urls={historyUrls} strategy={strategy} />
      <CommonIssues latest={latest} saved={saved} onInspect={inspector.open} />

      {inspector.record ? (
        <Inspector
          record={inspector.record}
          report={inspector.report}
          error={inspector.error}
          busy={perf.busy}
          onRetest={() => run([inspector.record!.url])}
          onExportJson={inspector.exportJson}
          onExportHtml={inspector.exportHtml}
          onClose={inspector.close}
        />
      ) : null}
      {configOpen ? (
        <ConfigDrawer
          config={perf.config}
          onConfig={perf.setConfig}
          strategy={strategy}
          onStrategy={setDevice}
          reuse={perf.reuse}
          onReuse={perf.setReuse}
          host={bare_host(String(perf.project.domain ?? ""))}
          selected={perf.urls.length}
          version={latest[0]?.lighthouseVersion ?? ""}
          disabled={perf.running}
          onClose={() => setConfigOpen(false)}
        />
      ) : null}
    </div>
  );
}
