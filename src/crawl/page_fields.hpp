// Measurement of one fetched page: the content fields of its row, the audit
// lists and the URLs the page leads to (same-host links, then same-host
// images), from one parse of its HTML text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/html_document.hpp"
#include "crawl/selectors.hpp"
#include "crawl/url_rules.hpp"
#include "lib/shared_text.hpp"
#include "lib/url.hpp"
#include "records/crawl_row.hpp"

namespace pellark {

// A URL the page offers to the crawl queue. Links and images are bounded
// offers (the queue takes them only while it is small enough), redirect
// targets are not.
struct QueueOffer {
  Url url;
  std::uint64_t depth = 0;
  std::uint64_t hops = 0;
  bool bounded = true;
};

struct GrammarCheckSettings {
  std::string endpoint;
  std::string language = "auto";
  std::size_t max_chars = 20000;
};

// What the page checks read of a crawl's settings, prepared once per crawl.
struct PageCheckSettings {
  std::string crawl_host;
  std::uint64_t max_links_per_page = UINT64_MAX;
  std::optional<std::uint64_t> max_page_bytes;
  std::optional<Selector> content_area;
  std::vector<Selector> exclusions;
  std::optional<GrammarCheckSettings> language_tool;
  CrawlUrlRules url_rules;
  // The link addresses of the crawl's rows, one buffer per distinct address
  // (shared by every page thread); none: each row has its own copies.
  std::shared_ptr<TextInterner> link_texts;
};

// The response facts the page checks use.
struct PageFacts {
  const Url* url = nullptr;  // as requested: the base of every reference
  std::uint64_t depth = 0;
  int status = 200;
  std::string x_robots_tag;  // lower-cased, empty when absent
  bool hsts = false;
  bool csp = false;
};

// Fills the content fields, the audit lists (after any accessibility entries
// already in the row) and `indexability` of `row` from `html`, and appends the
// page's same-host links and then its same-host images to `offers`. An error
// response (status 300 and above) gets no HTML-validation, AMP or
// accessibility findings, the renderer's included: its body is no page of the
// site. An image counts as missing alt text only without an alt attribute
// (alt="" marks a decorative image); a link has an accessible name from its
// text, the alt text of an image inside it, aria-label, aria-labelledby (ids
// of the page) or title. Never fails; the grammar check, when configured,
// blocks until it answers.
void extract_page_fields(const PageCheckSettings& settings, const PageFacts& facts, std::string_view html,
                         CrawlRow& row, std::vector<QueueOffer>& offers);

// The crawl-limit findings for what a parse left out to stay within its
// bounds and its cost budget (one text per kind, none when nothing was).
std::vector<std::string> parse_limit_texts(const HtmlParseLimits& limits);

// Whether a response with this Content-Type is read as markup: any type
// naming HTML (text/html, application/xhtml+xml, in any case), and a
// response without a type. Images, documents, style sheets, scripts and
// feeds are not parsed.
bool parses_as_html(std::string_view content_type);

// The checks of a response that is not parsed (see parses_as_html), from
// its size in bytes and its headers alone: the page-size limit, "Insecure
// HTTP" and the indexability that X-Robots-Tag and the status give. Such a
// response has no content text, links, validation, accessibility or
// page-security-header findings (those protect HTML documents).
void check_unparsed_response(const PageCheckSettings& settings, const PageFacts& facts, std::size_t size_bytes,
                             CrawlRow& row);

}  // namespace pellark
