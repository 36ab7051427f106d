// The crawl's network set-up around the client pool: one client per proxy
// entry, the renderer health check and the form login.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crawl/http.hpp"
#include "lib/result.hpp"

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

}  // namespace pellark
