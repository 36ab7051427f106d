// The lower half of the Site Crawl view: the stored crawl on show, its
// counts, tabs, results table and the URL inspector. Its state and calls
// live in use_crawl_review, its rules in crawl_review.ts.
import type { ReactNode } from "react";
import { Trash2 } from "lucide-react";
import { progress_text } from "../../../lib/pages";
import { count_text } from "../../../lib/text";
import { ExportMenu } from "../../../widgets/ExportMenu";
import { format_date_time } from "../../../widgets/format";
import { Modal } from "../../../widgets/Modal";
import { Select } from "../../../widgets/Select";
import type { SortDirection } from "../context";
import { CrawlComparison } from "./CrawlComparison";
import {
  crawl_headline,
  crawl_option,
  empty_text,
  export_kind_options,
  page_filter,
  range_text,
  segment_options,
  shown_facets,
  type ShownPage,
} from "./crawl_review";
import { ResultsTable } from "./ResultsTable";
import { Figure, IssueBreakdown, TabStrip } from "./ReviewParts";
import { UrlInspector } from "./UrlInspector";
import type { ExportKind } from "./review_exports";
import { useCrawlReview } from "./use_crawl_review";
import "./review.css";

export function CrawlReview(): ReactNode {
  const review = useCrawlReview();
  const { state, update, summary, shown, source, exporter, inspected, setInspected, confirmDelete, setConfirmDelete } = review;
  const { projectId, crawling, selectedCrawlId, crawlViews, tab, issueFilter, query, sortColumn, direction, segment, page, pageSize } = state;
  const facets = shown_facets(state, summary);
  const headline = crawl_headline(state, summary);
  const shownPage: ShownPage = {
    page,
    pageSize,
    total: headline.total,
    received: state.rows.length,
    shown: shown.length,
    filter: page_filter(state),
    pending: review.pending,
  };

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
          {crawlViews.length > 1 ? <CrawlComparison views={crawlViews} current={summary} source={source} onError={review.showError} /> : null}
        </section>
      ) : null}

      <div className="crawl-headline" role="group" aria-label="Crawl summary">
        <Figure label="URLs crawled" value={headline.crawled} />
        <Figure label="2xx responses" value={headline.success} tone="ok" />
        <Figure label="Redirects" value={headline.redirects} tone="warning" />
        <Figure label="URLs with issues" value={headline.issues} tone="critical" />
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
        total={headline.total}
        page={page}
        pageSize={pageSize}
        sortColumn={sortColumn}
        direction={direction}
        query={query}
        interactive={!crawling}
        loading={review.loading}
        range={range_text(shownPage)}
        empty={empty_text(state, shownPage)}
        onOpen={setInspected}
        onPage={(next) => update({ page: next })}
        onPageSize={(size) => update({ pageSize: size, page: 1 })}
        onSort={(column: string, dir: SortDirection) => update({ sortColumn: column, direction: dir, page: 1 })}
        onQuery={(text) => update({ query: text, page: 1 })}
        toolbar={
          <>
            <Select label="Crawl segment" value={segment} options={segment_options(state.segments)} onChange={(value) => update({ segment: value, page: 1 })} />
            <Select
              label="Bulk export report"
              value={review.exportKind}
              options={export_kind_options(tab)}
              onChange={(value) => review.setExportKind(value as ExportKind)}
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
              <button type="button" className="btn danger" onClick={() => void review.deleteCrawl()}>
                Delete crawl
              </button>
            </>
          }
        >
          <p>
            The crawl of {count_text(summary.urlCount, "URL")} from {format_date_time(summary.createdAt)} and all its results will be removed from the local
            project database. This cannot be undone.
          </p>
        </Modal>
      ) : null}
      {inspected ? <UrlInspector row={inspected} source={source} onClose={() => setInspected(null)} /> : null}
    </div>
  );
}
