// The Site Crawl view: the shared state's provider around the crawl review.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { CrawlViewSummary } from "../../records";
import { load_crawl_views, load_project } from "../../services/loaders";
import type { ViewProps } from "../../shell/view_props";
import { ViewHeader } from "../../design/components";
import { SiteCrawlContext, initial_site_crawl_state, type SiteCrawlContextValue, type SiteCrawlState } from "./context";
import { CrawlReview } from "./review/CrawlReview";

export function SiteCrawlView({ projectId }: ViewProps): ReactNode {
  const [state, setState] = useState<SiteCrawlState>(initial_site_crawl_state);
  const current = useRef(state);
  current.current = state;

  const update = useCallback<SiteCrawlContextValue["update"]>((change) => {
    setState((s) => ({ ...s, ...(typeof change === "function" ? change(s) : change) }));
  }, []);

  const reloadCrawlViews = useCallback(
    async (force = false) => {
      const id = current.current.projectId;
      if (!id) return;
      try {
        const views = (await load_crawl_views(id, force)) as unknown as CrawlViewSummary[];
        update((s) => ({ crawlViews: views, selectedCrawlId: s.selectedCrawlId || (views[0] ? String(views[0].id) : "") }));
      } catch (error) {
        update({ error: error instanceof Error ? error.message : String(error) });
      }
    },
    [update],
  );

  useEffect(() => {
    let live = true;
    load_project(projectId).then(
      (project) => {
        if (!live) return;
        update({ projectId: project ? projectId : "", startUrl: String(project?.domain ?? ""), crawlSize: "0" });
        current.current = { ...current.current, projectId: project ? projectId : "" };
        void reloadCrawlViews();
      },
      (error: unknown) => live && update({ error: error instanceof Error ? error.message : String(error) }),
    );
    return () => {
      live = false;
    };
  }, [projectId, update, reloadCrawlViews]);

  const value = useMemo(() => ({ state, update, reloadCrawlViews }), [state, update, reloadCrawlViews]);
  return (
    <SiteCrawlContext.Provider value={value}>
      <div className="view">
        <ViewHeader
          kicker="WEBSITE CRAWLER"
          title="Site Crawl"
          description={state.projectId ? "Results are stored in the local project database." : "Select a project on Overview before crawling."}
        />
        {state.error ? (
          <p className="notice error" role="alert">
            {state.error}
          </p>
        ) : null}
        <CrawlReview />
      </div>
    </SiteCrawlContext.Provider>
  );
}
