// Document-level HTML checks and the AMP baseline checks of a crawled page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crawl/html_document.hpp"
#include "records/crawl_row.hpp"

namespace pellark {

// Whether the page declares itself an AMP document (" amp" or the
// high-voltage sign in its <html> start tag).
bool is_amp_document(std::string_view html);

// Appends the HTML findings to `html_issues` and, for an AMP document, the
// AMP findings to `amp_issues`. Never fails.
void validate_html_and_amp(std::string_view html, const HtmlDocument& doc, std::vector<std::string>& html_issues,
                           std::vector<std::string>& amp_issues);
// The same into the row's technical audit (htmlIssues and ampIssues only).
inline void validate_html_and_amp(std::string_view html, const HtmlDocument& doc, TechnicalAudit& audit) {
  validate_html_and_amp(html, doc, audit.htmlIssues, audit.ampIssues);
}

}  // namespace pellark
