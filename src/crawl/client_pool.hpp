// The crawl's network set-up around the client pool: one client per proxy
// entry, the renderer health check and the form login.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crawl/http.hpp"
#include "crawl/outbound.hpp"
#include "lib/result.hpp"
#include "lib/url.hpp"

namespace pellark {

inline constexpr const char* RENDERER_UNAVAILABLE_TEXT =
    "JavaScript renderer is unavailable. Start the Docker renderer service and try again.";

// One client per proxy URL, in order, each built from `base` with that proxy;
// a single direct client when the list is empty; a direct client appended
// last when `direct_allowed` and no direct entry is present yet.
Result<HttpPool> build_client_pool(const HttpClientOptions& base, const std::vector<std::string>& proxy_urls,
                                   bool direct_allowed);

// The renderer URL with every trailing "/render" removed.
std::string renderer_base(std::string_view renderer_url);

// When rendering is on: GET "{renderer base}/health" through the pool's first
// client; any answer other than a 2xx status ends the crawl.
Status check_renderer_health(std::string_view renderer_url, bool render_javascript, HttpPool& pool);

// When `login_url` is not blank: checks it (absolute, allowed by the outbound
// check, on the crawled host) and posts the login fields, form-encoded in
// order, through every client of the pool, one after the other, so that each
// client's cookie store keeps what its answer set. The answer's body is not
// read and its redirect not followed. Without fields, a non-blank `cookies`
// (the crawl's own Cookie header) stands in for the login.
Status perform_form_login(std::string_view login_url, const FormPairs& login_fields, std::string_view cookies,
                          std::string_view crawl_host, HttpPool& pool,
                          const HostResolver& resolver = resolve_with_system);

}  // namespace pellark
