// Background crawl jobs, facets, crawl summaries and the findings derived
// from a crawl (issue groups, recommendations, requirement checks).
#pragma once

#include <string_view>
#include <vector>

#include "records/record.hpp"

namespace pellark {

// ------------------------------------------------------------ crawl jobs

#define PELLARK_CRAWL_JOB_STATUS_FIELDS(F) \
  F(Text, jobId, kRequired)                \
  F(Text, projectId, kRequired)            \
  F(Text, startUrl, kRequired)             \
  F(Text, state, kRequired)                \
  F(Usize, startedAt, kRequired)           \
  F(Usize, urlCount, kRequired)            \
  F(Optional<I64>, crawlId, kOptional)     \
  F(Optional<Text>, error, kOptional)
PELLARK_RECORD(CrawlJobStatus, crawl_job_status, PELLARK_CRAWL_JOB_STATUS_FIELDS)

// Payload of "crawl-job-finished".
#define PELLARK_CRAWL_JOB_EVENT_FIELDS(F) \
  F(Text, jobId, kRequired)               \
  F(Text, projectId, kRequired)           \
  F(Flag, success, kRequired)             \
  F(Usize, urlCount, kRequired)           \
  F(Optional<I64>, crawlId, kOptional)    \
  F(Optional<Text>, error, kOptional)
PELLARK_RECORD(CrawlJobEvent, crawl_job_event, PELLARK_CRAWL_JOB_EVENT_FIELDS)

#define PELLARK_CRAWL_PROGRESS_FIELDS(F) \
  F(Usize, discoveredCount, kRequired)   \
  F(Usize, queuedCount, kRequired)       \
  F(Usize, limit, kRequired)
PELLARK_RECORD(CrawlProgress, crawl_progress, PELLARK_CRAWL_PROGRESS_FIELDS)

// ---------------------------------------------------------------- facets

#define PELLARK_CRAWL_FACET_ISSUE_FIELDS(F) \
  F(Text, label, kRequired)                 \
  F(Usize, count, kRequired)
PELLARK_RECORD(CrawlFacetIssue, crawl_facet_issue, PELLARK_CRAWL_FACET_ISSUE_FIELDS)
PELLARK_RECORD_READER(CrawlFacetIssue, crawl_facet_issue)

// The counts and summaries both facet records carry, with their read rule.
#define PELLARK_FACET_MAPS_(F, rule)  \
  F(Map<Usize>, tabCounts, rule)      \
  F(Map<Usize>, tabIssueCounts, rule) \
  F(Map<List<Rec<CrawlFacetIssue>>>, issueSummaries, rule)
#define PELLARK_FACET_COUNTS_(F, rule) \
  F(Usize, successCount, rule)         \
  F(Usize, redirectCount, rule)        \
  F(Usize, issueCount, rule)

// Every key defaulted.
#define PELLARK_CRAWL_FACETS_FIELDS(F)               \
  PELLARK_FACET_MAPS_(F, kDefault)                   \
  F(Map<List<Usize>>, tabPositions, kDefault)        \
  F(Map<Map<List<Usize>>>, issuePositions, kDefault) \
  PELLARK_FACET_COUNTS_(F, kDefault)
PELLARK_RECORD(CrawlFacets, crawl_facets, PELLARK_CRAWL_FACETS_FIELDS)
PELLARK_RECORD_READER(CrawlFacets, crawl_facets)

// The facets without position maps; every key required.
#define PELLARK_CRAWL_VIEW_FACETS_FIELDS(F) \
  PELLARK_FACET_MAPS_(F, kRequired)         \
  PELLARK_FACET_COUNTS_(F, kRequired)
PELLARK_RECORD(CrawlViewFacets, crawl_view_facets, PELLARK_CRAWL_VIEW_FACETS_FIELDS)
PELLARK_RECORD_READER(CrawlViewFacets, crawl_view_facets)

// -------------------------------------------------------------- findings

// The keys an issue group has before and after its URLs, in both forms.
#define PELLARK_ISSUE_GROUP_HEAD_(F) \
  F(Text, id, kRequired)             \
  F(Text, title, kRequired)          \
  F(Text, detail, kRequired)         \
  F(Text, impact, kRequired)         \
  F(Text, confidence, kRequired)     \
  F(Text, effort, kRequired)         \
  F(Usize, count, kRequired)
#define PELLARK_ISSUE_GROUP_TAIL_(F) \
  F(Usize, priority, kRequired)      \
  F(Text, lifecycle, kRequired)      \
  F(Text, issueClass, kRequired)     \
  F(Text, issueType, kRequired)      \
  F(Text, fixability, kRequired)     \
  F(Text, status, kRequired)

#define PELLARK_STORED_ISSUE_GROUP_FIELDS(F) \
  PELLARK_ISSUE_GROUP_HEAD_(F)               \
  F(List<Text>, urls, kRequired)             \
  PELLARK_ISSUE_GROUP_TAIL_(F)
PELLARK_RECORD(StoredIssueGroup, stored_issue_group, PELLARK_STORED_ISSUE_GROUP_FIELDS)

// An issue group without its URL list: `count` URLs, of which the first
// three as the group lists them (`firstUrls`).
#define PELLARK_ISSUE_GROUP_SUMMARY_FIELDS(F) \
  PELLARK_ISSUE_GROUP_HEAD_(F)                \
  F(List<Text>, firstUrls, kRequired)         \
  PELLARK_ISSUE_GROUP_TAIL_(F)
PELLARK_RECORD(IssueGroupSummary, issue_group_summary, PELLARK_ISSUE_GROUP_SUMMARY_FIELDS)

// The findings of a newer crawl against an older one: a finding is a
// (group id, URL) pair of a group that is not ignored. `added`: the newer
// crawl's findings the older lacks; `removed`: the reverse. A finding on a
// URL the other crawl did not reach (a partial crawl, one with a coverage
// note) counts as unchecked instead, and so does a finding that depends on
// other URLs (an exact duplicate's twins) the partial crawl did not reach.
// `partial`: "none", "latest" (the newer crawl), "previous" or "both".
// Findings of an analysis run on one of the two crawls only (an issue group
// of the analysis findings that the other crawl was never checked for) are
// not compared: `notCompared` counts them, `notComparedClasses` names their
// issue classes (sorted), and `scoreChange`, the newer score minus the
// older one, leaves them out of both scores (none when either crawl has no
// score).
#define PELLARK_FINDINGS_COMPARISON_FIELDS(F)  \
  F(Usize, added, kRequired)                   \
  F(Usize, removed, kRequired)                 \
  F(Usize, uncheckedNew, kRequired)            \
  F(Usize, uncheckedRemoved, kRequired)        \
  F(Text, partial, kRequired)                  \
  F(Usize, notCompared, kRequired)             \
  F(List<Text>, notComparedClasses, kRequired) \
  F(Optional<I64>, scoreChange, kOptional)
PELLARK_RECORD(FindingsComparison, findings_comparison, PELLARK_FINDINGS_COMPARISON_FIELDS)

// What the dashboard shows of one crawl's issue groups. `score`: the
// site-health score (null when no URL was crawled); `critical`: whether a
// group that is not ignored is critical; `affectedUrls` / `criticalUrls`:
// distinct URLs of the groups that are not ignored / of the critical ones
// among them; `change`: against the crawl asked for as the previous one.
#define PELLARK_CRAWL_FINDINGS_SUMMARY_FIELDS(F)          \
  F(List<Rec<IssueGroupSummary>>, issueGroups, kRequired) \
  F(Optional<I64>, score, kOptional)                      \
  F(Flag, critical, kRequired)                            \
  F(Usize, affectedUrls, kRequired)                       \
  F(Usize, criticalUrls, kRequired)                       \
  F(Optional<Rec<FindingsComparison>>, change, kOptional)
PELLARK_RECORD(CrawlFindingsSummary, crawl_findings_summary, PELLARK_CRAWL_FINDINGS_SUMMARY_FIELDS)

#define PELLARK_STORED_RECOMMENDATION_FIELDS(F) \
  F(I64, id, kRequired)                         \
  F(I64, crawlId, kRequired)                    \
  F(Text, sourceIssueId, kRequired)             \
  F(Text, issueClass, kRequired)                \
  F(Text, issueType, kRequired)                 \
  F(Text, title, kRequired)                     \
  F(Text, action, kRequired)                    \
  F(Text, rationale, kRequired)                 \
  F(Usize, affectedCount, kRequired)            \
  F(List<Text>, urls, kRequired)                \
  F(Usize, priority, kRequired)                 \
  F(Text, status, kRequired)                    \
  F(Text, createdAt, kRequired)
PELLARK_RECORD(StoredRecommendation, stored_recommendation, PELLARK_STORED_RECOMMENDATION_FIELDS)

#define PELLARK_REQUIREMENT_RESULT_FIELDS(F) \
  F(Text, name, kRequired)                   \
  F(List<Text>, urls, kRequired)
PELLARK_RECORD(RequirementResult, requirement_result, PELLARK_REQUIREMENT_RESULT_FIELDS)
PELLARK_RECORD_READER(RequirementResult, requirement_result)

// The `results_json` column: a JSON array of results.
Result<std::vector<RequirementResult>> requirement_results_from_json(std::string_view text);
std::string requirement_results_to_json(const std::vector<RequirementResult>& results);

#define PELLARK_REQUIREMENT_SUMMARY_FIELDS(F) \
  F(Usize, urlCount, kRequired)               \
  F(List<Rec<RequirementResult>>, results, kRequired)
PELLARK_RECORD(RequirementSummary, requirement_summary, PELLARK_REQUIREMENT_SUMMARY_FIELDS)

// -------------------------------------------------------- crawl summaries

// The keys both crawl summaries open with.
#define PELLARK_CRAWL_SUMMARY_HEAD_(F) \
  F(I64, id, kRequired)                \
  F(Text, startUrl, kRequired)         \
  F(I64, urlCount, kRequired)          \
  F(Text, createdAt, kRequired)

// `coverageNote`: why the crawl did not reach every URL it found (it
// stopped at its page limit, or was stopped); null for a complete crawl.
#define PELLARK_CRAWL_SUMMARY_FIELDS(F)                  \
  PELLARK_CRAWL_SUMMARY_HEAD_(F)                         \
  F(List<Rec<StoredIssueGroup>>, issueGroups, kRequired) \
  F(Rec<CrawlFacets>, facets, kRequired)                 \
  F(Optional<Text>, coverageNote, kOptional)
PELLARK_RECORD(CrawlSummary, crawl_summary, PELLARK_CRAWL_SUMMARY_FIELDS)

#define PELLARK_CRAWL_VIEW_SUMMARY_FIELDS(F) \
  PELLARK_CRAWL_SUMMARY_HEAD_(F)             \
  F(Rec<CrawlViewFacets>, facets, kRequired) \
  F(Optional<Text>, coverageNote, kOptional)
PELLARK_RECORD(CrawlViewSummary, crawl_view_summary, PELLARK_CRAWL_VIEW_SUMMARY_FIELDS)

}  // namespace pellark
