/*
 * Defines the JSON codecs for every crawl-job, facet, findings and summary record declared in the
 * header. Each definition takes the same field-list macro as its declaration, so a field added to
 * a list changes the struct and its JSON form together. Four records also get a reader definition:
 * CrawlFacetIssue, CrawlFacets, CrawlViewFacets and RequirementResult. The two functions at the
 * end handle the `results_json` column, an array of requirement results, with the generic vector
 * codecs.
 */
#include "records/crawl_jobs.hpp"

#include "records/record_define.hpp"

namespace pellark {

// The codecs of the records declared in crawl_jobs.hpp.
PELLARK_RECORD_DEFINE(CrawlJobStatus, crawl_job_status, PELLARK_CRAWL_JOB_STATUS_FIELDS)
PELLARK_RECORD_DEFINE(CrawlJobEvent, crawl_job_event, PELLARK_CRAWL_JOB_EVENT_FIELDS)
PELLARK_RECORD_DEFINE(CrawlProgress, crawl_progress, PELLARK_CRAWL_PROGRESS_FIELDS)
PELLARK_RECORD_DEFINE(CrawlFacetIssue, crawl_facet_issue, PELLARK_CRAWL_FACET_ISSUE_FIELDS)
PELLARK_RECORD_READER_DEFINE(CrawlFacetIssue, crawl_facet_issue)
PELLARK_RECORD_DEFINE(CrawlFacets, crawl_facets, PELLARK_CRAWL_FACETS_FIELDS)
PELLARK_RECORD_READER_DEFINE(CrawlFacets, crawl_facets)
PELLARK_RECORD_DEFINE(CrawlViewFacets, crawl_view_facets, PELLARK_CRAWL_VIEW_FACETS_FIELDS)
PELLARK_RECORD_READER_DEFINE(CrawlViewFacets, crawl_view_facets)
PELLARK_RECORD_DEFINE(StoredIssueGroup, stored_issue_group, PELLARK_STORED_ISSUE_GROUP_FIELDS)
PELLARK_RECORD_DEFINE(IssueGroupSummary, issue_group_summary, PELLARK_ISSUE_GROUP_SUMMARY_FIELDS)
PELLARK_RECORD_DEFINE(FindingsComparison, findings_comparison, PELLARK_FINDINGS_COMPARISON_FIELDS)
PELLARK_RECORD_DEFINE(CrawlFindingsSummary, crawl_findings_summary, PELLARK_CRAWL_FINDINGS_SUMMARY_FIELDS)
PELLARK_RECORD_DEFINE(StoredRecommendation, stored_recommendation, PELLARK_STORED_RECOMMENDATION_FIELDS)
PELLARK_RECORD_DEFINE(RequirementResult, requirement_result, PELLARK_REQUIREMENT_RESULT_FIELDS)
PELLARK_RECORD_READER_DEFINE(RequirementResult, requirement_result)
PELLARK_RECORD_DEFINE(RequirementSummary, requirement_summary, PELLARK_REQUIREMENT_SUMMARY_FIELDS)
PELLARK_RECORD_DEFINE(CrawlSummary, crawl_summary, PELLARK_CRAWL_SUMMARY_FIELDS)
PELLARK_RECORD_DEFINE(CrawlViewSummary, crawl_view_summary, PELLARK_CRAWL_VIEW_SUMMARY_FIELDS)

Result<std::vector<RequirementResult>> requirement_results_from_json(std::string_view text) {
  // The vector codec reads each array element with the RequirementResult codec defined above; a
  // failure comes back through the Result rather than as a list.
  return from_json<std::vector<RequirementResult>>(text);
}
// Writes the same array shape that requirement_results_from_json reads back.
std::string requirement_results_to_json(const std::vector<RequirementResult>& results) { return to_json(results); }

}  // namespace pellark
