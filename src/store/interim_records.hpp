// Temporary stand-ins for the row and facet records until the records module
// lands; field names follow the JSON keys in snake case.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace pellark {

struct TechnicalAudit {
  std::vector<std::string> hreflang_issues;
  std::vector<std::string> structured_data_issues;
  std::vector<std::string> accessibility_issues;
  std::vector<std::string> crawl_limit_issues;
  std::vector<std::string> html_issues;
  std::vector<std::string> amp_issues;
  std::vector<std::string> grammar_issues;
  std::string grammar_error;
};

struct CrawlRow {
  std::string url;
  std::uint16_t status = 0;
  std::string content_type;
  std::string title;
  std::string description;
  std::string h1;
  std::string h2;
  std::string canonical;
  std::uint64_t word_count = 0;
  std::uint64_t depth = 0;
  std::uint64_t internal_links = 0;
  std::uint64_t external_links = 0;
  std::uint64_t inlinks = 0;
  std::string indexability;
  std::string robots;
  std::string x_robots_tag;
  std::uint64_t size_bytes = 0;
  unsigned __int128 response_time_ms = 0;
  std::string cdn_provider;
  double carbon_estimate_grams = 0.0;
  std::string final_url;
  std::vector<std::string> outgoing_urls;
  std::vector<std::string> external_outgoing_urls;
  std::string content_hash;
  std::string content_fingerprint;
  std::uint64_t hreflang_count = 0;
  std::uint64_t structured_data_count = 0;
  std::uint64_t missing_alt_count = 0;
  std::string language;
  std::vector<std::string> security_issues;
  std::vector<std::string> javascript_errors;
  TechnicalAudit audit;
  std::unordered_map<std::string, std::string> custom_extractions;
  std::vector<std::string> tabs;
  std::unordered_map<std::string, std::vector<std::string>> issues;
};

struct CrawlFacetIssue {
  std::string label;
  std::uint64_t count = 0;
};

struct CrawlFacets {
  std::unordered_map<std::string, std::uint64_t> tab_counts;
  std::unordered_map<std::string, std::uint64_t> tab_issue_counts;
  std::unordered_map<std::string, std::vector<CrawlFacetIssue>> issue_summaries;
  std::unordered_map<std::string, std::vector<std::uint64_t>> tab_positions;
  std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::uint64_t>>>
      issue_positions;
  std::uint64_t success_count = 0;
  std::uint64_t redirect_count = 0;
  std::uint64_t issue_count = 0;
};

struct CrawlViewFacets {
  std::unordered_map<std::string, std::uint64_t> tab_counts;
  std::unordered_map<std::string, std::uint64_t> tab_issue_counts;
  std::unordered_map<std::string, std::vector<CrawlFacetIssue>> issue_summaries;
  std::uint64_t success_count = 0;
  std::uint64_t redirect_count = 0;
  std::uint64_t issue_count = 0;
};

struct CrawlPage {
  std::vector<CrawlRow> rows;
  std::uint64_t total = 0;
};

}  // namespace pellark
