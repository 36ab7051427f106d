// Calls to the local renderer service: page rendering with the crawl's
// settings, and the request body shared with inspection and screenshots.
// Every call first makes sure the renderer is ours and carries the shared
// secret (crawl/renderer_access.hpp).
//
// Thread-safety: free functions without shared state of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/crawl_settings.hpp"
#include "crawl/http.hpp"
#include "lib/result.hpp"
#include "lib/url.hpp"
#include "records/service_replies.hpp"

namespace pellark {

// The JSON body of a render call, written in this key order; `startUrl` and
// `headers` only when set, `extractionScript` unless `send_extraction_script` is off (then
// left out; an unset script is written as null), `screenshot` only when on,
// `cookies` only when set, `proxy` only when not empty.
//
// The core puts in only what the crawl's credential rule lets go to the page
// (crawl/credential_scope.hpp), each cookie with the attributes the browser
// must set it with. The renderer applies the same rule to every request of
// the render, sets the cookies for the page's host alone and loads the page
// and everything it loads through `proxy` (written as an object: scheme,
// host, port, username, password; never a URL text), its outbound check
// holding for every connection.
struct RenderRequest {
  std::string url;
  // The crawl's start URL as given: the site its credentials belong to, by
  // which the renderer judges every request of the render. Crawl only.
  std::optional<std::string> start_url;
  std::string user_agent = DEFAULT_USER_AGENT;
  std::uint64_t timeout_secs = 30;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<std::vector<StoredCookie>> cookies;
  std::optional<ProxyEntry> proxy;
  bool send_extraction_script = true;
  std::optional<std::string> extraction_script;
  bool screenshot = false;
  // Not part of the body: a person waits on the call (inspection,
  // screenshot), so the renderer serves it before a crawl's renders.
  bool interactive = false;
};

std::string render_request_json(const RenderRequest& request);

// "Renderer returned HTTP {status}", followed by ": " and the renderer's own
// one-line reason when the reply's body gives one (plain text, shortened).
std::string renderer_refusal_text(const HttpResponse& reply);

// POSTs the body to the renderer URL through `renderer` (a client without the
// crawl's proxies) and reads a 2xx reply as RenderOutput. Failures: "Renderer
// unavailable: {}" (no proof that it is our renderer, or no response),
// renderer_refusal_text for another status, or the reader's text.
Result<RenderOutput> request_render(const HttpClient& renderer, std::string_view renderer_url,
                                    const RenderRequest& request);

// The crawl's render request for one page: the `userAgent` option as given
// (even blank; "Pellark/0.1" when unset), `timeout_secs`, the custom headers
// ({} when unset or when they may not go to the page; never the cookies),
// the extraction script or null, and the session of the client that fetched
// the page (`fetcher`, when given): the `cookies` option's pairs when it is
// set, else the cookies of the client's store for the URL (none when they
// may not go to the page), and the proxy the client's request for the URL
// went through.
RenderRequest crawl_render_request(const CrawlSettings& settings, const Url& url, const HttpClient* fetcher = nullptr);

// Renders one crawled page with the session of `fetcher`; the renderer's
// failure text (without the proxy's credentials) when it fails in any way.
// The page builder calls it for HTML pages when the crawl renders or has an
// extraction script.
Result<RenderOutput> render_page(const HttpClient& renderer, const CrawlSettings& settings, const Url& url,
                                 const HttpClient* fetcher = nullptr);

// The name/value pairs of a Cookie header text, each for the path "/";
// pieces without a name are left out.
std::vector<StoredCookie> cookie_header_pairs(std::string_view header);

// Whether the renderer can load pages through every client of `pool` when
// the crawl renders (or extracts): it goes through http and https proxies
// only. Fails, before any request, with RENDERING_SOCKS_TEXT, or with
// EXTRACTION_SOCKS_TEXT when only JavaScript extractions need the renderer.
inline constexpr const char* RENDERING_SOCKS_TEXT =
    "JavaScript rendering cannot use SOCKS proxies. Use an HTTP or HTTPS proxy, or the Static HTML render mode.";
inline constexpr const char* EXTRACTION_SOCKS_TEXT =
    "JavaScript extraction schemas cannot use SOCKS proxies. Use an HTTP or HTTPS proxy, or crawl without them.";
Status check_render_proxies(const CrawlSettings& settings, const HttpPool& pool);

// POSTs a JSON body to "{renderer base}{path}" (the renderer URL without its
// trailing "/render"s) with a fresh client of its own, as an interactive
// call, and answers a 2xx reply's body text. Failures: `unavailable_prefix`
// + the text of the failed proof or of the client when no answer arrives; `failed_prefix` + the body text (empty when
// unreadable) for another status; the client's text when a 2xx body cannot be read.
Result<std::string> call_renderer_service(std::string_view renderer_url, std::string_view path, std::string json_body,
                                          std::chrono::milliseconds timeout, std::string_view unavailable_prefix,
                                          std::string_view failed_prefix);

}  // namespace pellark
