// Single-page inspection outside a crawl: the direct fetch that follows
// redirects by hand and records every hop, the optional rendering by the
// local renderer service, and the renderer screenshot.
//
// Every URL the direct fetch requests (the first and each redirect target)
// passes the outbound URL safety check first, and the connections keep the
// connect-time address check: the page hands these calls URLs it does not
// control and gets the whole response back.
//
// Thread-safety: every call builds its own HTTP client and shares nothing;
// any number may run at once. Calls block on the network: run them on a
// worker thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "crawl/crawl_settings.hpp"
#include "crawl/http.hpp"
#include "crawl/outbound.hpp"
#include "lib/result.hpp"
#include "lib/url.hpp"
#include "records/tool_results.hpp"

namespace pellark {

// Requests of one direct fetch (the first and up to nine redirects).
inline constexpr std::size_t INSPECTION_MAX_REQUESTS = 10;
// Characters (not bytes) kept of each returned HTML text.
inline constexpr std::size_t INSPECTION_MAX_CHARS = 300000;
inline constexpr std::chrono::seconds INSPECTION_REQUEST_TIMEOUT{30};
inline constexpr std::chrono::seconds SCREENSHOT_TIMEOUT{45};

// An overall limit on a whole fetch: every request gets at most what is left
// of it, and a request cut short by it ends the call with `text`.
struct FetchDeadline {
  std::chrono::steady_clock::time_point at;
  std::string text;
};

// The time limits of a fetch that follows redirects by hand, and the host
// resolver of the outbound check.
struct FetchLimits {
  std::chrono::milliseconds request_timeout = INSPECTION_REQUEST_TIMEOUT;
  std::optional<FetchDeadline> deadline;
  HostResolver resolver = resolve_with_system;

  // Whether a request that ended without a (complete) response was cut short
  // by the deadline: it had `budget`, started at `started`.
  bool cut_short(std::chrono::milliseconds budget, std::chrono::steady_clock::time_point started) const;
  // What the next request may take; nothing once the deadline has passed.
  std::optional<std::chrono::milliseconds> budget() const;
};

// A client that follows no redirects, sends no User-Agent and no header of
// its own, keeps no cookies and limits each request to `request_timeout`.
Result<HttpClient> manual_redirect_client(std::chrono::milliseconds request_timeout);

struct HopFetch {
  std::vector<RedirectHop> hops;     // one per request, in request order
  Url current;                       // the last URL requested, or an unrequested redirect target
  std::optional<HttpResponse> last;  // the response that was not followed; none after the last request redirected
};

// GETs `start` and follows every response whose status `follows` accepts and
// that has a (printable) Location, at most `max_requests` requests. Each URL
// passes the outbound check before it is requested. Failures: the outbound
// check's text, the client's text for a request without response, the URL
// parser's text for a Location that does not resolve, the deadline's text.
Result<HopFetch> fetch_following_redirects(const HttpClient& client, const Url& start, std::size_t max_requests,
                                           bool (*follows)(int status), const FetchLimits& limits);

struct InspectionOptions {
  bool render_javascript = false;
  std::optional<std::string> extraction_script;
  std::string renderer_url = default_renderer_url();
  FetchLimits limits;
};

// Fetches the page and, when asked, has it rendered. Failures: "Invalid URL",
// the outbound check's text for a refused URL or redirect target, the HTTP
// client's text for a request that got no response, the URL parser's text
// for a Location that does not resolve, the deadline's text. A renderer that
// fails in any way is ignored: the fetched HTML stands in for the rendered.
// `extractionError` holds why the extraction script failed: the renderer's
// text for a script that threw, "The script did not run: {}" when it was
// never run; it is empty when the script ran (or none was given).
Result<HtmlInspection> inspect_page(const std::string& url, const InspectionOptions& options);

// The renderer's screenshot of the page as a data URL. Failures: "Invalid
// URL", the outbound check's text, "Renderer unavailable: {}", "Renderer
// returned HTTP {}", the reply reader's text, "Renderer did not return a
// screenshot".
Result<std::string> capture_screenshot(const std::string& url, const std::string& renderer_url,
                                       std::chrono::milliseconds timeout = SCREENSHOT_TIMEOUT);

// Commands: the default renderer address, the standard time limits.
Result<HtmlInspection> inspect_url_html(const std::string& url, bool render_javascript,
                                        const std::optional<std::string>& extraction_script);
Result<std::string> capture_url_screenshot(const std::string& url);

}  // namespace pellark
