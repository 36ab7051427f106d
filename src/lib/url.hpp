// URLs as browsers parse them: the basic URL parser of the URL Standard (with
// and without a base), host parsing (IDNA through ICU UTS #46, IPv4 number
// forms, IPv6), the percent-encode sets, serialisation and the
// application/x-www-form-urlencoded parser and serialiser.
//
// A parsed URL is one serialised text (`href`) plus the offsets of its
// components, so reading a component never allocates and copying a URL is one
// string copy. Parsing works over bytes: every decision of the state machine
// depends on ASCII characters only, and bytes >= 0x80 are percent-encoded by
// every encode set, which is exactly what UTF-8 percent-encoding of a code
// point gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.hpp"

namespace pellark {

enum class HostKind : std::uint8_t { none, domain, ipv4, ipv6, opaque, empty };

class Url {
 public:
  // Parses `input` against an optional base URL. The error text names the
  // first fault found ("relative URL without a base", "invalid domain
  // character", ...).
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  static Result<Url> parse(std::string_view input, const Url& base) { return parse(input, &base); }
  // Convenience for callers that only need to know whether parsing worked.
  static std::optional<Url> try_parse(std::string_view input, const Url* base = nullptr);
  // parse(input, base) for the links most pages hold, joined as text: a
  // path from the root ("/a/b") or relative to the base's directory
  // ("b/c.html") of printable ASCII that the path keeps as it is (no byte
  // the path percent-encodes, no backslash, "?" or "#", "%" only before two
  // hex digits and never as "%2e", no ":" in a relative one), with no "." or
  // ".." segment, against an http(s) base. Nullopt when `input` is not of
  // that form (it is then for parse to read); otherwise exactly the URL
  // parse gives.
  static std::optional<Url> join_plain_path(std::string_view input, const Url& base);
  // try_parse(input, &base), joined as text where join_plain_path applies.
  static std::optional<Url> try_resolve(std::string_view input, const Url& base) {
    if (auto joined = join_plain_path(input, base)) return joined;
    return try_parse(input, &base);
  }

  // The standard serialisation.
  const std::string& href() const { return href_; }
  // Scheme without the colon ("https").
  std::string_view scheme() const { return view(0, scheme_end_); }
  std::string_view username() const;
  std::string_view password() const;
  // Serialised host: a domain, dotted IPv4, bracketed IPv6, opaque host or "".
  std::string_view hostname() const { return view(host_start_, host_end_); }
  // Host with ":port" when the port is not the scheme's default.
  std::string_view host() const;
  std::string_view port_text() const;
  std::optional<std::uint16_t> port() const {
    return port_ < 0 ? std::nullopt : std::optional<std::uint16_t>(static_cast<std::uint16_t>(port_));
  }
  // The explicit port, else the scheme's default port (80, 443, 21), else none.
  std::optional<std::uint16_t> port_or_default() const;
  std::string_view pathname() const;
  // Query without "?" (empty when absent: see has_query()).
  std::string_view query() const;
  std::string_view fragment() const;
  // The URL API's `search` and `hash`: "" for an absent or empty component.
  std::string_view search() const;
  std::string_view hash() const;
  // scheme ":" + "//" host... : everything before the path.
  std::string origin() const;

  bool has_host() const { return host_kind_ != HostKind::none; }
  HostKind host_kind() const { return host_kind_; }
  bool has_query() const { return query_start_ != npos; }
  bool has_fragment() const { return fragment_start_ != npos; }
  bool has_opaque_path() const { return opaque_path_; }
  bool has_credentials() const { return username_end_ > username_start() || password_end_ > username_end_; }
  bool is_special() const { return special_; }

  // Component edits. The query text is percent-encoded with the query encode
  // set of this URL's kind; nullopt removes the component with its delimiter.
  void set_query(std::optional<std::string_view> query);
  void set_fragment(std::optional<std::string_view> fragment);

  // Used by the parser.
  struct Builder;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  static constexpr std::uint32_t npos = 0xFFFFFFFFu;
  std::string_view view(std::uint32_t from, std::uint32_t to) const {
    return std::string_view(href_).substr(from, to - from);
  }
  std::uint32_t username_start() const { return host_kind_ == HostKind::none ? scheme_end_ + 1 : scheme_end_ + 3; }
  std::uint32_t path_end() const {
    return query_start_ != npos      ? query_start_
           : fragment_start_ != npos ? fragment_start_
                                     : static_cast<std::uint32_t>(href_.size());
  }

  std::string href_;
  std::uint32_t scheme_end_ = 0;    // index of ':'
  std::uint32_t username_end_ = 0;  // end of user name
  std::uint32_t password_end_ = 0;  // end of password (== username_end_ without one)
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t path_start_ = 0;         // first byte of the path (after a "/." guard)
  std::uint32_t query_start_ = npos;     // index of '?'
  std::uint32_t fragment_start_ = npos;  // index of '#'
  std::int32_t port_ = -1;
  HostKind host_kind_ = HostKind::none;
  bool opaque_path_ = false;
  bool special_ = false;
};

// Percent-encode sets of the URL Standard.
enum class EncodeSet : std::uint8_t {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form_urlencoded
};

// Appends `input` percent-encoded with the set (bytes >= 0x80 always encoded).
// With `space_as_plus`, a space is written "+" (the form serialiser does this).
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set, bool space_as_plus = false);
std::string percent_decode(std::string_view input);

// Host parsing on its own: `domain to ASCII` with the URL Standard's options
// (non-transitional, CheckBidi, CheckJoiners, no STD3 rules, no hyphen or
// length checks). Empty result or forbidden code points fail.
std::optional<std::string> domain_to_ascii(std::string_view domain);

// application/x-www-form-urlencoded.
using FormPairs = std::vector<std::pair<std::string, std::string>>;
FormPairs parse_form_urlencoded(std::string_view input);
void serialize_form_urlencoded_append(std::string& out, const FormPairs& pairs);
std::string serialize_form_urlencoded(const FormPairs& pairs);

}  // namespace pellark
