/*
 * A URL Standard parser and serializer that keeps each URL as one href string, with offsets
 * marking where its components start and end. parse() strips the input, runs the basic parser's
 * state machine over it into a thread-local Builder, and then finish() writes the href once and
 * records the offsets that the accessors slice. A host is parsed as IPv6, as an opaque host, or as
 * a domain; a domain is percent-decoded, converted to ASCII by IDNA (ICU UTS #46, with a
 * per-thread cache) and then tested for an IPv4 ending. join_plain_path is a shortcut for http(s)
 * links that need no rewriting: it copies the base up to the right offset and appends the link.
 * Form-urlencoded parsing and serialising use the same encode tables.
 */
#include "lib/url.hpp"

#include <unicode/uidna.h>

#include "lib/encoding.hpp"

#include <array>
#include <cstring>
#include <functional>

namespace pellark {
namespace {

// Returned by the at() lambdas past the last byte; bytes are read as unsigned 0-255, so it never
// equals one.
constexpr int END_OF_INPUT = -1;

// ---------------------------------------------------------------------------
// Character classes

constexpr bool is_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
// c|0x20 maps an ASCII capital to its small letter: 'F' (0x46) becomes 'f' (0x66).
constexpr bool is_hex(int c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
// Only meaningful for hex digits: 'B' gives (0x62 - 0x61) + 10 = 11.
constexpr int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// One bit per encode set, per ASCII byte; bytes >= 0x80 are in every set.
struct EncodeTable {
  // Bit i of entry c is set when byte c is in EncodeSet i; each entry is one byte, so only set
  // values 0 to 7 fit.
  std::array<std::uint8_t, 128> bits{};
  constexpr void add(EncodeSet set, std::string_view chars) {
    for (char c : chars) bits[static_cast<unsigned char>(c)] |= static_cast<std::uint8_t>(1u << static_cast<int>(set));
  }
  constexpr void add_c0(EncodeSet set) {
    for (int c = 0; c < 0x20; ++c) bits[c] |= static_cast<std::uint8_t>(1u << static_cast<int>(set));
    bits[0x7F] |= static_cast<std::uint8_t>(1u << static_cast<int>(set));
  }
  // The sets nest, each adding bytes to the one before it: query is C0 plus space, '"', '#', '<'
  // and '>'; special_query adds '\''; path adds "?^`{}"; then userinfo, component and
  // form_urlencoded each add their own list. fragment is its own C0-based list.
  constexpr EncodeTable() {
    using S = EncodeSet;
    constexpr std::string_view query = " \"#<>";
    constexpr std::string_view path = "?^`{}";
    constexpr std::string_view userinfo = "/:;=@[\\]^|";
    constexpr std::string_view component = "$%&+,";
    constexpr std::string_view form = "!'()~";
    for (S s : {S::c0_control, S::fragment, S::query, S::special_query, S::path, S::userinfo, S::component,
                S::form_urlencoded})
      add_c0(s);
    add(S::fragment, " \"<>`");
    // Every set from query onward gets the query bytes; fragment is left out because it has the
    // separate list above.
    for (S s : {S::query, S::special_query, S::path, S::userinfo, S::component, S::form_urlencoded}) add(s, query);
    add(S::special_query, "'");
    for (S s : {S::path, S::userinfo, S::component, S::form_urlencoded}) add(s, path);
    for (S s : {S::userinfo, S::component, S::form_urlencoded}) add(s, userinfo);
    for (S s : {S::component, S::form_urlencoded}) add(s, component);
    add(S::form_urlencoded, form);
  }
};
// Built at compile time, so in_set costs one table load and a shift.
constexpr EncodeTable ENCODE{};

inline bool in_set(unsigned char c, EncodeSet set) {
  // Non-ASCII bytes are in every set, so UTF-8 text always comes out as %XX triples.
  return c >= 0x80 || (ENCODE.bits[c] >> static_cast<int>(set)) & 1u;
}

constexpr char HEX[] = "0123456789ABCDEF";

inline void encode_byte(std::string& out, unsigned char c, EncodeSet set) {
  if (in_set(c, set)) {
    // Upper-case hex: space (0x20) becomes "%20" and byte 0xE9 becomes "%E9".
    const char buf[3] = {'%', HEX[c >> 4], HEX[c & 15]};
    out.append(buf, 3);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// Appends `in`, copying runs that need no encoding in one go.
inline void encode_append(std::string& out, std::string_view in, EncodeSet set) {
  // run marks where the current stretch of unencoded bytes begins; the stretch is flushed at each
  // encoded byte and once at the end.
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (!in_set(c, set)) continue;
    out.append(in.data() + run, i - run);
    const char buf[3] = {'%', HEX[c >> 4], HEX[c & 15]};
    out.append(buf, 3);
    run = i + 1;
  }
  // Flushes the tail: for "a b" in the path set this appends "a", then "%20", then "b".
  out.append(in.data() + run, in.size() - run);
}

// Checked byte by byte on opaque hosts; '%' is not listed, so escapes can appear in such hosts.
constexpr bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}
// Domains further exclude the remaining C0 controls, '%' and DEL; these checks run on text that is
// already percent-decoded.
constexpr bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Switching on the length first means each scheme is compared against at most two names: "https"
// is compared only with "https".
int special_default_port(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      return scheme == "ws" ? 80 : -2;
    case 3:
      return scheme == "wss" ? 443 : scheme == "ftp" ? 21 : -2;
    case 4:
      return scheme == "http" ? 80 : scheme == "file" ? -1 : -2;
    case 5:
      return scheme == "https" ? 443 : -2;
    default:
      return -2;
  }
}
// -2: not special; -1: special without default port (file).
bool scheme_is_special(std::string_view scheme) { return special_default_port(scheme) != -2; }

// '|' counts here as a drive-letter colon, as in "C|"; the normalised form accepts only ':'.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }
// A drive letter starts the text only when the end, '/', '\\', '?' or '#' follows it: "c:/x"
// qualifies and "c:x" does not.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}
// Percent-encoded dots count too, in either case: "%2E" is a single dot and ".%2e" a double dot.
bool is_single_dot(std::string_view s) { return s == "." || iequals_ascii(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.") || iequals_ascii(s, "%2e%2e");
}

// Internal error kinds; parse() passes only fault_text's message on to callers.
enum class Fault {
  kNone,
  kRelativeWithoutBase,
  kRelativeWithOpaqueBase,
  kEmptyHost,
  kInvalidPort,
  kInvalidIpv4,
  kInvalidIpv6,
  kInvalidDomainCharacter,
  kIdna,
  kHostMissing,
};

const char* fault_text(Fault f) {
  switch (f) {
    case Fault::kRelativeWithoutBase:
      return "relative URL without a base";
    case Fault::kRelativeWithOpaqueBase:
      return "relative URL with a cannot-be-a-base base";
    case Fault::kEmptyHost:
      return "empty host";
    case Fault::kInvalidPort:
      return "invalid port number";
    case Fault::kInvalidIpv4:
      return "invalid IPv4 address";
    case Fault::kInvalidIpv6:
      return "invalid IPv6 address";
    case Fault::kInvalidDomainCharacter:
      return "invalid domain character";
    case Fault::kIdna:
      return "invalid international domain name";
    case Fault::kHostMissing:
      return "host missing after credentials";
    case Fault::kNone:
      break;
  }
  // kNone and any value not listed fall back to the generic message.
  return "invalid URL";
}

// ---------------------------------------------------------------------------
// Hosts

// IPv4 number parser: nullopt on failure; values above 2^32 saturate.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  // An empty part fails, so "1..2" is not an address.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // The prefix picks the radix: "0x1F" is hex 31, "017" octal 15, "17" decimal 17. "0" alone stays
  // decimal because the octal branch needs two characters.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // "0x" with no digits after it, or a bare "0" after the octal strip, is the number 0.
  if (s.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : s) {
    int d;
    if (radix == 16) {
      if (!is_hex(c)) return std::nullopt;
      d = hex_value(c);
    } else if (radix == 10) {
      if (!is_digit(c)) return std::nullopt;
      d = c - '0';
    } else {
      if (c < '0' || c > '7') return std::nullopt;
      d = c - '0';
    }
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
    // Capping at 2^32 stops the multiply from overflowing on long digit runs and still fails every
    // limit that parse_ipv4 checks, the largest of which is 2^32.
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // saturate: only "too big" matters
  }
  return value;
}

// Decides whether a host must be parsed as IPv4: after dropping one trailing dot, the last label
// is all digits or a valid hex/octal number. "example.com" gives false, "a.0x10" true and "a.1e"
// false.
bool ends_in_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') {
    s.remove_suffix(1);
    if (s.empty()) return false;  // a single empty label
  }
  const std::size_t dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_digit(c);
  if (digits) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  std::uint64_t numbers[4];
  int count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A fifth part is refused before it is parsed, so "1.2.3.4.5" fails.
    if (count == 4) return std::nullopt;
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Every part except the last must fit in one byte; the last part fills the bytes that remain.
  for (int i = 0; i < count - 1; ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last part may span 5 - count bytes. For "1.65536" count is 2 and the limit 2^24, so 65536
  // fits and the address is 1.1.0.0.
  const std::uint64_t limit = 1ull << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  // Part i lands in byte 3 - i counted from the low end.
  for (int i = 0; i < count - 1; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

void serialize_ipv4(std::string& out, std::uint32_t a) {
  for (int i = 3; i >= 0; --i) {
    const unsigned part = (a >> (8 * i)) & 0xFF;
    // The hundreds digit is written only above 99 and the tens digit only above 9, so 5 prints as
    // "5" and 105 as "105".
    if (part >= 100) out.push_back(static_cast<char>('0' + part / 100));
    if (part >= 10) out.push_back(static_cast<char>('0' + part / 10 % 10));
    out.push_back(static_cast<char>('0' + part % 10));
    if (i) out.push_back('.');
  }
}

// Parses the text between the brackets. compress holds the index of the piece where "::" stood, or
// -1 if there is none.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : END_OF_INPUT; };
  // A leading ':' must begin "::"; ":1::" is refused.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != END_OF_INPUT) {
    // A ninth piece is refused.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" is refused.
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits per piece; a fifth digit is then neither '.', ':' nor the end, so
    // the input fails.
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // A dotted IPv4 tail: the hex digits just read are rewound and read again as decimal.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      // The IPv4 tail needs two pieces, so it cannot start after piece 6.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != END_OF_INPUT) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const int number = at(p) - '0';
          // A leading zero followed by more digits, as in "01", is refused.
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single trailing ':' is refused, as in "1:2:".
      if (at(p) == END_OF_INPUT) return std::nullopt;
    } else if (at(p) != END_OF_INPUT) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // Moves the pieces written after "::" to the end of the array and fills the gap with zeros. For
  // "1::2", compress is 1 and piece 2, so one swap moves 2 from address[1] to address[7].
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::" there must be exactly eight pieces.
    return std::nullopt;
  }
  return address;
}

// Finds the longest run of zero pieces. best_len starts at 1, so a lone zero is never compressed,
// and the strict > keeps the first of equally long runs.
void serialize_ipv6(std::string& out, const std::array<std::uint16_t, 8>& a) {
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  // ignore0 skips the rest of the chosen zero run once its colons are written; the piece before
  // the run supplied the first colon.
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // At piece 0 both colons come from here; further in, the previous piece has already written
      // one. [1,0,0,0,0,0,0,1] gives "1::1".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[4];
    int len = 0;
    unsigned v = a[i];
    do {
      // Lower-case hex without leading zeros, collected backwards and then written in reverse.
      buf[len++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v);
    while (len) out.push_back(buf[--len]);
    if (i != 7) out.push_back(':');
  }
}

// Opened once, on first use, and shared by all callers; it stays null if ICU fails to open it,
// which icu_domain_to_ascii reports as an IDNA fault.
const UIDNA* uts46() {
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* p = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  return idna;
}

// Errors that the URL Standard's options switch off (CheckHyphens false,
// VerifyDnsLength false).
constexpr std::uint32_t IGNORED_IDNA_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                              UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                              UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// True at the start of a label that begins "xn--" in any case; such a label has to go through ICU
// so its Punycode gets checked.
bool is_xn_label_start(std::string_view d, std::size_t i) {
  return (i == 0 || d[i - 1] == '.') && i + 4 <= d.size() && (d[i] | 0x20) == 'x' && (d[i + 1] | 0x20) == 'n' &&
         d[i + 2] == '-' && d[i + 3] == '-';
}

// ICU's UTS #46 ToASCII plus the URL Standard's checks on its result.
bool icu_domain_to_ascii(std::string_view domain, std::string& out, Fault& fault) {
  const UIDNA* idna = uts46();
  if (!idna) {
    fault = Fault::kIdna;
    return false;
  }
  // A first guess at the output size; on overflow ICU reports the real length and the second pass
  // uses it.
  out.resize(domain.size() * 4 + 64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.resize(static_cast<std::size_t>(len));
      continue;
    }
    // ICU reports label problems in info.errors, not in status; any error outside the ignored set
    // fails the host.
    if (U_FAILURE(status) || (info.errors & ~IGNORED_IDNA_ERRORS) != 0) {
      fault = Fault::kIdna;
      return false;
    }
    out.resize(static_cast<std::size_t>(len));
    break;
  }
  // An empty ASCII result is refused, as the fast path refuses an empty domain.
  if (out.empty()) {
    fault = Fault::kIdna;
    return false;
  }
  // Checked on ICU's output, since the conversion can turn allowed input into forbidden bytes.
  for (unsigned char c : out) {
    if (is_forbidden_domain(c)) {
      fault = Fault::kInvalidDomainCharacter;
      return false;
    }
  }
  return true;
}

// Domain to ASCII into `out` (cleared first).
bool domain_to_ascii_into(std::string_view domain, std::string& out, Fault& fault) {
  // Fast path: ASCII without "xn--" labels is only lower-cased.
  out.resize(domain.size());
  // The scan lower-cases into out as it goes; a non-ASCII byte or an "xn--" label stops it and
  // sends the whole domain to ICU.
  bool needs_idna = false, forbidden = false;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(domain[i]);
    // (c|0x20)=='x' is a cheap filter that runs before the label check.
    if (c >= 0x80 || ((c | 0x20) == 'x' && is_xn_label_start(domain, i))) {
      needs_idna = true;
      break;
    }
    forbidden |= is_forbidden_domain(c);
    out[i] = lower(static_cast<char>(c));
  }
  if (!needs_idna) {
    // Only now: ICU may fold "<" and a combining mark into one letter.
    if (forbidden) {
      fault = Fault::kInvalidDomainCharacter;
      return false;
    }
    if (out.empty()) {
      fault = Fault::kIdna;
      return false;
    }
    return true;
  } else {
    // A crawl meets the same few international hosts over and over: keep
    // the last conversions per thread.
    struct CacheEntry {
      std::string domain, ascii;
      Fault fault = Fault::kNone;
      bool used = false;
    };
    thread_local std::array<CacheEntry, 16> cache;
    // The low 4 bits of the hash pick the slot; a different domain in the same slot simply
    // replaces the entry.
    CacheEntry& slot = cache[std::hash<std::string_view>{}(domain)&15];
    // Failures are cached too, so the same invalid international host is not sent to ICU again.
    if (slot.used && slot.domain == domain) {
      if (slot.fault != Fault::kNone) {
        fault = slot.fault;
        return false;
      }
      out = slot.ascii;
      return true;
    }
    const bool ok = icu_domain_to_ascii(domain, out, fault);
    slot.used = true;
    slot.domain.assign(domain);
    slot.fault = ok ? Fault::kNone : fault;
    if (ok) slot.ascii = out;
    return ok;
  }
}

// Only '%' followed by two hex digits is decoded; anything else stays literal: "%41%G1%" gives
// "A%G1%".
void percent_decode_into(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Builder: the URL record while parsing. One per thread, reused, so parsing
// allocates only the final href.

struct Url::Builder {
  std::string scheme;
  bool special = false;
  std::string username, password;
  HostKind host_kind = HostKind::none;
  std::string host;
  // -1 stands for no port, and also for the scheme's default port, which the parser drops.
  std::int32_t port = -1;
  bool opaque_path = false;
  std::string path;  // serialised: "/a/b", or the opaque path
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;
  // Reused by parse_host for percent-decoding and ASCII conversion, so their capacity carries over
  // from one parse to the next.
  std::string scratch, scratch2;

  // Clears every field of the record but keeps the string capacity; the scratch buffers are left
  // alone because parse_host overwrites them.
  void reset() {
    scheme.clear();
    special = false;
    username.clear();
    password.clear();
    host_kind = HostKind::none;
    host.clear();
    port = -1;
    opaque_path = false;
    path.clear();
    has_query = false;
    query.clear();
    has_fragment = false;
    fragment.clear();
  }
  // Copies the base's credentials, host and port for relative resolution.
  void take_authority(const Url& b) {
    username.assign(b.username());
    password.assign(b.password());
    host_kind = b.host_kind_;
    host.assign(b.hostname());
    port = b.port_;
  }
  void take_path(const Url& b) {
    path.assign(b.pathname());
    opaque_path = b.opaque_path_;
  }
  void take_query(const Url& b) {
    has_query = b.has_query();
    query.assign(b.query());
  }
  // Counts slashes, since the stored path puts one '/' before each segment.
  std::size_t path_segments() const {
    std::size_t n = 0;
    for (char c : path) n += c == '/';
    return n;
  }
  // The text between the first '/' and the next one, or the end: "/C:/x" gives "C:".
  std::string_view first_segment() const {
    if (path.empty()) return {};
    const std::size_t next = path.find('/', 1);
    return std::string_view(path).substr(1, next == std::string::npos ? std::string::npos : next - 1);
  }
  // Drops the last segment by cutting at the last '/': "/a/b" becomes "/a" and "/a" becomes "". A
  // file path that holds only a drive letter, such as "/C:", is kept.
  void shorten_path() {
    if (path.empty()) return;
    if (scheme == "file" && path_segments() == 1 && is_normalized_drive_letter(first_segment())) return;
    path.resize(path.rfind('/'));
  }

  bool parse_host(std::string_view input, bool not_special, Fault& fault);
  Url finish() const;
};

// Fills host and host_kind as bracketed IPv6, opaque (when not_special), IPv4 or domain; host is
// cleared first, so after a failure it is empty.
bool Url::Builder::parse_host(std::string_view input, bool not_special, Fault& fault) {
  host.clear();
  if (!input.empty() && input[0] == '[') {
    // A '[' without a closing ']' fails.
    if (input.back() != ']') {
      fault = Fault::kInvalidIpv6;
      return false;
    }
    auto a = parse_ipv6(input.substr(1, input.size() - 2));
    if (!a) {
      fault = Fault::kInvalidIpv6;
      return false;
    }
    host.push_back('[');
    serialize_ipv6(host, *a);
    host.push_back(']');
    host_kind = HostKind::ipv6;
    return true;
  }
  // Opaque hosts are neither decoded nor lower-cased; only C0 controls, DEL and non-ASCII bytes
  // get encoded.
  if (not_special) {
    for (unsigned char c : input) {
      if (is_forbidden_host(c)) {
        fault = Fault::kInvalidDomainCharacter;
        return false;
      }
    }
    encode_append(host, input, EncodeSet::c0_control);
    host_kind = host.empty() ? HostKind::empty : HostKind::opaque;
    return true;
  }
  std::string_view domain = input;
  // Decodes only when a '%' is present, which saves the copy otherwise.
  if (input.find('%') != std::string_view::npos) {
    percent_decode_into(input, scratch);
    domain = scratch;
  }
  if (!domain_to_ascii_into(domain, scratch2, fault)) return false;
  // The IPv4 test runs after conversion, so it sees the lower-cased ASCII form of the host.
  if (ends_in_number(scratch2)) {
    // A host that ends in a number but is not a valid address fails instead of becoming a domain:
    // "a.1" passes ends_in_number, but parse_ipv4 rejects the part "a".
    auto v4 = parse_ipv4(scratch2);
    if (!v4) {
      fault = Fault::kInvalidIpv4;
      return false;
    }
    serialize_ipv4(host, *v4);
    host_kind = HostKind::ipv4;
    return true;
  }
  // swap hands over the buffer without a copy, and scratch2 takes host's old storage for the next
  // parse.
  host.swap(scratch2);
  host_kind = HostKind::domain;
  return true;
}

// Writes the href in component order and records each offset as it goes; every accessor slices
// href_ at these offsets.
Url Url::Builder::finish() const {
  Url u;
  std::string& h = u.href_;
  // The extra 16 bytes cover the separators and the port digits.
  h.reserve(scheme.size() + username.size() + password.size() + host.size() + path.size() + query.size() +
            fragment.size() + 16);
  h += scheme;
  u.scheme_end_ = static_cast<std::uint32_t>(h.size());
  h.push_back(':');
  u.host_kind_ = host_kind;
  if (host_kind != HostKind::none) {
    h += "//";
    // The '@' and the credential offsets are written only when there is a username or a password.
    if (!username.empty() || !password.empty()) {
      h += username;
      u.username_end_ = static_cast<std::uint32_t>(h.size());
      if (!password.empty()) {
        h.push_back(':');
        h += password;
      }
      u.password_end_ = static_cast<std::uint32_t>(h.size());
      h.push_back('@');
    } else {
      // With no credentials both ends sit at the host start, which is how password() tells that
      // there is none.
      u.username_end_ = u.password_end_ = static_cast<std::uint32_t>(h.size());
    }
    u.host_start_ = static_cast<std::uint32_t>(h.size());
    h += host;
    u.host_end_ = static_cast<std::uint32_t>(h.size());
    // Written in decimal after ':'; the parser has already turned the default port into -1.
    if (port >= 0) {
      h.push_back(':');
      char buf[8];
      int len = 0;
      int v = port;
      do {
        buf[len++] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v);
      while (len) h.push_back(buf[--len]);
    }
  } else {
    // With no authority, every authority offset falls at the path start.
    u.username_end_ = u.password_end_ = u.host_start_ = u.host_end_ = static_cast<std::uint32_t>(h.size());
    // A path beginning "//" with no host would read back as an authority; the "/." prefix keeps it
    // a path, as in "web+demo:/.//not-a-host/".
    if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') h += "/.";
  }
  u.path_start_ = static_cast<std::uint32_t>(h.size());
  h += path;
  if (has_query) {
    // query_start_ and fragment_start_ point at the '?' and '#' themselves, which query() and
    // fragment() skip with +1.
    u.query_start_ = static_cast<std::uint32_t>(h.size());
    h.push_back('?');
    h += query;
  }
  if (has_fragment) {
    u.fragment_start_ = static_cast<std::uint32_t>(h.size());
    h.push_back('#');
    h += fragment;
  }
  u.port_ = port;
  u.opaque_path_ = opaque_path;
  u.special_ = special;
  return u;
}

// ---------------------------------------------------------------------------
// The basic URL parser

namespace {

enum class State : std::uint8_t {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Bytes 0x00 to 0x20: every C0 control and space.
bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

// Eight bytes at a time: does the text hold a tab, LF or CR?
bool contains_tab_or_newline(std::string_view s) {
  // XOR turns each byte equal to b into zero, and (x - ONES) & ~x & kHighs is non-zero exactly
  // when some byte of x is zero.
  constexpr std::uint64_t ONES = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  auto has_byte = [](std::uint64_t w, std::uint8_t b) {
    const std::uint64_t x = w ^ (ONES * b);
    return ((x - ONES) & ~x & kHighs) != 0;
  };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    // memcpy reads 8 bytes without needing aligned data.
    std::memcpy(&w, s.data() + i, 8);
    // Bitwise | evaluates all three tests without branching.
    if (has_byte(w, '\t') | has_byte(w, '\n') | has_byte(w, '\r')) return true;
  }
  // The last 0-7 bytes are checked one at a time.
  for (; i < s.size(); ++i)
    if (s[i] == '\t' || s[i] == '\n' || s[i] == '\r') return true;
  return false;
}

}  // namespace

namespace {

// What join_plain_path makes of each byte of a link.
enum PlainByte : std::uint8_t { PLAIN, kSlash, kPercent, kColon, kNotPlain };
constexpr std::array<std::uint8_t, 256> PLAIN_BYTES = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    // C0 controls, space and non-ASCII bytes are in the path set; so are
    // "?" and "#", which would start another component.
    const bool encoded = c >= 0x80 || ((ENCODE.bits[c] >> static_cast<int>(EncodeSet::path)) & 1u) != 0;
    // Built at compile time from the path set: any byte the path state would percent-encode, plus
    // '\\', makes the shortcut give up.
    t[c] = encoded || c == '\\' ? kNotPlain : PLAIN;
  }
  t['/'] = kSlash;
  t['%'] = kPercent;
  t[':'] = kColon;
  return t;
}();

// Only literal dot segments; encoded dots are already refused at their '%'.
bool is_dot_segment(std::string_view s) { return (s.size() == 1 && s[0] == '.') || s == ".."; }

}  // namespace

// Handles only links whose bytes the path state would copy unchanged: an http(s) base, no
// authority, no dot segment, no byte needing encoding, and no '?' or '#'. Anything else returns
// nullopt, which only means the shortcut declined.
std::optional<Url> Url::join_plain_path(std::string_view input, const Url& base) {
  const std::string_view scheme = base.scheme();
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::size_t n = input.size();
  if (n == 0) return std::nullopt;
  // "//host/..." names another authority.
  const bool from_root = input[0] == '/';
  if (from_root && n > 1 && input[1] == '/') return std::nullopt;
  std::size_t segment = 0;  // start of the segment being read
  for (std::size_t i = 0; i < n; ++i) {
    switch (PLAIN_BYTES[static_cast<unsigned char>(input[i])]) {
      case PLAIN:
        break;
      case kSlash:
        // Each '/' closes a segment; a closed "." or ".." would need the path shortened, so the
        // shortcut stops.
        if (is_dot_segment(input.substr(segment, i - segment))) return std::nullopt;
        segment = i + 1;
        break;
      case kPercent:
        // "%2e" is a dot in a dot segment; a "%" without two hex digits is
        // kept as it is, but left to the parser.
        if (i + 2 >= n || !is_hex(input[i + 1]) || !is_hex(input[i + 2])) return std::nullopt;
        // "%2e" in either case is refused wherever it appears, since it may be part of a dot
        // segment.
        if (input[i + 1] == '2' && (input[i + 2] | 0x20) == 'e') return std::nullopt;
        break;
      case kColon:
        // A relative input with a colon may start with a scheme.
        if (!from_root) return std::nullopt;
        break;
      default:
        return std::nullopt;
    }
  }
  // The last segment has no closing '/', so it is checked here.
  if (is_dot_segment(input.substr(segment))) return std::nullopt;
  // The base's path up to its last segment, which a relative path replaces
  // (an http(s) path always starts with "/").
  const std::size_t keep =
      from_root ? base.path_start_ : base.path_start_ + base.pathname().rfind('/') + std::size_t{1};
  // The href must stay shorter than npos, the value the 32-bit offsets use to mark an absent
  // component.
  if (keep + n >= npos) return std::nullopt;
  Url u;
  u.href_.reserve(keep + n);
  u.href_.append(base.href_, 0, keep);
  u.href_.append(input);
  // The authority offsets carry over because the prefix up to the path is the base's own bytes;
  // the query and fragment offsets are not copied from the base.
  u.scheme_end_ = base.scheme_end_;
  u.username_end_ = base.username_end_;
  u.password_end_ = base.password_end_;
  u.host_start_ = base.host_start_;
  u.host_end_ = base.host_end_;
  u.path_start_ = base.path_start_;
  u.port_ = base.port_;
  u.host_kind_ = base.host_kind_;
  u.special_ = base.special_;
  return u;
}

// Same result as parse(), with the error text dropped.
std::optional<Url> Url::try_parse(std::string_view input, const Url* base) {
  auto r = parse(input, base);
  if (!r) return std::nullopt;
  return std::move(r).value();
}

// Uses this thread's Builder and cleaning buffer, so the only allocation made for each URL is
// finish()'s href.
Result<Url> Url::parse(std::string_view raw, const Url* base) {
  thread_local Builder b;
  thread_local std::string cleaned;
  // Clears what the previous parse on this thread left behind.
  b.reset();

  // Strip leading and trailing C0 control or space; drop tab and newlines.
  while (!raw.empty() && is_c0_or_space(static_cast<unsigned char>(raw.front()))) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_or_space(static_cast<unsigned char>(raw.back()))) raw.remove_suffix(1);
  std::string_view in = raw;
  // The cleaned copy is made only when a tab, LF or CR is present.
  const bool has_tab_or_newline = contains_tab_or_newline(raw);
  if (has_tab_or_newline) {
    cleaned.clear();
    for (char c : raw)
      if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
    in = cleaned;
  }

  const std::size_t n = in.size();
  // Yields END_OF_INPUT at n, so the states see the end of the input as one more character.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : END_OF_INPUT; };
  // True when the byte after i is c.
  auto remaining_starts = [&](std::size_t i, char c) { return i + 1 < n && in[i + 1] == c; };

  State state = State::kSchemeStart;
  Fault fault = Fault::kNone;
  // The standard's string buffer is kept as the range in[buf, p) instead of a copied string.
  std::size_t buf = 0;  // start of the current buffer in `in`
  // The standard's authority flags: an '@' seen, inside "[...]", and a ':' seen among the
  // credentials.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  auto fail = [&](Fault f) { return Result<Url>(Error{fault_text(f)}); };

  // A state can set p back (--p) to have the same byte handled by the next state; p = -1 wraps to
  // 0 at ++p. The loop ends once the byte at n, END_OF_INPUT, has been handled.
  for (std::size_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::kSchemeStart:
        if (is_alpha(c)) {
          buf = p;
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          // The same byte is handled again in kNoScheme.
          --p;
        }
        break;

      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          // keep scanning
        } else if (c == ':') {
          // The scheme is lower-cased: "HTTP:" becomes "http".
          b.scheme.resize(p - buf);
          for (std::size_t i = buf; i < p; ++i) b.scheme[i - buf] = lower(in[i]);
          b.special = scheme_is_special(b.scheme);
          if (b.scheme == "file") {
            state = State::kFile;
          } else if (b.special && base && base->scheme() == b.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (b.special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts(p, '/')) {
            // "x:/..." may have an authority; the first slash is skipped here.
            state = State::kPathOrAuthority;
            ++p;
          } else {
            // With no slash after the colon, as in "mailto:x", the path is opaque.
            b.opaque_path = true;
            state = State::kOpaquePath;
          }
        } else {
          state = State::kNoScheme;
          // Not a scheme after all: parsing restarts from the first byte, since p wraps to 0 at
          // ++p.
          p = static_cast<std::size_t>(-1);
        }
        break;

      case State::kNoScheme:
        if (!base) return fail(Fault::kRelativeWithoutBase);
        // Against an opaque-path base only a fragment can be resolved: "#f" against a "data:x"
        // base works, and "y" fails.
        if (base->opaque_path_ && c != '#') return fail(Fault::kRelativeWithOpaqueBase);
        if (base->opaque_path_ && c == '#') {
          b.scheme.assign(base->scheme());
          b.special = base->special_;
          b.take_path(*base);
          b.take_query(*base);
          b.has_fragment = true;
          state = State::kFragment;
        } else if (base->scheme() != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        // "//" after a matching scheme starts an authority; otherwise the rest resolves relative
        // to the base.
        if (c == '/' && remaining_starts(p, '/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
          buf = p + 1;
        } else {
          state = State::kPath;
          buf = p;
          --p;
        }
        break;

      case State::kRelative:
        // A relative input always takes its scheme from the base.
        b.scheme.assign(base->scheme());
        b.special = base->special_;
        if (c == '/') {
          state = State::kRelativeSlash;
        } else if (b.special && c == '\\') {
          state = State::kRelativeSlash;
        } else {
          b.take_authority(*base);
          b.take_path(*base);
          b.take_query(*base);
          if (c == '?') {
            b.has_query = true;
            b.query.clear();
            state = State::kQuery;
          } else if (c == '#') {
            b.has_fragment = true;
            state = State::kFragment;
          } else if (c != END_OF_INPUT) {
            // A relative path replaces the base's last segment and drops the base's query; at
            // END_OF_INPUT the base's path and query are kept whole.
            b.has_query = false;
            b.query.clear();
            b.shorten_path();
            state = State::kPath;
            buf = p;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (b.special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
          buf = p + 1;
        } else {
          // A single slash: the base's authority is kept and the path restarts from here.
          b.take_authority(*base);
          state = State::kPath;
          buf = p;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        if (c == '/' && remaining_starts(p, '/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kSpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          buf = p;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // At each '@' the text since the previous one becomes credentials, and an earlier '@' is
          // kept as "%40": "a@b@host" gives username "a%40b".
          std::string& target0 = password_token_seen ? b.password : b.username;
          if (at_sign_seen) target0 += "%40";
          at_sign_seen = true;
          for (std::size_t i = buf; i < p; ++i) {
            const unsigned char ch = static_cast<unsigned char>(in[i]);
            // Only the first ':' splits username from password; later ones are in the userinfo set
            // and are encoded into the password.
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_byte(password_token_seen ? b.password : b.username, ch, EncodeSet::userinfo);
          }
          buf = p + 1;
        } else if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (b.special && c == '\\')) {
          if (at_sign_seen && buf == p) return fail(Fault::kHostMissing);
          // Host parsing restarts at the byte after the last '@', or at the authority start; p
          // becomes buf at ++p.
          p = buf - 1;
          state = State::kHost;
        } else {
          // Jumps to the next byte that matters here. '\\' stops the scan for every scheme; for a
          // non-special scheme the next round simply moves past it.
          while (p + 1 < n) {
            const char d = in[p + 1];
            if (d == '@' || d == '/' || d == '?' || d == '#' || d == '\\') break;
            ++p;
          }
        }
        break;

      case State::kHost:
        // A ':' inside "[...]" belongs to the IPv6 address; outside the brackets it starts the
        // port.
        if (c == ':' && !inside_brackets) {
          if (buf == p) return fail(Fault::kEmptyHost);
          if (!b.parse_host(in.substr(buf, p - buf), !b.special, fault)) return fail(fault);
          state = State::kPort;
          buf = p + 1;
        } else if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (b.special && c == '\\')) {
          if (b.special && buf == p) return fail(Fault::kEmptyHost);
          if (!b.parse_host(in.substr(buf, p - buf), !b.special, fault)) return fail(fault);
          state = State::kPathStart;
          --p;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          while (p + 1 < n) {  // plain host characters need no look
            const char d = in[p + 1];
            if (d == ':' || d == '/' || d == '?' || d == '#' || d == '\\' || d == '[' || d == ']') break;
            ++p;
          }
        }
        break;

      case State::kPort:
        if (is_digit(c)) {
          // keep scanning
        } else if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (b.special && c == '\\')) {
          if (p != buf) {
            std::uint32_t port = 0;
            for (std::size_t i = buf; i < p; ++i) {
              // Checked after each digit, so a long run fails before the uint32_t can overflow:
              // "65536" fails at its last digit.
              port = port * 10 + static_cast<std::uint32_t>(in[i] - '0');
              if (port > 65535) return fail(Fault::kInvalidPort);
            }
            const int def = special_default_port(b.scheme);
            b.port = static_cast<int>(port) == def ? -1 : static_cast<std::int32_t>(port);
          }
          state = State::kPathStart;
          --p;
        } else {
          return fail(Fault::kInvalidPort);
        }
        break;

      case State::kFile:
        // Every file URL starts with an empty host; "file:x" with no file base gets path "/x".
        b.scheme.assign("file");
        b.special = true;
        b.host_kind = HostKind::empty;
        b.host.clear();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->scheme() == "file") {
          b.host_kind = base->host_kind_;
          b.host.assign(base->hostname());
          b.take_path(*base);
          b.take_query(*base);
          if (c == '?') {
            b.has_query = true;
            b.query.clear();
            state = State::kQuery;
          } else if (c == '#') {
            b.has_fragment = true;
            state = State::kFragment;
          } else if (c != END_OF_INPUT) {
            b.has_query = false;
            b.query.clear();
            // A drive letter at the start replaces the base's whole path; otherwise only the
            // base's last segment is replaced.
            if (!starts_with_drive_letter(in.substr(p)))
              b.shorten_path();
            else
              b.path.clear();
            state = State::kPath;
            buf = p;
            --p;
          }
        } else {
          state = State::kPath;
          buf = p;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
          buf = p + 1;
        } else {
          if (base && base->scheme() == "file") {
            b.host_kind = base->host_kind_;
            b.host.assign(base->hostname());
            if (!starts_with_drive_letter(in.substr(p))) {
              // base's path[0], when it is a normalised drive letter
              std::string_view bp = base->pathname();
              if (!base->opaque_path_ && !bp.empty()) {
                const std::size_t next = bp.find('/', 1);
                std::string_view first =
                    bp.substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
                if (is_normalized_drive_letter(first)) {
                  b.path.push_back('/');
                  b.path.append(first);
                }
              }
            }
          }
          state = State::kPath;
          buf = p;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == END_OF_INPUT || c == '/' || c == '\\' || c == '?' || c == '#') {
          const std::string_view buffer = in.substr(buf, p - buf);
          if (is_windows_drive_letter(buffer)) {
            // The buffer stays and becomes the first path segment.
            state = State::kPath;
            --p;
          } else if (buffer.empty()) {
            b.host_kind = HostKind::empty;
            b.host.clear();
            state = State::kPathStart;
            --p;
          } else {
            if (!b.parse_host(buffer, false, fault)) return fail(fault);
            // "localhost" is written as an empty host.
            if (b.host == "localhost") {
              b.host.clear();
              b.host_kind = HostKind::empty;
            }
            state = State::kPathStart;
            --p;
          }
        }
        break;

      case State::kPathStart:
        // Special schemes always get a path; a leading '/' or '\\' is consumed as the first
        // segment's separator.
        if (b.special) {
          state = State::kPath;
          buf = p;
          if (c != '/' && c != '\\') {
            --p;
          } else {
            buf = p + 1;
          }
        } else if (c == '?') {
          b.has_query = true;
          state = State::kQuery;
        } else if (c == '#') {
          b.has_fragment = true;
          state = State::kFragment;
        } else if (c != END_OF_INPUT) {
          state = State::kPath;
          buf = p;
          // The first '/' is likewise skipped for other schemes, since kPath writes a '/' before
          // every segment.
          if (c != '/')
            --p;
          else
            buf = p + 1;
        }
        break;

      case State::kPath:
        if (c != END_OF_INPUT && c != '/' && c != '\\' && c != '?' && c != '#') {
          // Skip to the next delimiter in one tight loop.
          while (p + 1 < n) {
            const char d = in[p + 1];
            if (d == '/' || d == '\\' || d == '?' || d == '#') break;
            ++p;
          }
          break;
        }
        // For a non-special scheme a '\\' fails both tests and simply stays in the segment.
        if (c == END_OF_INPUT || c == '/' || (b.special && c == '\\') || c == '?' || c == '#') {
          const std::string_view buffer = in.substr(buf, p - buf);
          const bool slash = c == '/' || (b.special && c == '\\');
          // ".." drops the last segment; at the end, or before '?' or '#', a trailing '/' is kept,
          // so "/a/b/.." gives "/a/".
          if (is_double_dot(buffer)) {
            b.shorten_path();
            if (!slash) b.path.push_back('/');
          } else if (is_single_dot(buffer)) {
            // "." adds nothing mid-path; at the end it leaves a trailing '/': "/a/." gives "/a/".
            if (!slash) b.path.push_back('/');
          } else {
            b.path.push_back('/');
            if (b.path.size() == 1 && is_windows_drive_letter(buffer) && b.scheme == "file") {
              b.path.push_back(buffer[0]);
              b.path.push_back(':');
            } else {
              encode_append(b.path, buffer, EncodeSet::path);
            }
          }
          // The next segment starts after the delimiter.
          buf = p + 1;
          if (c == '?') {
            b.has_query = true;
            state = State::kQuery;
          } else if (c == '#') {
            b.has_fragment = true;
            state = State::kFragment;
          }
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          b.has_query = true;
          state = State::kQuery;
        } else if (c == '#') {
          b.has_fragment = true;
          state = State::kFragment;
        } else if (c == ' ') {
          const int next = at(p + 1);
          // A space right before '?' or '#' is written as "%20": "a ?x" gives "a%20", while "a
          // b?x" keeps "a b".
          if (next == '?' || next == '#')
            b.path += "%20";
          else
            b.path.push_back(' ');
        } else if (c != END_OF_INPUT) {
          // Other bytes are copied, except C0 controls, DEL and non-ASCII bytes, which are
          // encoded.
          encode_byte(b.path, static_cast<unsigned char>(c), EncodeSet::c0_control);
        }
        break;

      case State::kQuery:
        if (c == '#') {
          b.has_fragment = true;
          state = State::kFragment;
        } else if (c != END_OF_INPUT) {
          // The whole query up to '#' is encoded in one call; p lands on the byte before the '#',
          // so the next round reads it.
          std::size_t end = in.find('#', p);
          if (end == std::string_view::npos) end = n;
          // Special schemes also encode '\'' as "%27".
          encode_append(b.query, in.substr(p, end - p), b.special ? EncodeSet::special_query : EncodeSet::query);
          p = end - 1;
        }
        break;

      case State::kFragment:
        if (c != END_OF_INPUT) {
          // The fragment runs to the end and keeps any further '#', which the fragment set does
          // not encode.
          encode_append(b.fragment, in.substr(p), EncodeSet::fragment);
          p = n - 1;
        }
        break;
    }
    // A state that rewound at END_OF_INPUT leaves p at n-1, so the loop runs once more and the new
    // state also sees the end.
    if (p == n) break;
  }
  return b.finish();
}

// ---------------------------------------------------------------------------
// Component access and edits

std::string_view Url::username() const {
  // With no authority there is no username.
  if (host_kind_ == HostKind::none) return {};
  return view(username_start(), username_end_);
}

std::string_view Url::password() const {
  // Equal ends mean no ':' was written, so there is no password; otherwise it starts after the
  // ':'.
  if (password_end_ == username_end_) return {};
  return view(username_end_ + 1, password_end_);
}

std::string_view Url::host() const {
  if (host_kind_ == HostKind::none) return {};
  // With a port the view runs to path_start_ and includes it, giving "a.com:8080"; without one it
  // stops at host_end_.
  return view(host_start_, port_ >= 0 ? path_start_ : host_end_);
}

std::string_view Url::port_text() const {
  if (port_ < 0) return {};
  // Starts after the ':' at host_end_.
  return view(host_end_ + 1, path_start_);
}

// The explicit port wins, then the scheme's default; file and non-special schemes without a port
// give nullopt.
std::optional<std::uint16_t> Url::port_or_default() const {
  if (port_ >= 0) return static_cast<std::uint16_t>(port_);
  const int def = special_default_port(scheme());
  if (def >= 0) return static_cast<std::uint16_t>(def);
  return std::nullopt;
}

std::string_view Url::pathname() const { return view(path_start_, path_end()); }

std::string_view Url::query() const {
  if (query_start_ == npos) return {};
  // Ends at the '#' when there is a fragment.
  return view(query_start_ + 1, fragment_start_ != npos ? fragment_start_ : static_cast<std::uint32_t>(href_.size()));
}

std::string_view Url::fragment() const {
  if (fragment_start_ == npos) return {};
  return view(fragment_start_ + 1, static_cast<std::uint32_t>(href_.size()));
}

std::string_view Url::search() const {
  // An empty query gives an empty view here; otherwise the view includes the '?'.
  if (query_start_ == npos || query().empty()) return {};
  return view(query_start_, fragment_start_ != npos ? fragment_start_ : static_cast<std::uint32_t>(href_.size()));
}

std::string_view Url::hash() const {
  // An empty fragment gives an empty view; otherwise the view includes the '#'.
  if (fragment_start_ == npos || fragment_start_ + 1 == href_.size()) return {};
  return view(fragment_start_, static_cast<std::uint32_t>(href_.size()));
}

std::string Url::origin() const {
  const int def = special_default_port(scheme());
  // Non-special and file schemes have an opaque origin, written "null"; host() brings along any
  // non-default port.
  if (def == -2 || scheme() == "file") return "null";
  std::string out(scheme());
  out += "://";
  out += host();
  return out;
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
  // Cuts at the old '#' and appends the new fragment encoded; nullopt only removes it. Nothing
  // follows the fragment, so no other offset moves.
  if (fragment_start_ != npos) href_.resize(fragment_start_);
  fragment_start_ = npos;
  if (!fragment) return;
  fragment_start_ = static_cast<std::uint32_t>(href_.size());
  href_.push_back('#');
  for (char c : *fragment) encode_byte(href_, static_cast<unsigned char>(c), EncodeSet::fragment);
}

void Url::set_query(std::optional<std::string_view> query) {
  std::string tail;
  if (fragment_start_ != npos) tail.assign(href_, fragment_start_, std::string::npos);
  href_.resize(path_end());
  query_start_ = npos;
  if (query) {
    query_start_ = static_cast<std::uint32_t>(href_.size());
    href_.push_back('?');
    // The same sets the parser uses for queries.
    const EncodeSet set = special_ ? EncodeSet::special_query : EncodeSet::query;
    for (char c : *query) encode_byte(href_, static_cast<unsigned char>(c), set);
  }
  // fragment_start_ still holds the old offset here and serves only to tell whether a fragment
  // existed.
  if (fragment_start_ != npos) {
    fragment_start_ = static_cast<std::uint32_t>(href_.size());
    href_ += tail;
  }
}

// ---------------------------------------------------------------------------
// Free functions

void percent_encode_append(std::string& out, std::string_view input, EncodeSet set, bool space_as_plus) {
  for (char ch : input) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // With space_as_plus, ' ' is written as '+' before the set is consulted.
    if (space_as_plus && c == ' ')
      out.push_back('+');
    else
      encode_byte(out, c, set);
  }
}

std::string percent_decode(std::string_view input) {
  std::string out;
  percent_decode_into(input, out);
  return out;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  Fault fault = Fault::kNone;
  // The fault kind is dropped; callers learn only that the conversion failed.
  if (!domain_to_ascii_into(domain, out, fault)) return std::nullopt;
  return out;
}

namespace {

void form_decode_append(std::string& out, std::string_view s, std::string& scratch) {
  scratch.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // '+' becomes a space before escapes are decoded, so "%2B" stays a literal '+'.
    if (c == '+')
      scratch.push_back(' ');
    else if (c == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      scratch.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      scratch.push_back(c);
    }
  }
  // scratch is shared by every call from one parse, so only one decoding buffer is allocated per
  // parse.
  append_utf8_lossy(out, scratch);
}

}  // namespace

FormPairs parse_form_urlencoded(std::string_view input) {
  FormPairs pairs;
  std::string scratch;
  std::size_t start = 0;
  // <= lets the empty piece after a trailing '&' be seen and skipped: "a=1&" yields one pair.
  while (start <= input.size()) {
    std::size_t amp = input.find('&', start);
    if (amp == std::string_view::npos) amp = input.size();
    const std::string_view piece = input.substr(start, amp - start);
    start = amp + 1;
    // Empty pieces, as in "a=1&&b=2", are skipped.
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    std::string name, value;
    form_decode_append(name, piece.substr(0, eq), scratch);
    // A name without '=' gets an empty value: "a&b=2" gives ("a", "") and ("b", "2").
    if (eq != std::string_view::npos) form_decode_append(value, piece.substr(eq + 1), scratch);
    pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

void serialize_form_urlencoded_append(std::string& out, const FormPairs& pairs) {
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first) out.push_back('&');
    first = false;
    percent_encode_append(out, name, EncodeSet::form_urlencoded, true);
    // '=' is always written, even for an empty value: ("a", "") gives "a=".
    out.push_back('=');
    percent_encode_append(out, value, EncodeSet::form_urlencoded, true);
  }
}

std::string serialize_form_urlencoded(const FormPairs& pairs) {
  std::string out;
  serialize_form_urlencoded_append(out, pairs);
  return out;
}

}  // namespace pellark
