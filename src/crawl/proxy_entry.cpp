/*
 * Parses a proxy setting, written as a URL or as host[:port] under a default scheme, into a
 * scheme, optional credentials, a host and a port. Error messages quote the input only through
 * mask_proxy_entry, so credentials before the last '@' never appear in them. The host is passed
 * through the web URL parser and stored in that parser's form, and address() rebuilds a URL
 * without credentials from the stored parts.
 */
#include "crawl/proxy_entry.hpp"

#include <charconv>

#include "lib/text.hpp"
#include "lib/url.hpp"

namespace pellark {

namespace {

// The first character must be a letter; the rest may be letters, digits, '+', '-' or '.'.
bool is_scheme_token(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (char c : s) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Where the text after "scheme://" starts, or npos without one.
std::size_t after_scheme(std::string_view text) {
  const std::size_t sep = text.find("://");
  if (sep == std::string_view::npos || !is_scheme_token(text.substr(0, sep))) return std::string_view::npos;
  return sep + 3;
}

bool is_proxy_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "socks5" || scheme == "socks5h";
}

}  // namespace

std::string ProxyEntry::address() const {
  const bool v6 = host.find(':') != std::string::npos;
  return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::uint16_t default_proxy_port(std::string_view scheme) { return scheme == "https" ? 443 : 1080; }

std::string mask_proxy_entry(std::string_view text) {
  std::size_t start = after_scheme(text);
  if (start == std::string_view::npos) start = 0;
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(text);
  return std::string(text.substr(0, start)) + "***" + std::string(text.substr(at));
}

Result<ProxyEntry> parse_proxy_entry(std::string_view text, std::string_view default_scheme) {
  auto invalid = [&] { return Error{"Invalid proxy URL: " + mask_proxy_entry(text)}; };
  ProxyEntry entry;
  std::string_view rest;
  if (const std::size_t start = after_scheme(text); start != std::string_view::npos) {
    entry.scheme = ascii_lower(text.substr(0, start - 3));
    rest = text.substr(start);
  } else if (!default_scheme.empty()) {
    entry.scheme = std::string(default_scheme);
    rest = text;
  } else {
    // "socks5:host" names a scheme but no host; anything else is no proxy
    // URL at all (and its first word is never taken for a scheme).
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && is_proxy_scheme(ascii_lower(text.substr(0, colon))))
      return Error{"Proxy hostname is required: " + mask_proxy_entry(text)};
    return invalid();
  }
  if (!is_proxy_scheme(entry.scheme)) return Error{"Unsupported proxy scheme: " + entry.scheme};

  // rfind takes the last '@', so an '@' inside the password stays in it; username and password
  // split at the first ':'.
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = rest.substr(0, at);
    rest = rest.substr(at + 1);
    const std::size_t colon = userinfo.find(':');
    entry.username = percent_decode(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) entry.password = percent_decode(userinfo.substr(colon + 1));
    // "@host" leaves both credentials unset, while "user:" keeps an empty password beside the
    // username.
    if (entry.username->empty() && !entry.password) entry.username.reset();
  }
  // The transfer library reads no path, query or fragment of a proxy URL.
  rest = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  if (rest.empty()) return Error{"Proxy hostname is required: " + mask_proxy_entry(text)};

  std::string_view host = rest;
  std::string_view port_text;
  // For bracketed IPv6 the brackets stay in host for the URL parser, and anything after ']' other
  // than ":port" is rejected.
  if (rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return invalid();
    host = rest.substr(0, close + 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty() && after.front() != ':') return invalid();
    if (!after.empty()) port_text = after.substr(1);
  } else if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port_text = rest.substr(colon + 1);
  }
  // The default is 443 for https and 1080 for every other scheme, http included.
  entry.port = default_proxy_port(entry.scheme);
  if (!port_text.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    // Digits only, from 1 to 65535: "80x" fails the end check, and a value too large for unsigned
    // fails through ec.
    if (ec != std::errc() || end != port_text.data() + port_text.size() || value == 0 || value > 65535)
      return invalid();
    entry.port = static_cast<std::uint16_t>(value);
  }
  if (host.empty()) return Error{"Proxy hostname is required: " + mask_proxy_entry(text)};
  // Host names are read as a web URL's are (case, IDNA, address forms).
  const auto parsed = Url::try_parse("http://" + std::string(host) + "/");
  if (!parsed || !parsed->has_host() || parsed->hostname().empty()) return invalid();
  std::string_view name = parsed->hostname();
  // The parser returns an IPv6 hostname in brackets; stripping them stores the bare address, and
  // address() adds them back.
  if (name.size() > 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
  entry.host = std::string(name);
  return entry;
}

}  // namespace pellark
