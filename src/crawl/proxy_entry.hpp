// A proxy entry read once into the one form every user of it shares: the
// crawl's own transfers, the render request and the proxy checks. The typed
// list, a PAC answer's directives and the system proxy setting all go through
// `parse_proxy_entry`, so an entry means the same proxy everywhere, and its
// credentials travel apart from its address (the transfer library never
// reads them out of a URL text).
//
// Thread-safety: values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"

namespace pellark {

struct ProxyEntry {
  std::string scheme;                   // "http", "https", "socks5" or "socks5h"
  std::string host;                     // a domain, or an address (IPv6 without brackets)
  std::uint16_t port = 0;               // always set: the typed port, else the scheme's default
  std::optional<std::string> username;  // percent-decoded
  std::optional<std::string> password;  // percent-decoded

  // "scheme://host:port", never the credentials: what texts show and the
  // transfer library connects to.
  std::string address() const;
  bool is_socks() const { return scheme == "socks5" || scheme == "socks5h"; }
  bool operator==(const ProxyEntry&) const = default;
};

// The port of an entry written without one: the transfer library's default
// for the scheme, which the crawl has always used (1080 for http and the
// SOCKS schemes, 443 for https).
std::uint16_t default_proxy_port(std::string_view scheme);

// Reads "scheme://[user[:password]@]host[:port][/]". The user information
// runs to the entry's last "@", so a password may hold "@", "/", "#" or "?"
// as typed; percent-encoded bytes in it are decoded. A text without
// "scheme://" is read with `default_scheme` when one is given (the system
// proxy setting), and refused otherwise. Failures, which never echo the
// user information: "Invalid proxy URL: {}", "Unsupported proxy scheme: {}",
// "Proxy hostname is required: {}".
Result<ProxyEntry> parse_proxy_entry(std::string_view text, std::string_view default_scheme = {});

// The entry text with its user information (up to the last "@") replaced by
// "***", whatever its characters, for echoing an entry that may not parse.
std::string mask_proxy_entry(std::string_view text);

}  // namespace pellark
