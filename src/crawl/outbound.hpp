// The outbound URL safety check: only web URLs without embedded credentials,
// and only when every address the host resolves to is public. Setting the
// environment variable ALLOW_PRIVATE_OUTBOUND to exactly "true" lifts the
// address part of the check (credentials are refused all the same).
//
// Refused destinations: every block of the IANA IPv4 and IPv6
// special-purpose address registries that is not globally reachable, and
// multicast. The table is one JSON file, services/renderer/lib/
// special_addresses.json, that the renderer's proxy reads as it is and the
// build compiles in here, so both judge an address alike. IPv6 forms that
// carry an IPv4 address (IPv4-mapped, the NAT64 well-known prefix, 6to4) are
// judged by the IPv4 address inside them: on Linux a socket to
// ::ffff:127.0.0.1 reaches the loopback interface.
//
// The same address classifier serves at connect time (an HTTP client's
// open-socket hook), which closes the gap between this check's resolution and
// the client's own.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "lib/url.hpp"

namespace pellark {

// The refusal of a private, local or special-use destination (by this check,
// or by an HTTP client at connect time), with the setting that lifts it.
inline constexpr const char* REFUSED_DESTINATION_TEXT =
    "Private, local and special-use destinations are not allowed. To allow them, start Pellark with "
    "ALLOW_PRIVATE_OUTBOUND=true in its environment.";

struct IpAddress {
  enum class Family : std::uint8_t { v4, v6 } family = Family::v4;
  // v4: the first four bytes, network order; v6: all sixteen.
  std::array<std::uint8_t, 16> bytes{};

  static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  // Reads a literal "1.2.3.4" or "::1" (no brackets); false when it is not one.
  static bool parse(std::string_view text, IpAddress& out);
  // nullopt-like failure for families other than AF_INET and AF_INET6.
  static bool from_sockaddr(const sockaddr* sa, IpAddress& out);
  std::string to_string() const;
};

// True for an address of a refused block (and in no globally reachable block
// inside it), or one whose embedded IPv4 address is refused.
bool is_refused_address(const IpAddress& address);

// How many blocks the compiled-in table holds; 0 when it could not be read
// (every address is then refused).
std::size_t special_address_block_count();

// True when ALLOW_PRIVATE_OUTBOUND is exactly "true" (read on every call).
bool private_outbound_allowed();

// For an HTTP client's open-socket hook: may a connection go to `sa`?
// Always true while private destinations are allowed.
bool outbound_address_allowed(const sockaddr* sa);

// Resolves a host name and port to addresses. Tests pass their own.
using HostResolver = std::function<Result<std::vector<IpAddress>>(const std::string& host, std::uint16_t port)>;
// getaddrinfo(), both address families.
Result<std::vector<IpAddress>> resolve_with_system(const std::string& host, std::uint16_t port);

// Blocks while the host name resolves: call it from a worker thread.
Status validate_public_url(const Url& url, const HostResolver& resolver = resolve_with_system);

}  // namespace pellark
