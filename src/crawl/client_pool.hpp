// The crawl's network set-up around the client pool: the proxy entries (a
// manual list or a PAC script), one client per proxy entry, the renderer's
// own client, the form login and the renderer health check.
//
// The crawl's cookies and custom headers (its default headers) go only to
// the crawled host: every client of the pool keeps them to that host, so
// robots.txt, sitemaps and redirect targets elsewhere receive none of them.
// The renderer is a local service: its client carries the crawl's
// User-Agent and time-out but none of the site's headers and never one of
// the crawl's proxies.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crawl/crawl_settings.hpp"
#include "crawl/http.hpp"
#include "crawl/outbound.hpp"
#include "crawl/robots.hpp"
#include "lib/result.hpp"
#include "lib/url.hpp"

namespace pellark {

inline constexpr const char* RENDERER_UNAVAILABLE_TEXT =
    "JavaScript renderer is unavailable. Start the Docker renderer service and try again.";
inline constexpr const char* FORM_LOGIN_PORT_TEXT =
    "Form authentication URL must use the crawled site's port: a login form on another port is another site";
inline constexpr const char* FORM_LOGIN_CLEARTEXT_TEXT =
    "Form authentication URL must use https: the login of an https site is never sent over plain http";
inline constexpr const char* FORM_LOGIN_SCHEME_TEXT =
    "Form authentication URL must use the crawled site's scheme: on a port of its own, http and https are two sites";

// One client per proxy entry, in order, each built from `base` with that
// proxy; a single direct client when the list is empty; a direct client
// appended last when `direct_allowed`.
Result<HttpPool> build_client_pool(const HttpClientOptions& base, const std::vector<ProxyEntry>& proxies,
                                   bool direct_allowed);

// The renderer URL with every trailing "/render" removed.
std::string renderer_base(std::string_view renderer_url);

// When rendering is on: GET "{renderer base}/health" through the renderer's
// client; any answer other than a 2xx status ends the crawl with
// RENDERER_UNAVAILABLE_TEXT, followed by renderer_refusal_text (the
// renderer's own reason) when our renderer answered.
Status check_renderer_health(std::string_view renderer_url, bool render_javascript, const HttpClient& renderer);

// When `login_url` is not blank: checks it (absolute, allowed by the outbound
// check, where the crawl's rule lets the login go: the origin of
// `start_url`, the start URL as given, an http site's https login on the
// default ports passing, never plain http for an https site) and posts the
// login fields, form-encoded in
// order, through every client of the pool, one after the other, so that each
// client's cookie store keeps what its answer set. The answer's body is not
// read and its redirect not followed. Without fields, a non-blank `cookies`
// (the crawl's own Cookie header) stands in for the login.
Status perform_form_login(std::string_view login_url, const FormPairs& login_fields, std::string_view cookies,
                          const Url& start_url, HttpPool& pool, const HostResolver& resolver = resolve_with_system);

// ------------------------------------------------- from the crawl settings

// The proxy entries of a crawl in order, and whether a direct client joins
// them (never when there are proxies).
struct CrawlProxies {
  std::vector<ProxyEntry> proxies;
  bool direct_allowed = false;
};

// The manual list (`proxyUrl`), or the renderer's evaluation of `pacScript`
// for the start URL: its proxies alone, or a direct client when its answer is
// DIRECT alone. Both at once are refused before the renderer is asked.
Result<CrawlProxies> resolve_crawl_proxies(const CrawlSettings& settings,
                                           const HostResolver& resolver = resolve_with_system);

// What every crawl client is built from: no automatic redirects, the crawl's
// User-Agent, default headers (kept where the crawl's credentials may go) and whole-request
// time-out, a cookie store.
HttpClientOptions crawl_client_options(const CrawlSettings& settings);

Result<HttpPool> build_client_pool(const CrawlSettings& settings, const CrawlProxies& proxies);

// The crawl client options without a proxy and without a cookie store.
Result<HttpClient> build_renderer_client(const CrawlSettings& settings);

// The login of `loginUrl` / `loginFields` / `cookies` through every client.
Status perform_form_login(const CrawlSettings& settings, HttpPool& pool,
                          const HostResolver& resolver = resolve_with_system);

Status check_renderer_health(const CrawlSettings& settings, const HttpClient& renderer);

// Everything a crawl needs before its first page request.
struct CrawlSetup {
  CrawlSettings settings;
  HttpPool pool;
  HttpClient renderer;
  std::vector<CrawlRobotsRule> custom_robots_rules;
};

// The proxies of the pool's clients, in order.
std::vector<ProxyEntry> pool_proxies(const HttpPool& pool);

// The whole set-up in order: settings, proxy entries, client pool, form
// login, renderer health, custom robots rules. The first failure is the
// crawl's error text, without the credentials of any proxy or URL in it.
Result<CrawlSetup> prepare_crawl(std::string_view start_url, std::uint64_t limit,
                                 const std::optional<CrawlOptions>& options,
                                 const HostResolver& resolver = resolve_with_system);

}  // namespace pellark
