/*
 * Turns one fetch result into a crawl row and its queue offers along one of four paths, tried in
 * order: a failed fetch, a 3xx redirect, a response not read as markup, and a markup page. A
 * markup page may first be replaced by the renderer's output, and extract_page_fields then
 * measures it. Every path starts from base_row and ends by classifying the row when the caller
 * asks for that now. Render failures are recorded with a fixed prefix, which unrendered_pages_note
 * later searches for across all rows.
 */
#include "crawl/page_row.hpp"

#include <memory>
#include <utility>

#include "analysis/classifier.hpp"
#include "crawl/page_extraction.hpp"
#include "crawl/renderer.hpp"
#include "lib/text.hpp"

namespace pellark {
namespace {

// Elapsed time runs from admission to taken_at; a taken_at earlier than admitted_at gives 0 rather
// than a negative count.
CrawlRow base_row(const PageFetch& fetch, std::chrono::steady_clock::time_point taken_at) {
  CrawlRow row;
  row.url = fetch.url.href();
  row.depth = fetch.depth;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(taken_at - fetch.admitted_at).count();
  row.responseTimeMs = static_cast<u128>(elapsed < 0 ? 0 : elapsed);
  return row;
}

// Linear in size: 1,000,000,000 bytes give 1 × 0.81 × 442 = 358.02 grams, and 2,000,000 bytes give
// 0.716 grams.
double carbon_estimate_grams(std::uint64_t size_bytes) {
  return static_cast<double>(size_bytes) / 1000000000.0 * 0.81 * 442.0;
}

std::string header_text(const HttpResponse& response, std::string_view name) {
  auto value = response.header(name);
  return value ? std::string(*value) : std::string();
}

void build_redirect_row(const PageRowSettings& settings, const PageFetch& fetch, const std::optional<Url>& target,
                        BuiltRow& built) {
  CrawlRow& row = built.row;
  // hops counts the redirects already followed. With max_redirects 10, a fetch at hops 10 offers
  // nothing and is marked as stopped, while one at hops 9 offers its target with hops 10.
  const bool limit_reached = fetch.hops >= settings.max_redirects;
  if (target && !limit_reached) {
    auto normalized = normalize_crawl_url(*target, settings.checks.url_rules);
    // Only a target that normalizes and stays on the crawl host is offered, at the same depth and
    // unbounded, so the queue takes it whatever its size.
    if (normalized && normalized->hostname() == settings.checks.crawl_host) {
      built.offers.push_back({std::move(*normalized), fetch.depth, fetch.hops + 1, false});
    }
  }
  if (limit_reached) {
    row.audit.crawlLimitIssues.push_back("Redirect chain stopped at configured limit of " +
                                         std::to_string(settings.max_redirects) + " hops");
    row.indexability = "Non-indexable: redirect limit reached";
  } else {
    row.indexability = "Non-indexable: redirect";
  }
  // Empty when the response had no Location header or its value did not parse.
  row.finalUrl = target ? target->href() : std::string();
}

constexpr std::string_view RENDER_FAILED_PREFIX = "Not rendered (this row holds the page as fetched): ";

}  // namespace

std::string render_failed_finding(std::string_view reason) {
  return std::string(RENDER_FAILED_PREFIX) + std::string(reason);
}

std::optional<std::string> unrendered_pages_note(const std::vector<CrawlRow>& rows) {
  std::uint64_t count = 0;
  std::string_view first;
  for (const CrawlRow& row : rows) {
    for (const std::string& finding : row.audit.crawlLimitIssues) {
      if (!finding.starts_with(RENDER_FAILED_PREFIX)) continue;
      // The first matching row supplies the reason, and the break counts each row at most once
      // even when it holds several such findings.
      if (count++ == 0) first = std::string_view(finding).substr(RENDER_FAILED_PREFIX.size());
      break;
    }
  }
  if (count == 0) return std::nullopt;
  if (count == 1) return "1 page could not be rendered (its row keeps the page as fetched): " + std::string(first);
  return std::to_string(count) +
         " pages could not be rendered (their rows keep the pages as fetched); the first: " + std::string(first);
}

PageRowSettings page_row_settings(const CrawlSettings& settings, const HttpClient& renderer_client,
                                  const HttpPool* pool) {
  PageRowSettings page;
  PageCheckSettings& checks = page.checks;
  checks.crawl_host = settings.crawl_host;
  checks.max_links_per_page = settings.max_links_per_page;
  checks.max_page_bytes = settings.max_page_bytes;
  checks.content_area = settings.content_area_selector;
  checks.exclusions = settings.excluded_content_selectors;
  if (settings.language_tool) {
    checks.language_tool = GrammarCheckSettings{settings.language_tool->endpoint, settings.language_tool->language,
                                                settings.language_tool->max_chars};
  }
  checks.url_rules = settings.url_rules();
  // A fresh interner per call, so every row built with these settings shares one buffer per
  // distinct link address.
  checks.link_texts = std::make_shared<TextInterner>();
  page.max_redirects = settings.max_redirects;
  if (settings.render_javascript || settings.extraction_script) {
    // The crawl settings are copied into an object the closure owns, so renders do not depend on
    // the caller's settings living on; the pool pointer is kept as given and must outlive the
    // renderer.
    page.renderer = [renderer_client, pool, shared = std::make_shared<const CrawlSettings>(settings)](
                        const Url& url, std::size_t client_index) {
      // client_index is reduced modulo the pool size, so any index picks a client; without a pool
      // the render gets no fetcher.
      const HttpClient* fetcher = pool ? &pool->client(client_index % pool->size()) : nullptr;
      return render_page(renderer_client, *shared, url, fetcher);
    };
  }
  return page;
}

BuiltRow build_page_row(const PageRowSettings& settings, PageFetch& fetch,
                        std::chrono::steady_clock::time_point taken_at, RowClassing classing) {
  BuiltRow built;
  built.row = base_row(fetch, taken_at);
  CrawlRow& row = built.row;

  if (!fetch.result.ok()) {
    row.indexability = "Connection error";
    if (classing == RowClassing::kNow) classify_crawl_row_in_place(built.row);
    return built;
  }

  HttpResponse& response = fetch.result.value();
  row.status = static_cast<std::uint16_t>(response.status);
  row.contentType = header_text(response, "Content-Type");
  row.xRobotsTag = ascii_lower(header_text(response, "X-Robots-Tag"));
  row.cdnProvider = detect_cdn(response.headers);

  // Returning here means extract_page_fields only ever sees statuses below 300 or of 400 and
  // above.
  if (response.status >= 300 && response.status <= 399) {
    std::optional<Url> target;
    // A relative Location is resolved against the requested URL.
    if (auto location = response.header("Location")) target = Url::try_parse(*location, &fetch.url);
    build_redirect_row(settings, fetch, target, built);
    if (classing == RowClassing::kNow) classify_crawl_row_in_place(built.row);
    return built;
  }

  row.finalUrl = response.url.empty() ? fetch.url.href() : response.url;
  PageFacts facts;
  facts.url = &fetch.url;
  facts.depth = fetch.depth;
  facts.status = response.status;
  facts.x_robots_tag = row.xRobotsTag;
  facts.hsts = response.header("Strict-Transport-Security").has_value();
  facts.csp = response.header("Content-Security-Policy").has_value();

  // An image, a document or a style sheet is measured, not read as a page:
  // its bytes are no text, and its size is what was sent on the wire (a
  // compressed transfer counts its compressed bytes).
  if (!parses_as_html(row.contentType)) {
    // A body error counts as zero bytes; swapping with an empty string frees the body's buffer,
    // not just its contents.
    row.sizeBytes = response.body_error ? 0 : response.wire_body_bytes;
    std::string().swap(response.body);
    check_unparsed_response(settings.checks, facts, row.sizeBytes, row);
    row.carbonEstimateGrams = carbon_estimate_grams(row.sizeBytes);
    if (classing == RowClassing::kNow) classify_crawl_row_in_place(built.row);
    return built;
  }

  // Only the decoded text is read from here on: a large page is not held twice
  // while it is parsed, and a page already in UTF-8 is not copied at all.
  std::string html = response.body_error ? std::string() : take_response_text(response);
  std::string().swap(response.body);

  // What the render left out or why it failed: findings of the row.
  std::vector<std::string> render_findings;
  // Only a Content-Type containing "text/html" is rendered, so an application/xhtml+xml page is
  // parsed as fetched.
  if (settings.renderer && row.contentType.find("text/html") != std::string::npos) {
    if (auto rendered = settings.renderer(fetch.url, fetch.client_index)) {
      html = std::move(rendered->html);
      row.finalUrl = std::move(rendered->finalUrl);
      // The renderer's accessibility findings are placed first; extract_page_fields appends its
      // own after them, or clears them all for an error status.
      row.audit.accessibilityIssues = std::move(rendered->accessibilityIssues);
      row.javascriptErrors = std::move(rendered->javascriptErrors);
      row.customExtractions = custom_extractions_from_result(&rendered->extractionResult);
      for (const RenderCookieLeftOut& cookie : rendered->cookiesLeftOut)
        render_findings.push_back("Session cookie " + cookie.name + " was not set for the render: " + cookie.reason);
    } else {
      // The fetched HTML is kept, and the prefixed finding lets unrendered_pages_note count this
      // page.
      render_findings.push_back(render_failed_finding(rendered.error()));
    }
  }

  extract_page_fields(settings.checks, facts, html, row, built.offers);
  // Appended after extraction, so these follow the page-size, parse-limit and link-limit findings.
  for (std::string& finding : render_findings) row.audit.crawlLimitIssues.push_back(std::move(finding));

  // The size of the decoded or rendered text, unlike unparsed responses, which count their wire
  // bytes.
  row.sizeBytes = html.size();
  row.carbonEstimateGrams = carbon_estimate_grams(row.sizeBytes);
  if (classing == RowClassing::kNow) classify_crawl_row_in_place(built.row);
  return built;
}

}  // namespace pellark
