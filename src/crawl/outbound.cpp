#include "crawl/outbound.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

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

bool IpAddress::parse(std::string_view text, IpAddress& out) {
  if (text.size() > INET6_ADDRSTRLEN) return false;
  char buf[INET6_ADDRSTRLEN + 1];
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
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

bool refused_v4(const std::uint8_t* b) {
  if (b[0] == 10) return true;                          // 10.0.0.0/8
  if (b[0] == 172 && (b[1] & 0xF0) == 16) return true;  // 172.16.0.0/12
  if (b[0] == 192 && b[1] == 168) return true;          // 192.168.0.0/16
  if (b[0] == 127) return true;                         // loopback
  if (b[0] == 169 && b[1] == 254) return true;          // link-local
  if ((b[0] & 0xF0) == 224) return true;                // multicast
  if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return true;
  if (b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255) return true;
  return false;
}

}  // namespace

bool is_refused_address(const IpAddress& ip) {
  const std::uint8_t* b = ip.bytes.data();
  if (ip.family == IpAddress::Family::v4) return refused_v4(b);
  bool zero_prefix = true;  // first 80 bits zero
  for (int i = 0; i < 10; ++i) zero_prefix = zero_prefix && b[i] == 0;
  if (zero_prefix && b[10] == 0xFF && b[11] == 0xFF) return refused_v4(b + 12);  // ::ffff:a.b.c.d
  bool all_zero = zero_prefix && b[10] == 0 && b[11] == 0 && b[12] == 0 && b[13] == 0 && b[14] == 0;
  if (all_zero && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
  if (b[0] == 0xFF) return true;                            // ff00::/8
  if ((b[0] & 0xFE) == 0xFC) return true;                   // fc00::/7
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;   // fe80::/10
  return false;
}

bool private_outbound_allowed() {
  const char* value = std::getenv("ALLOW_PRIVATE_OUTBOUND");
  return value && std::strcmp(value, "true") == 0;
}

bool outbound_address_allowed(const sockaddr* sa) {
  if (private_outbound_allowed()) return true;
  IpAddress ip;
  if (!IpAddress::from_sockaddr(sa, ip)) return false;
  return !is_refused_address(ip);
}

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

Status validate_public_url(const Url& url, const HostResolver& resolver) {
  if (url.scheme() != "http" && url.scheme() != "https") return Error{"Only HTTP(S) URLs are allowed"};
  if (!url.username().empty() || !url.password().empty())
    return Error{"URLs with embedded credentials are not allowed"};
  if (private_outbound_allowed()) return ok_status();
  if (!url.has_host() || url.hostname().empty()) return Error{"URL hostname is required"};

  std::string_view host = url.hostname();
  std::vector<IpAddress> addresses;
  IpAddress literal;
  const std::string_view bare =
      url.host_kind() == HostKind::ipv6 ? host.substr(1, host.size() - 2) : host;  // drop the brackets
  if ((url.host_kind() == HostKind::ipv4 || url.host_kind() == HostKind::ipv6) && IpAddress::parse(bare, literal)) {
    addresses.push_back(literal);
  } else {
    auto resolved = resolver(std::string(host), url.port_or_default().value_or(80));
    if (!resolved) return Error{"URL hostname could not be resolved"};
    addresses = std::move(resolved).value();
  }
  if (addresses.empty()) return Error{"Private, local and special-use destinations are not allowed"};
  for (const auto& ip : addresses) {
    if (is_refused_address(ip)) return Error{"Private, local and special-use destinations are not allowed"};
  }
  return ok_status();
}

}  // namespace pellark
