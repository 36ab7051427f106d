// Proxy pools: trying a target URL through each proxy of a list.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "lib/result.hpp"

namespace pellark {

inline constexpr std::chrono::seconds PROXY_PROBE_TIMEOUT{12};
inline constexpr int PROXY_PROBE_MAX_REDIRECTS = 3;

// The outcome of one GET through one proxy.
struct ProxyProbe {
  bool reachable = false;   // an HTTP response arrived
  int status = 0;           // its status, 0 without one
  std::uint64_t latency_ms = 0;  // from building the client to the response head or the failure
  std::string error;        // the client's error text, "" with a response
};

// Sends one GET for `target_url` through `proxy_url` alone (for every scheme;
// credentials in the proxy URL are the proxy's), following up to 3 redirects,
// with a 12-second time-out; the body is not read. Fails only when the client
// refuses the proxy ("Invalid proxy: {}") or cannot be built.
Result<ProxyProbe> probe_proxy(const std::string& proxy_url, const std::string& target_url);

}  // namespace pellark
