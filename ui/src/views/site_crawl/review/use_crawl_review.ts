// The results review's state: the project's saved segments and the page of
// the stored crawl on show (only the newest answer counts), the rows on
// display, the inspected row, deleting the chosen crawl and the bulk export.
// It reads and updates the Site Crawl view's shared state through
// `useSiteCrawl`. The error line is shared with the upper half: this half
// clears only a text it put there itself, once the same kind of work
// succeeds.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { delete_crawl, list_crawl_segments, load_crawl_page } from "../../../api/crawls";
import { useAsync } from "../../../hooks";
import { error_text } from "../../../lib/errors";
import type { CrawlRow } from "../../../records";
import { drop_crawl_results } from "../../../api/transport/cache";
import { useSiteCrawl } from "../context";
import { after_stopped_segment, display_source, page_query, reads_stored_page, same_choice, shown_summary, type ReviewChoice } from "./crawl_review";
import type { ExportKind } from "./review_exports";
import { chosen_segment, displayed_rows } from "./review_rows";
import { useCrawlExport } from "./use_crawl_export";
import { useSegmentHits } from "./use_segment_hits";

export function useCrawlReview() {
  const { state, update: updateState, reloadCrawlViews } = useSiteCrawl();
  // The effects below run on their own inputs only, however often the
  // provider hands out a new `update`.
  const updater = useRef(updateState);
  updater.current = updateState;
  const update = useCallback<typeof updateState>((change) => updater.current(change), []);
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
  const { projectId, crawling, selectedCrawlId, tab } = state;
  const [inspected, setInspected] = useState<CrawlRow | null>(null);
  const [exportKind, setExportKind] = useState<ExportKind>("current");
  const [confirmDelete, setConfirmDelete] = useState(false);
  const summary = shown_summary(state);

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
  const stored = reads_stored_page(state);
  const pageLoad = useAsync(
    () => load_crawl_page(Number(selectedCrawlId), page_query({ tab, issueFilter, query, sortColumn, direction, segment, page, pageSize })),
    [selectedCrawlId, tab, issueFilter, query, sortColumn, direction, segment, page, pageSize],
    { enabled: stored },
  );
  useEffect(() => {
    if (!pageLoad.data) return;
    update({ rows: pageLoad.data.rows, total: pageLoad.data.total });
    clearError();
  }, [pageLoad.data, update, clearError]);
  useEffect(() => {
    if (pageLoad.error !== undefined) showError(pageLoad.error);
  }, [pageLoad.error, showError]);

  // A segment whose expression is stopped gives way to every row, with the
  // reason. The reason stays in the error line until the user acts (another
  // crawl, tab, filter, order or page, or the line's dismissal): the page
  // load that follows the stop leaves it.
  const latest = useRef(state);
  latest.current = state;
  const stopped = useRef<{ text: string; choice: ReviewChoice } | null>(null);
  const stopSegment = useCallback(
    (text: string) => {
      stopped.current = { text, choice: after_stopped_segment(latest.current) };
      update({ segment: "all", page: 1, error: text });
    },
    [update],
  );
  useEffect(() => {
    const notice = stopped.current;
    const choice = { selectedCrawlId, tab, issueFilter, query, sortColumn, direction, segment, page, pageSize };
    if (!notice || same_choice(notice.choice, choice)) return;
    stopped.current = null;
    update((s) => (s.error === notice.text ? { error: "" } : {}));
  }, [selectedCrawlId, tab, issueFilter, query, sortColumn, direction, segment, page, pageSize, update]);
  const hits = useSegmentHits(state.rows, segment, state.segments, stopSegment);
  // A regular expression's rows are not known until the worker answers.
  const pending = chosen_segment(segment, state.segments)?.operator === "regex" && hits === null;
  const shown = useMemo(
    () => displayed_rows(state.rows, { crawling, tab, issueFilter, segment, segments: state.segments, hits }),
    [state.rows, crawling, tab, issueFilter, segment, state.segments, hits],
  );
  const source = useMemo(() => display_source({ crawling, projectId, selectedCrawlId }), [crawling, projectId, selectedCrawlId]);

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

  return {
    state,
    update,
    summary,
    shown,
    pending,
    source,
    loading: stored && pageLoad.loading,
    showError,
    inspected,
    setInspected,
    exportKind,
    setExportKind,
    exporter,
    confirmDelete,
    setConfirmDelete,
    deleteCrawl,
  };
}
