// Proxy lists: parsing the typed list, naming proxies without their
// credentials, and trying a target URL through each proxy of a list.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/outbound.hpp"
#include "crawl/proxy_entry.hpp"
#include "lib/result.hpp"
#include "lib/url.hpp"
#include "records/tool_results.hpp"

namespace pellark {

inline constexpr std::chrono::seconds PROXY_PROBE_TIMEOUT{12};
inline constexpr int PROXY_PROBE_MAX_REDIRECTS = 3;

// The URL text as typed with its user information ("user:password" before
// the authority's "@") replaced by "***", for echoing a URL that may not
// parse. Text without user information comes back unchanged.
std::string mask_url_userinfo(std::string_view url);

// One proxy entry per non-blank line (trimmed), each read by
// parse_proxy_entry: the scheme http, https, socks5 or socks5h and a host.
// The first bad line fails the whole list (its echo never holds its user
// information). No text gives an empty list.
Result<std::vector<ProxyEntry>> parse_proxy_urls(std::optional<std::string_view> text);

// The text with the user information of every URL in it removed
// ("scheme://user:password@host" becomes "scheme://host"), every
// "user:password@" of an authority written without a scheme (a PAC answer's
// "PROXY user:password@host:port") masked as "***@", and every further
// occurrence of the given proxies' user names and passwords (as read and
// percent-encoded, when four bytes or longer) masked, so that an error text
// can be shown, logged and stored without a credential.
std::string redact_proxy_credentials(std::string_view text, const std::vector<ProxyEntry>& proxies);
std::string redact_proxy_credentials(std::string_view text, const std::optional<ProxyEntry>& proxy = std::nullopt);

// Sends one GET for `target` through `proxy` alone (for every scheme, with
// the proxy's credentials), following up to 3 redirects,
// with a 12-second time-out; the body is not read. A response of any status
// is reachable; the error text never carries the proxy's credentials; the
// latency runs from building the client to the response
// head or the failure. Fails only when the client refuses the proxy
// ("Invalid proxy: {}") or cannot be built.
Result<ProxyDiagnostic> probe_proxy(const ProxyEntry& proxy, const Url& target);

// Parses the list and the target, checks the target with the outbound check,
// then probes every proxy one after the other, in list order.
Result<std::vector<ProxyDiagnostic>> probe_proxy_list(std::optional<std::string_view> proxy_urls,
                                                      std::string_view target_url,
                                                      const HostResolver& resolver = resolve_with_system);

}  // namespace pellark
