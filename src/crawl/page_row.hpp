// One fetched batch entry turned into one classified crawl row: a
// connection-error row, a redirect row, a measured (and, when the crawl
// renders, rendered) page row, or the row of a response that is not markup,
// with the URLs the entry leads to. The crawl and the single-URL retest build
// every row here, so an unchanged page gives the same row either way.
// Thread-safety: build_page_row shares nothing but the settings it reads;
// any number may run at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crawl/crawl_settings.hpp"
#include "crawl/http.hpp"
#include "crawl/page_fields.hpp"
#include "lib/url.hpp"
#include "records/crawl_row.hpp"
#include "records/service_replies.hpp"

namespace pellark {

// One fetched batch entry.
struct PageFetch {
  Url url;
  std::uint64_t depth = 0;
  std::uint64_t hops = 0;
  std::chrono::steady_clock::time_point admitted_at;
  HttpResult result;
  // The client of the crawl's pool that fetched it (modulo the pool's size).
  std::size_t client_index = 0;
};

// Renders one page through the local renderer service, with the session of
// the pool's client `client_index`; why not when the call fails or its reply
// cannot be used.
using PageRenderer = std::function<Result<RenderOutput>(const Url& url, std::size_t client_index)>;

// The finding of a row whose page could not be rendered: the row keeps the
// page as fetched.
std::string render_failed_finding(std::string_view reason);
// What a crawl says at its end of the pages it could not render: how many
// and the first one's reason; none when every render worked.
std::optional<std::string> unrendered_pages_note(const std::vector<CrawlRow>& rows);

struct PageRowSettings {
  PageCheckSettings checks;
  std::uint64_t max_redirects = 10;
  // Pages whose Content-Type contains "text/html" go through the renderer
  // when this is set.
  PageRenderer renderer;
};

// What build_page_row reads of a crawl's settings. The renderer is set when
// the crawl renders or extracts, through `renderer_client`; each render
// carries the session (cookies, proxy) of the client of `pool` that fetched
// the page, when a pool is given (it must outlive the settings' use).
PageRowSettings page_row_settings(const CrawlSettings& settings, const HttpClient& renderer_client,
                                  const HttpPool* pool = nullptr);

struct BuiltRow {
  CrawlRow row;
  std::vector<QueueOffer> offers;  // redirect target, or links then images
};

// Whether build_page_row classifies the row (its tabs and issues). A crawl
// classifies every row again in its final pass, with the inlinks: a row
// that nobody reads before then is left to that pass.
enum class RowClassing { kNow, kInFinalPass };

// Builds the row of `fetch`, classified unless `classing` leaves it to the
// final pass, `taken_at` being the moment its processing started (the end
// of its elapsed time). Never fails. The response body of `fetch` is
// released once it is decoded.
BuiltRow build_page_row(const PageRowSettings& settings, PageFetch& fetch,
                        std::chrono::steady_clock::time_point taken_at = std::chrono::steady_clock::now(),
                        RowClassing classing = RowClassing::kNow);

}  // namespace pellark
