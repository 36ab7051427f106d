// Browser session capture: the local renderer runs a login as a list of
// browser actions and reports the cookies it ends with; the cookies of the
// login URL's host become one Cookie header value. Nothing is stored.
// Thread-safety: no shared state; any number of captures may run at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crawl/outbound.hpp"
#include "lib/json.hpp"
#include "lib/result.hpp"
#include "records/service_replies.hpp"
#include "records/tool_results.hpp"

namespace pellark {

inline constexpr std::size_t SESSION_MAX_ACTIONS = 30;
inline constexpr std::size_t SESSION_MAX_ACTION_BYTES = 100000;
// A renderer that never answers must not hold the task for ever; the
// renderer ends a login itself after 60 seconds.
inline constexpr std::chrono::seconds SESSION_CAPTURE_TIMEOUT{180};

// The cookies whose domain (leading dots removed) is the host or a parent
// domain of it, as "name=value" joined by "; ", and how many they are.
std::pair<std::string, std::size_t> cookie_header_for_host(std::string_view host,
                                                           std::vector<BrowserSessionCookie> cookies);

// Checks the login URL and the actions, posts {"actions", "url"} to the
// renderer's "/capture-session" and keeps the cookies of the login host.
Result<CapturedBrowserSession> request_browser_session(std::string_view renderer_url, const std::string& loginUrl,
                                                       const JsonValue& actions, const HostResolver& resolver);

// Command: a null renderer URL stands for the default one.
Result<CapturedBrowserSession> capture_browser_session(const std::string& loginUrl, const JsonValue& actions,
                                                       const std::optional<std::string>& rendererUrl);

}  // namespace pellark
