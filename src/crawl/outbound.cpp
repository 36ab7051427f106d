/*
 * Decides whether an outbound destination may be reached. On first use, a table of address blocks
 * is parsed from compiled-in JSON into refused, reachable and embedded-IPv4 lists.
 * is_refused_address matches against that table. validate_public_url first checks the scheme and
 * credentials, then resolves the host and tests every address. outbound_address_allowed applies
 * the same test to a raw sockaddr. IpAddress keeps either family in one 16-byte array, so parsing,
 * sockaddr conversion and prefix matching all work on its bytes.
 */
#include "crawl/outbound.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

#include "lib/json.hpp"

namespace pellark {

IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress ip;
  ip.family = Family::v4;
  ip.bytes[0] = a;
  ip.bytes[1] = b;
  ip.bytes[2] = c;
  ip.bytes[3] = d;
  return ip;
}

// inet_pton needs a NUL-terminated string, so the text is copied into a local buffer. Text longer
// than INET6_ADDRSTRLEN would not fit with its terminator and is refused. IPv4 is tried first, so
// only text that fails as IPv4 is read as IPv6.
bool IpAddress::parse(std::string_view text, IpAddress& out) {
  if (text.size() > INET6_ADDRSTRLEN) return false;
  char buf[INET6_ADDRSTRLEN + 1];
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  // Built in a local value, so `out` keeps its old value whenever false is returned.
  IpAddress ip;
  if (inet_pton(AF_INET, buf, ip.bytes.data()) == 1) {
    ip.family = Family::v4;
  } else if (inet_pton(AF_INET6, buf, ip.bytes.data()) == 1) {
    ip.family = Family::v6;
  } else {
    return false;
  }
  out = ip;
  return true;
}

// The cast is chosen by sa_family, and 4 or 16 address bytes are copied as stored, in network
// order. A null pointer or any other family returns false and leaves `out` unchanged.
bool IpAddress::from_sockaddr(const sockaddr* sa, IpAddress& out) {
  if (!sa) return false;
  IpAddress ip;
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    ip.family = Family::v4;
    std::memcpy(ip.bytes.data(), &in->sin_addr, 4);
  } else if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    ip.family = Family::v6;
    std::memcpy(ip.bytes.data(), &in6->sin6_addr, 16);
  } else {
    return false;
  }
  out = ip;
  return true;
}

std::string IpAddress::to_string() const {
  char buf[INET6_ADDRSTRLEN];
  inet_ntop(family == Family::v4 ? AF_INET : AF_INET6, bytes.data(), buf, sizeof buf);
  return buf;
}

namespace {

// The table of special-purpose blocks, compiled in from the JSON file the
// renderer's proxy reads (see the header).
constexpr std::string_view SPECIAL_ADDRESSES_JSON =
#include "special_addresses.inc"
    ;

// A prefix with its length in bits. embedded_at is only read for blocks of the embeddedIpv4 list,
// as the byte offset of the IPv4 address inside a matching IPv6 address.
struct Block {
  IpAddress prefix;
  unsigned bits = 0;
  std::size_t embedded_at = 0;  // embedded IPv4 blocks: where the IPv4 address starts

  bool contains(const IpAddress& ip) const {
    if (ip.family != prefix.family) return false;
    unsigned whole = bits / 8;
    if (std::memcmp(ip.bytes.data(), prefix.bytes.data(), whole) != 0) return false;
    unsigned rest = bits % 8;
    if (rest == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    return (ip.bytes[whole] & mask) == (prefix.bytes[whole] & mask);
  }
};

struct SpecialAddresses {
  std::vector<Block> refused, reachable, embedded_ipv4;
  bool valid = false;
};

// Fails the whole list on a missing or non-array key or on any bad entry. Each entry needs a
// "block" string "prefix/length", a decimal length no larger than the family's width, and an
// optional "at" offset.
bool read_blocks(const JsonValue& table, std::string_view key, std::vector<Block>& out) {
  const JsonValue* list = table.find(key);
  if (list == nullptr || !list->is_array()) return false;
  for (const JsonValue& entry : list->array_items()) {
    const JsonValue* block = entry.find("block");
    const std::string* text = block ? block->to_string() : nullptr;
    if (text == nullptr) return false;
    const auto slash = text->find('/');
    Block b;
    if (slash == std::string::npos || !IpAddress::parse(std::string_view(*text).substr(0, slash), b.prefix))
      return false;
    const unsigned max_bits = b.prefix.family == IpAddress::Family::v4 ? 32 : 128;
    const std::string bits = text->substr(slash + 1);
    char* end = nullptr;
    const unsigned long value = std::strtoul(bits.c_str(), &end, 10);
    if (bits.empty() || *end != '\0' || value > max_bits) return false;
    b.bits = static_cast<unsigned>(value);
    if (const JsonValue* at = entry.find("at")) {
      const auto offset = at->to_u64();
      // offset + 4 <= 16 keeps the four IPv4 bytes inside the array: an offset of 12 is accepted,
      // 13 is refused.
      if (!offset || *offset + 4 > 16) return false;
      b.embedded_at = static_cast<std::size_t>(*offset);
    }
    out.push_back(b);
  }
  return true;
}

// Built once on the first call; the language makes this initialisation thread-safe. The && chain
// stops at the first list that fails, leaving later lists empty and valid false.
const SpecialAddresses& special_addresses() {
  static const SpecialAddresses table = [] {
    SpecialAddresses t;
    auto json = parse_json(SPECIAL_ADDRESSES_JSON);
    t.valid = json.ok() && read_blocks(*json, "refused", t.refused) && read_blocks(*json, "reachable", t.reachable) &&
              read_blocks(*json, "embeddedIpv4", t.embedded_ipv4);
    return t;
  }();
  return table;
}

bool in_any(const std::vector<Block>& blocks, const IpAddress& ip) {
  for (const Block& b : blocks)
    if (b.contains(ip)) return true;
  return false;
}

}  // namespace

std::size_t special_address_block_count() {
  const SpecialAddresses& t = special_addresses();
  return t.valid ? t.refused.size() + t.reachable.size() + t.embedded_ipv4.size() : 0;
}

// The first embedded block that matches decides, by the IPv4 address taken from its offset. That
// address is IPv4 and cannot match an IPv6 embedded block, so the recursion goes one level deep.
// Otherwise an address is refused only when it is in a refused block and in no reachable one. An
// address in neither list passes.
bool is_refused_address(const IpAddress& ip) {
  const SpecialAddresses& table = special_addresses();
  if (!table.valid) return true;  // a broken built-in table lets nothing out
  for (const Block& b : table.embedded_ipv4) {
    if (!b.contains(ip)) continue;
    const std::uint8_t* v4 = ip.bytes.data() + b.embedded_at;
    return is_refused_address(IpAddress::v4(v4[0], v4[1], v4[2], v4[3]));
  }
  return in_any(table.refused, ip) && !in_any(table.reachable, ip);
}

bool private_outbound_allowed() {
  const char* value = std::getenv("ALLOW_PRIVATE_OUTBOUND");
  return value && std::strcmp(value, "true") == 0;
}

// A null or non-IP sockaddr is refused.
bool outbound_address_allowed(const sockaddr* sa) {
  if (private_outbound_allowed()) return true;
  IpAddress ip;
  if (!IpAddress::from_sockaddr(sa, ip)) return false;
  return !is_refused_address(ip);
}

// AF_UNSPEC asks for both families. Addresses are copied out before freeaddrinfo, so nothing
// points into the freed list. Entries of other families are skipped, so the result can be empty,
// and duplicates are kept.
Result<std::vector<IpAddress>> resolve_with_system(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) return Error{gai_strerror(rc)};
  std::vector<IpAddress> out;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    IpAddress ip;
    if (IpAddress::from_sockaddr(ai->ai_addr, ip)) out.push_back(ip);
  }
  freeaddrinfo(list);
  return out;
}

// Scheme and credentials are checked before the ALLOW_PRIVATE_OUTBOUND switch, so they apply
// either way. The hostname and address checks come after it.
Status validate_public_url(const Url& url, const HostResolver& resolver) {
  if (url.scheme() != "http" && url.scheme() != "https") return Error{"Only HTTP(S) URLs are allowed"};
  if (!url.username().empty() || !url.password().empty())
    return Error{"URLs with embedded credentials are not allowed"};
  if (private_outbound_allowed()) return ok_status();
  if (!url.has_host() || url.hostname().empty()) return Error{"URL hostname is required"};

  std::string_view host = url.hostname();
  std::vector<IpAddress> addresses;
  IpAddress literal;
  // An IPv6 hostname carries its brackets; the resolver still receives the bracketed form.
  const std::string_view bare =
      url.host_kind() == HostKind::ipv6 ? host.substr(1, host.size() - 2) : host;  // drop the brackets
  // Literals skip the resolver. If a literal fails to parse, it falls through to resolution.
  if ((url.host_kind() == HostKind::ipv4 || url.host_kind() == HostKind::ipv6) && IpAddress::parse(bare, literal)) {
    addresses.push_back(literal);
  } else {
    // 80 is used only when the URL has neither a port nor a scheme default.
    auto resolved = resolver(std::string(host), url.port_or_default().value_or(80));
    if (!resolved) return Error{"URL hostname could not be resolved"};
    addresses = std::move(resolved).value();
  }
  // An empty address list is refused rather than passed. After that, a single refused address
  // rejects the URL.
  if (addresses.empty()) return Error{REFUSED_DESTINATION_TEXT};
  for (const auto& ip : addresses) {
    if (is_refused_address(ip)) return Error{REFUSED_DESTINATION_TEXT};
  }
  return ok_status();
}

}  // namespace pellark
