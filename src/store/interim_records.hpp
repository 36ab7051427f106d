// Stand-ins for the row, facet and findings records until the records module
// defines them; same field tables, so the JSON forms match.
#pragma once

#include "records/record.hpp"

namespace pellark {

// TechnicalAudit's fields as F(type, name, rule) entries, handed to PELLARK_RECORD on the next
// line. Every entry here is kDefault.
#define PELLARK_INTERIM_AUDIT_FIELDS(F)    \
  F(List<Text>, hreflangIssues, kDefault)       \
  F(List<Text>, structuredDataIssues, kDefault) \
  F(List<Text>, accessibilityIssues, kDefault)  \
  F(List<Text>, crawlLimitIssues, kDefault)     \
  F(List<Text>, htmlIssues, kDefault)           \
  F(List<Text>, ampIssues, kDefault)            \
  F(List<Text>, grammarIssues, kDefault)        \
  F(Text, grammarError, kDefault)
// Defined before CrawlRow, whose table names it as Rec<TechnicalAudit> for the audit field.
PELLARK_RECORD(TechnicalAudit, technical_audit, PELLARK_INTERIM_AUDIT_FIELDS)
PELLARK_RECORD_READER(TechnicalAudit, technical_audit)

#define PELLARK_INTERIM_ROW_FIELDS(F)             \
  F(Text, url, kRequired)                         \
  F(U16, status, kRequired)                       \
  F(Text, contentType, kRequired)                 \
  F(Text, title, kRequired)                       \
  F(Text, description, kRequired)                 \
  F(Text, h1, kRequired)                          \
  F(Text, h2, kDefault)                           \
  F(Text, canonical, kRequired)                   \
  F(Usize, wordCount, kRequired)                  \
  F(Usize, depth, kRequired)                      \
  F(Usize, internalLinks, kRequired)              \
  F(Usize, externalLinks, kRequired)              \
  F(Usize, inlinks, kDefault)                     \
  F(Text, indexability, kRequired)                \
  F(Text, robots, kDefault)                       \
  F(Text, xRobotsTag, kDefault)                   \
  F(Usize, sizeBytes, kDefault)                   \
  F(U128, responseTimeMs, kDefault)               \
  F(Text, cdnProvider, kDefault)                  \
  F(F64, carbonEstimateGrams, kDefault)           \
  F(Text, finalUrl, kDefault)                     \
  F(List<Text>, outgoingUrls, kDefault)           \
  F(List<Text>, externalOutgoingUrls, kDefault)   \
  F(Text, contentHash, kDefault)                  \
  F(Text, contentFingerprint, kDefault)           \
  F(Usize, hreflangCount, kDefault)               \
  F(Usize, structuredDataCount, kDefault)         \
  F(Usize, missingAltCount, kDefault)             \
  F(Text, language, kDefault)                     \
  F(List<Text>, securityIssues, kDefault)         \
  F(List<Text>, javascriptErrors, kDefault)       \
  F(Rec<TechnicalAudit>, audit, kDefault)         \
  F(Map<Text>, customExtractions, kDefault)       \
  F(List<Text>, tabs, kDefault)                   \
  F(Map<List<Text>>, issues, kDefault)
PELLARK_RECORD(CrawlRow, crawl_row, PELLARK_INTERIM_ROW_FIELDS)
PELLARK_RECORD_READER(CrawlRow, crawl_row)

#define PELLARK_INTERIM_FACET_ISSUE_FIELDS(F) \
  F(Text, label, kRequired)                   \
  F(U64, count, kRequired)
PELLARK_RECORD(CrawlFacetIssue, crawl_facet_issue, PELLARK_INTERIM_FACET_ISSUE_FIELDS)
PELLARK_RECORD_READER(CrawlFacetIssue, crawl_facet_issue)

#define PELLARK_INTERIM_FACETS_FIELDS(F)                     \
  F(Map<U64>, tabCounts, kDefault)                           \
  F(Map<U64>, tabIssueCounts, kDefault)                      \
  F(Map<List<Rec<CrawlFacetIssue>>>, issueSummaries, kDefault) \
  F(Map<List<U64>>, tabPositions, kDefault)                  \
  F(Map<Map<List<U64>>>, issuePositions, kDefault)           \
  F(U64, successCount, kDefault)                             \
  F(U64, redirectCount, kDefault)                            \
  F(U64, issueCount, kDefault)
PELLARK_RECORD(CrawlFacets, crawl_facets, PELLARK_INTERIM_FACETS_FIELDS)
PELLARK_RECORD_READER(CrawlFacets, crawl_facets)

#define PELLARK_INTERIM_VIEW_FACETS_FIELDS(F)                  \
  F(Map<U64>, tabCounts, kRequired)                            \
  F(Map<U64>, tabIssueCounts, kRequired)                       \
  F(Map<List<Rec<CrawlFacetIssue>>>, issueSummaries, kRequired) \
  F(U64, successCount, kRequired)                              \
  F(U64, redirectCount, kRequired)                             \
  F(U64, issueCount, kRequired)
PELLARK_RECORD(CrawlViewFacets, crawl_view_facets, PELLARK_INTERIM_VIEW_FACETS_FIELDS)
PELLARK_RECORD_READER(CrawlViewFacets, crawl_view_facets)

#define PELLARK_INTERIM_PAGE_FIELDS(F) \
  F(List<Rec<CrawlRow>>, rows, kRequired) \
  F(Usize, total, kRequired)
PELLARK_RECORD(CrawlPage, crawl_page, PELLARK_INTERIM_PAGE_FIELDS)

#define PELLARK_INTERIM_GROUP_FIELDS(F) \
  F(Text, id, kRequired)                \
  F(Text, title, kRequired)             \
  F(Text, detail, kRequired)            \
  F(Text, impact, kRequired)            \
  F(Text, confidence, kRequired)        \
  F(Text, effort, kRequired)            \
  F(U64, count, kRequired)              \
  F(List<Text>, urls, kRequired)        \
  F(U64, priority, kRequired)           \
  F(Text, lifecycle, kRequired)         \
  F(Text, issueClass, kRequired)        \
  F(Text, issueType, kRequired)         \
  F(Text, fixability, kRequired)        \
  F(Text, status, kRequired)
PELLARK_RECORD(StoredIssueGroup, stored_issue_group, PELLARK_INTERIM_GROUP_FIELDS)

#define PELLARK_INTERIM_RECOMMENDATION_FIELDS(F) \
  F(I64, id, kRequired)                          \
  F(I64, crawlId, kRequired)                     \
  F(Text, sourceIssueId, kRequired)              \
  F(Text, issueClass, kRequired)                 \
  F(Text, issueType, kRequired)                  \
  F(Text, title, kRequired)                      \
  F(Text, action, kRequired)                     \
  F(Text, rationale, kRequired)                  \
  F(U64, affectedCount, kRequired)               \
  F(List<Text>, urls, kRequired)                 \
  F(U64, priority, kRequired)                    \
  F(Text, status, kRequired)                     \
  F(Text, createdAt, kRequired)
PELLARK_RECORD(StoredRecommendation, stored_recommendation, PELLARK_INTERIM_RECOMMENDATION_FIELDS)

#define PELLARK_INTERIM_REQUIREMENT_FIELDS(F) \
  F(Text, name, kRequired)                    \
  F(List<Text>, urls, kRequired)
PELLARK_RECORD(RequirementResult, requirement_result, PELLARK_INTERIM_REQUIREMENT_FIELDS)
PELLARK_RECORD_READER(RequirementResult, requirement_result)

#define PELLARK_INTERIM_REQUIREMENT_SUMMARY_FIELDS(F) \
  F(U64, urlCount, kRequired)                         \
  F(List<Rec<RequirementResult>>, results, kRequired)
PELLARK_RECORD(RequirementSummary, requirement_summary, PELLARK_INTERIM_REQUIREMENT_SUMMARY_FIELDS)

#define PELLARK_INTERIM_FINDING_FIELDS(F)      \
  F(Text, source, kRequired)                   \
  F(Text, name, kRequired)                     \
  F(Text, severity, kRequired)                 \
  F(Text, fix, kRequired)                      \
  F(List<Text>, urls, kRequired)               \
  F(Optional<Text>, confidence, kOptional)     \
  F(Optional<Text>, effort, kOptional)         \
  F(Optional<Text>, fixability, kOptional)
PELLARK_RECORD(RequirementFindingInput, requirement_finding_input, PELLARK_INTERIM_FINDING_FIELDS)
PELLARK_RECORD_READER(RequirementFindingInput, requirement_finding_input)

#define PELLARK_INTERIM_SUMMARY_FIELDS(F)            \
  F(I64, id, kRequired)                              \
  F(Text, startUrl, kRequired)                       \
  F(I64, urlCount, kRequired)                        \
  F(Text, createdAt, kRequired)                      \
  F(List<Rec<StoredIssueGroup>>, issueGroups, kRequired) \
  F(Rec<CrawlFacets>, facets, kRequired)
PELLARK_RECORD(CrawlSummary, crawl_summary, PELLARK_INTERIM_SUMMARY_FIELDS)

#define PELLARK_INTERIM_VIEW_SUMMARY_FIELDS(F) \
  F(I64, id, kRequired)                        \
  F(Text, startUrl, kRequired)                 \
  F(I64, urlCount, kRequired)                  \
  F(Text, createdAt, kRequired)                \
  F(Rec<CrawlViewFacets>, facets, kRequired)
PELLARK_RECORD(CrawlViewSummary, crawl_view_summary, PELLARK_INTERIM_VIEW_SUMMARY_FIELDS)

}  // namespace pellark
