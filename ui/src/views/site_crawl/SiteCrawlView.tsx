// The Site Crawl view: the crawl bar, the progress block, the error line,
// the settings panel and then the results review, over the state both
// halves share (use_site_crawl_view, handed to the halves by the context).
import type { ReactNode } from "react";
import type { ViewProps } from "../../shell/view_props";
import { PageHeader } from "../../widgets/PageHeader";
import { RelatedViews } from "../../widgets/RelatedViews";
import { CrawlBar, CrawlProgressBlock } from "./CrawlBar";
import { CrawlSettings } from "./CrawlSettings";
import { SiteCrawlContext } from "./context";
import { job_note } from "./crawl_job";
import { CrawlReview } from "./review/CrawlReview";
import { useSiteCrawlView } from "./use_site_crawl_view";
import "./site_crawl.css";

export function SiteCrawlView({ open: openView, projectId: selectedProject }: ViewProps): ReactNode {
  const { state, update, context, form, setForm, settingsOpen, setSettingsOpen, report, start, control } = useSiteCrawlView(selectedProject);
  const projectId = state.projectId;

  return (
    <SiteCrawlContext.Provider value={context}>
      <div className="view site-crawl" role="region" aria-label="Site Crawl" data-selected-crawl={state.selectedCrawlId} data-rows={state.rows.length}>
        <PageHeader
          kicker="WEBSITE CRAWLER"
          title="Site Crawl"
          description={projectId ? "Results are stored in the local project database." : "Select a project on Overview before crawling."}
        />
        <RelatedViews views={["Toolbench"]} open={openView} />
        <CrawlBar settingsOpen={settingsOpen} onToggleSettings={() => setSettingsOpen((open) => !open)} onStart={() => void start()} />
        {state.crawling ? <CrawlProgressBlock onControl={(action) => void control(action)} /> : null}
        {state.error ? (
          <div className="sc-error row">
            <p className="grow" role="alert">
              {state.error}
            </p>
            <button type="button" className="btn ghost icon" aria-label="Dismiss error" onClick={() => update({ error: "" })}>
              ×
            </button>
          </div>
        ) : null}
        {job_note(state.jobStatus) ? (
          <p className="sc-note" role="status">
            {job_note(state.jobStatus)}
          </p>
        ) : null}
        <div hidden={!settingsOpen}>
          <CrawlSettings form={form} setForm={setForm} report={report} />
        </div>
        <CrawlReview />
      </div>
    </SiteCrawlContext.Provider>
  );
}
