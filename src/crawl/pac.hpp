// Proxy auto-configuration: the local renderer evaluates a PAC script for a
// test URL, and its result text becomes proxy URLs plus a direct flag.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "crawl/outbound.hpp"
#include "lib/result.hpp"
#include "records/tool_results.hpp"

namespace pellark {

inline constexpr std::size_t PAC_SCRIPT_MAX_BYTES = 100000;
// A renderer that never answers must not hold a crawl's set-up for ever.
inline constexpr std::chrono::seconds PAC_RESOLUTION_TIMEOUT{60};

// Reads the text FindProxyForURL returned: ";"-separated directives of
// PROXY/HTTP, HTTPS, SOCKS/SOCKS5, SOCKS5H (each with a host:port endpoint)
// and DIRECT.
Result<PacResolution> parse_pac_result(std::string_view result);

// Checks the script and the test URL, posts {"script", "url"} to the
// renderer's "/resolve-pac" and reads its answer.
Result<PacResolution> request_pac_resolution(std::string_view renderer_url, std::string_view test_url,
                                             std::string_view script,
                                             const HostResolver& resolver = resolve_with_system);

// Command: a null renderer URL stands for the default one.
Result<PacResolution> resolve_proxy_pac(const std::string& targetUrl, const std::string& pacScript,
                                        const std::optional<std::string>& rendererUrl);

}  // namespace pellark
