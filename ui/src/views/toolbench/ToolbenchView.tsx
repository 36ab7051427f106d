// The Toolbench view: six tools over explicit URL lists, the latest stored
// crawl or pasted server logs, one tab each.
import { useMemo, useState } from "react";

import type { ExportEncoding } from "../../api/exports";
import { table_export, type ExportFormat } from "../../lib/export_files";
import { useExport } from "../../hooks";
import type { ViewProps } from "../../shell/view_props";
import { CrawlReadLine } from "../../widgets/CrawlReadLine";
import { PageHeader } from "../../widgets/PageHeader";
import { ExtractionTab } from "./components/ExtractionTab";
import { GraphTab } from "./components/GraphTab";
import { ListTab } from "./components/ListTab";
import { LogsTab } from "./components/LogsTab";
import { MigrationTab } from "./components/MigrationTab";
import { SitemapTab } from "./components/SitemapTab";
import { graphml, type GraphRow } from "./graph";
import { png_data_base64 } from "./picker";
import { analyse_logs } from "./logs";
import { migration_csv, migration_pairs, sitemap_urls, sitemap_xml } from "./migration";
import { useToolbench } from "./use_toolbench";
import "./toolbench.css";

const TABS = [
  { id: "list", label: "List Mode" },
  { id: "migration", label: "Migration" },
  { id: "sitemap", label: "Sitemap" },
  { id: "extract", label: "Extraction" },
  { id: "graph", label: "Crawl Graph" },
  { id: "logs", label: "Log Analyzer" },
] as const;
type Tab = (typeof TABS)[number]["id"];

export function ToolbenchView({ projectId }: ViewProps) {
  const tb = useToolbench(projectId);
  const save_export = useExport(projectId, tb.setError);
  const [tab, setTab] = useState<Tab>("list");
  const [logText, setLogText] = useState("");
  const ex = tb.extraction;

  const pairs = useMemo(() => migration_pairs(tb.urlText, tb.rows), [tb.urlText, tb.rows]);
  // Made when the Sitemap tab is open (a 100,000-row crawl's sitemap is a
  // long task of its own).
  const sitemap = useMemo(() => (tab === "sitemap" ? sitemap_urls(tb.rows) : []), [tab, tb.rows]);
  const sitemapText = useMemo(() => (tab === "sitemap" ? sitemap_xml(sitemap) : ""), [tab, sitemap]);
  const logs = useMemo(() => analyse_logs(logText), [logText]);

  const save = (fileName: string, content: string, encoding?: ExportEncoding) => {
    tb.setError("");
    save_export(fileName, content, encoding);
  };
  // The rendered screenshot as a PNG file, written by the core like every
  // other export (a link download does nothing in the desktop window).
  const exportScreenshot = () => {
    const png = png_data_base64(tb.picker?.screenshot ?? "");
    if (png === null) tb.setError("The screenshot is not a PNG image.");
    else save("rendered-page.png", png, "base64");
  };
  const exportResults = (format: ExportFormat) => {
    const headers = ["Input URL", "Status", "Final URL", "Title", "Canonical", "Extracted value"];
    const cells = tb.results.map((r) => [r.url, r.status, r.finalUrl, r.title, r.canonical, r.value]);
    const file = table_export("Custom extraction", headers, cells, format);
    save(`custom-extraction.${file.extension}`, file.content);
  };

  const move = (key: string) => {
    if (key !== "ArrowRight" && key !== "ArrowLeft") return;
    const index = TABS.findIndex((t) => t.id === tab);
    setTab(TABS[(index + (key === "ArrowRight" ? 1 : TABS.length - 1)) % TABS.length]!.id);
  };

  return (
    <div className="view toolbench">
      <PageHeader
        kicker="ADVANCED OPERATIONS"
        title="SEO Toolbench"
        description="List and migration audits, extraction, sitemap generation, crawl graph and server-log analysis."
      />
      <CrawlReadLine read={tb.read} />
      <div className="tabs tb-tabs" role="tablist" aria-label="Tools">
        {TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`toolbench-tab-${t.id}`}
            aria-selected={t.id === tab}
            aria-controls="toolbench-panel"
            tabIndex={t.id === tab ? 0 : -1}
            className={t.id === tab ? "tab active" : "tab"}
            onClick={() => setTab(t.id)}
            onKeyDown={(event) => move(event.key)}
          >
            {t.label}
          </button>
        ))}
      </div>
      {tb.error ? (
        <p className="tb-message" role="alert">
          {tb.error}
        </p>
      ) : null}
      <div id="toolbench-panel" role="tabpanel" aria-labelledby={`toolbench-tab-${tab}`}>
        {tab === "list" ? (
          <ListTab
            urlText={tb.urlText}
            onUrlText={tb.setUrlText}
            results={tb.results}
            processing={tb.processing}
            onInspect={() => void tb.inspect()}
            onCancel={tb.cancel}
            onTooLarge={tb.setError}
            onExport={exportResults}
          />
        ) : tab === "extract" ? (
          <ExtractionTab
            urlText={tb.urlText}
            onUrlText={tb.setUrlText}
            type={ex.type}
            onType={ex.setType}
            expression={ex.expression}
            onExpression={ex.setExpression}
            expressionError={ex.expressionError}
            schemas={tb.schemas}
            schemaId={tb.schema.id}
            schemaName={tb.schema.name}
            schemaBusy={tb.schema.busy}
            onChooseSchema={tb.schema.choose}
            onSchemaName={tb.schema.setName}
            onSaveSchema={() => void tb.saveSchema()}
            onDeleteSchema={() => void tb.deleteSchema()}
            picker={tb.picker}
            picking={tb.picking}
            onOpenPicker={() => void tb.openPicker()}
            onClosePicker={tb.closePicker}
            onPick={tb.pick}
            onExportScreenshot={exportScreenshot}
            results={tb.results}
            processing={tb.processing}
            onInspect={() => void tb.inspect()}
            onCancel={tb.cancel}
            onTooLarge={tb.setError}
            onExport={exportResults}
          />
        ) : tab === "migration" ? (
          <MigrationTab
            urlText={tb.urlText}
            onUrlText={tb.setUrlText}
            onTooLarge={tb.setError}
            pairs={pairs}
            onExport={() => save("migration-map.csv", migration_csv(pairs))}
          />
        ) : tab === "sitemap" ? (
          <SitemapTab count={sitemap.length} xml={sitemapText} onDownload={() => save("sitemap.xml", sitemapText)} />
        ) : tab === "graph" ? (
          <GraphTab rows={tb.rows} onExport={(pages: GraphRow[]) => save("crawl-graph.graphml", graphml(pages))} />
        ) : (
          <LogsTab text={logText} onText={setLogText} onTooLarge={tb.setError} summary={logs} />
        )}
      </div>
    </div>
  );
}
