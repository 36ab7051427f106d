// The lower half of the Site Crawl view: the stored crawl on show, its
// counts, tabs, results table and the URL inspector. It reads and updates
// the view's shared state through `useSiteCrawl`.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Trash2 } from "lucide-react";
import { delete_crawl, list_crawl_segments, load_crawl_page } from "../../../api/crawls";
import { useAsync } from "../../../hooks";
import { error_text } from "../../../lib/errors";
import type { CrawlRow } from "../../../records";
import { drop_crawl_results } from "../../../services/cache";
import { progress_text, type CrawlSource } from "../../../services/crawl_pages";
import { ExportMenu } from "../../../widgets/ExportMenu";
import { format_date_time } from "../../../widgets/format";
import { Modal } from "../../../widgets/Modal";
import { Select } from "../../../widgets/Select";
import { useSiteCrawl, type SiteCrawlState, type SortDirection } from "../context";
import { CrawlComparison, crawl_option } from "./CrawlComparison";
import { ResultsTable } from "./ResultsTable";
import { Figure, IssueBreakdown, TabStrip } from "./ReviewParts";
import { UrlInspector } from "./UrlInspector";
import { EXPORT_KINDS, type ExportKind } from "./review_exports";
import { CUSTOM_SEGMENT_PREFIX, QUICK_SEGMENTS, displayed_rows } from "./review_rows";
import { useCrawlExport } from "./use_crawl_export";
import "./review.css";

function empty_text(state: SiteCrawlState): string {
  if (state.crawling) return "Crawling…";
  if (state.total !== 0 || state.selectedCrawlId) return `No results in ${state.tab}.`;
  if (state.projectId) return "No saved crawl for this project.";
  return "Select a project on Overview first.";
}

export function CrawlReview(): ReactNode {
  const { state, update: updateState, reloadCrawlViews } = useSiteCrawl();
  // The effects below run on their own inputs only, however often the
  // provider hands out a new `update`.
  const updater = useRef(updateState);
  updater.current = updateState;
  const update = useCallback<typeof updateState>((change) => updater.current(change), []);
  // The error line is shared with the upper half: this half clears only a
  // text it put there itself, once the same kind of work succeeds.
  const shownError = useRef("");
  const showError = useCallback(
    (error: unknown) => {
      shownError.current = error_text(error);
      update({ error: shownError.current });
    },
    [update],
  );
  const clearError = useCallback(() => {
    const mine = shownError.current;
    if (!mine) return;
    shownError.current = "";
    update((s) => (s.error === mine ? { error: "" } : {}));
  }, [update]);
  const { projectId, crawling, selectedCrawlId, crawlViews, tab } = state;
  const [inspected, setInspected] = useState<CrawlRow | null>(null);
  const [exportKind, setExportKind] = useState<ExportKind>("current");

  // Only the crawl on show gives the headline and tabs, never another one.
  const summary = crawlViews.find((v) => String(v.id) === selectedCrawlId);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const facets = crawling ? null : (summary?.facets ?? null);

  // Saved segments of the project (the settings panel may save more).
  const segments = useAsync(() => list_crawl_segments(projectId), [projectId], { enabled: Boolean(projectId) });
  useEffect(() => {
    if (segments.data) update({ segments: segments.data });
  }, [segments.data, update]);
  useEffect(() => {
    if (segments.error !== undefined) showError(segments.error);
  }, [segments.error, showError]);

  // One page of the stored crawl; only the answer to the newest request counts.
  const { issueFilter, query, sortColumn, direction, segment, page, pageSize } = state;
  const stored = !crawling && Boolean(selectedCrawlId);
  const pageLoad = useAsync(
    () =>
      load_crawl_page(Number(selectedCrawlId), {
        tab,
        issueFilter,
        query,
        sort: sortColumn,
        direction,
        segment,
        offset: (page - 1) * pageSize,
        limit: pageSize,
      }),
    [selectedCrawlId, tab, issueFilter, query, sortColumn, direction, segment, page, pageSize],
    { enabled: stored },
  );
  const loading = stored && pageLoad.loading;
  useEffect(() => {
    if (!pageLoad.data) return;
    update({ rows: pageLoad.data.rows, total: pageLoad.data.total });
    clearError();
  }, [pageLoad.data, update, clearError]);
  useEffect(() => {
    if (pageLoad.error !== undefined) showError(pageLoad.error);
  }, [pageLoad.error, showError]);

  const shown = useMemo(
    () => displayed_rows(state.rows, { crawling, tab, issueFilter, segment, segments: state.segments }),
    [state.rows, crawling, tab, issueFilter, segment, state.segments],
  );

  // The crawl on display, read a page at a time where every row counts: the
  // stored crawl, or the live rows of the running one.
  const storedId = selectedCrawlId ? Number(selectedCrawlId) : summary?.id;
  const source = useMemo<CrawlSource | null>(() => {
    if (crawling) return projectId ? { live: projectId } : null;
    return storedId === undefined ? null : { stored: storedId };
  }, [crawling, projectId, storedId]);

  const deleteCrawl = async () => {
    setConfirmDelete(false);
    if (!selectedCrawlId) return;
    try {
      await delete_crawl(Number(selectedCrawlId));
    } catch (error) {
      showError(error);
      return;
    }
    drop_crawl_results(projectId);
    update({ selectedCrawlId: "", rows: [], total: 0, page: 1 });
    await reloadCrawlViews(true);
  };

  const exporter = useCrawlExport({ projectId, kind: exportKind, tab, shown, source, segments: state.segments, onError: showError, onDone: clearError });

  const segmentOptions = [
    ...QUICK_SEGMENTS.map((s) => ({ value: s.value, label: s.label })),
    ...state.segments.map((s) => ({ value: `${CUSTOM_SEGMENT_PREFIX}${s.id}`, label: s.name, description: [s.field, s.operator, s.value].join(" · ") })),
  ];

  const doneCount = state.jobStatus?.urlCount || state.total;

  return (
    <div className="crawl-review stack">
      {crawlViews.length > 0 ? (
        <section className="card crawl-history row" aria-label="Crawl history">
          <div className="stack grow">
            <span className="kicker">Crawl history</span>
            <div className="row">
              <Select
                label="Crawl history"
                value={selectedCrawlId || String(crawlViews[0].id)}
                options={crawlViews.map(crawl_option)}
                onChange={(value) => update({ selectedCrawlId: value, page: 1 })}
              />
              <button type="button" className="btn secondary" disabled={!selectedCrawlId || crawling} onClick={() => setConfirmDelete(true)}>
                <Trash2 size={16} aria-hidden="true" />
                Delete selected crawl
              </button>
            </div>
          </div>
          {crawlViews.length > 1 ? <CrawlComparison views={crawlViews} current={summary} source={source} onError={showError} /> : null}
        </section>
      ) : null}

      <div className="crawl-headline" role="group" aria-label="Crawl summary">
        <Figure label="URLs crawled" value={crawling ? doneCount : (summary?.urlCount ?? 0)} />
        <Figure label="2xx responses" value={facets?.successCount ?? 0} tone="ok" />
        <Figure label="Redirects" value={facets?.redirectCount ?? 0} tone="warning" />
        <Figure label="URLs with issues" value={facets?.issueCount ?? 0} tone="critical" />
      </div>

      <TabStrip
        tab={tab}
        counts={facets?.tabCounts ?? {}}
        issueCounts={facets?.tabIssueCounts ?? {}}
        onChoose={(name) => update({ tab: name, issueFilter: "all", page: 1 })}
      />

      <IssueBreakdown
        count={facets?.tabIssueCounts?.[tab] ?? 0}
        issues={facets?.issueSummaries?.[tab] ?? []}
        filter={issueFilter}
        onFilter={(label) => update({ issueFilter: label, page: 1 })}
      />

      <ResultsTable
        tab={tab}
        rows={shown}
        total={crawling ? doneCount : state.total}
        page={page}
        pageSize={pageSize}
        sortColumn={sortColumn}
        direction={direction}
        query={query}
        interactive={!crawling}
        loading={loading}
        empty={empty_text(state)}
        onOpen={setInspected}
        onPage={(next) => update({ page: next })}
        onPageSize={(size) => update({ pageSize: size, page: 1 })}
        onSort={(column: string, dir: SortDirection) => update({ sortColumn: column, direction: dir, page: 1 })}
        onQuery={(text) => update({ query: text, page: 1 })}
        toolbar={
          <>
            <Select label="Crawl segment" value={segment} options={segmentOptions} onChange={(value) => update({ segment: value, page: 1 })} />
            <Select
              label="Bulk export report"
              value={exportKind}
              options={EXPORT_KINDS.map((k) => ({ value: k.value, label: k.label, description: k.value === "current" ? `${tab} filters` : k.description }))}
              onChange={(value) => setExportKind(value as ExportKind)}
            />
            <ExportMenu label="Bulk export" disabled={shown.length === 0 || !projectId || exporter.exporting} onExport={exporter.start} />
            {exporter.exporting ? (
              <span className="row export-progress" role="status">
                <span className="caption">{exporter.progress ? `Exporting… ${progress_text(exporter.progress)}` : "Exporting…"}</span>
                <button type="button" className="btn ghost" onClick={exporter.cancel}>
                  Cancel export
                </button>
              </span>
            ) : null}
          </>
        }
      />

      {confirmDelete && summary ? (
        <Modal
          title="Delete this crawl?"
          onClose={() => setConfirmDelete(false)}
          footer={
            <>
              <button type="button" className="btn secondary" onClick={() => setConfirmDelete(false)}>
                Cancel
              </button>
              <button type="button" className="btn danger" onClick={() => void deleteCrawl()}>
                Delete crawl
              </button>
            </>
          }
        >
          <p>
            The crawl of {summary.urlCount} URLs from {format_date_time(summary.createdAt)} and all its results will be removed from the local project database.
            This cannot be undone.
          </p>
        </Modal>
      ) : null}
      {inspected ? <UrlInspector row={inspected} source={source} onClose={() => setInspected(null)} /> : null}
    </div>
  );
}
