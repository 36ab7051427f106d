// One crawled URL (`CrawlRow`) with its technical audit, a page of rows and
// one redirect step.
#pragma once

#include <string_view>
#include <vector>

#include "records/record.hpp"

namespace pellark {

// The per-page audit lists; every key defaulted.
#define PELLARK_TECHNICAL_AUDIT_FIELDS(F)       \
  F(List<Text>, hreflangIssues, kDefault)       \
  F(List<Text>, structuredDataIssues, kDefault) \
  F(List<Text>, accessibilityIssues, kDefault)  \
  F(List<Text>, crawlLimitIssues, kDefault)     \
  F(List<Text>, htmlIssues, kDefault)           \
  F(List<Text>, ampIssues, kDefault)            \
  F(List<Text>, grammarIssues, kDefault)        \
  F(Text, grammarError, kDefault)
PELLARK_RECORD(TechnicalAudit, technical_audit, PELLARK_TECHNICAL_AUDIT_FIELDS)
PELLARK_RECORD_READER(TechnicalAudit, technical_audit)

// The link lists hold shared texts: a crawl's rows share one buffer per
// distinct address (menus and footers repeat on every page).
// `sizeBytes`: for a page read as HTML, the bytes of its text as read (UTF-8,
// after content decoding; the rendered HTML when the crawl renders); for any
// other response (image, PDF, style sheet), the body's bytes as sent on the
// wire, before content decoding (a gzipped transfer counts its compressed
// bytes); 0 when the body could not be read.
#define PELLARK_CRAWL_ROW_FIELDS(F)               \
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
  F(List<Shared>, outgoingUrls, kDefault)         \
  F(List<Shared>, externalOutgoingUrls, kDefault) \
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
PELLARK_RECORD(CrawlRow, crawl_row, PELLARK_CRAWL_ROW_FIELDS)
PELLARK_RECORD_READER(CrawlRow, crawl_row)

// One step of a redirect chain (written only).
#define PELLARK_REDIRECT_HOP_FIELDS(F) \
  F(Text, url, kRequired)              \
  F(U16, status, kRequired)            \
  F(Text, location, kRequired)
PELLARK_RECORD(RedirectHop, redirect_hop, PELLARK_REDIRECT_HOP_FIELDS)

// The most rows one page holds, for stored and live crawls alike.
inline constexpr std::uint64_t CRAWL_PAGE_MAX_ROWS = 500;

// One page of rows with the number of rows it was cut from (written only).
#define PELLARK_CRAWL_PAGE_FIELDS(F)      \
  F(List<Rec<CrawlRow>>, rows, kRequired) \
  F(Usize, total, kRequired)
PELLARK_RECORD(CrawlPage, crawl_page, PELLARK_CRAWL_PAGE_FIELDS)

// A JSON array of rows, each in the object or the array form; one element
// that cannot be read fails the whole list.
Result<std::vector<CrawlRow>> crawl_rows_from_json(std::string_view text);

std::string crawl_rows_to_json(const std::vector<CrawlRow>& rows);

}  // namespace pellark
