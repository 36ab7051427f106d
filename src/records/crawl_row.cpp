/*
 * Defines the codecs for the audit, row, redirect-hop and page records, and reads or writes whole
 * row lists as JSON arrays. Only TechnicalAudit and CrawlRow get reader definitions.
 */
#include "records/crawl_row.hpp"

#include "records/record_define.hpp"

namespace pellark {

// The codecs of the records declared in crawl_row.hpp.
PELLARK_RECORD_DEFINE(TechnicalAudit, technical_audit, PELLARK_TECHNICAL_AUDIT_FIELDS)
PELLARK_RECORD_READER_DEFINE(TechnicalAudit, technical_audit)
PELLARK_RECORD_DEFINE(CrawlRow, crawl_row, PELLARK_CRAWL_ROW_FIELDS)
PELLARK_RECORD_READER_DEFINE(CrawlRow, crawl_row)
PELLARK_RECORD_DEFINE(RedirectHop, redirect_hop, PELLARK_REDIRECT_HOP_FIELDS)
PELLARK_RECORD_DEFINE(CrawlPage, crawl_page, PELLARK_CRAWL_PAGE_FIELDS)

Result<std::vector<CrawlRow>> crawl_rows_from_json(std::string_view text) {
  // Each element goes through the CrawlRow codec defined above.
  return from_json<std::vector<CrawlRow>>(text);
}

std::string crawl_rows_to_json(const std::vector<CrawlRow>& rows) { return to_json(rows); }

}  // namespace pellark
