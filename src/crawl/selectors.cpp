/*
 * Compiles CSS selector text into a tree of selector lists, complex selectors, compounds and
 * simple tests, and matches that tree against elements of an HtmlDocument. Selector::compile runs
 * the recursive-descent Parser, then works out candidate element names and whether candidates must
 * carry attributes, so visit_candidates can skip elements that cannot match. Matching goes right
 * to left: match_complex tests the last compound on the element, then walks to parents or earlier
 * siblings for each combinator and returns a Match kind that lets its caller stop early.
 * select_all, select_first and count share per-query MatchCache memos of descendant searches,
 * while matches and nested lists match without a memo.
 */
#include "crawl/selectors.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "lib/text.hpp"

namespace pellark {
namespace selector_detail {

// kNever stands for dynamic states such as :hover, which never match.
enum class Kind : std::uint8_t {
  kType,
  kId,
  kClass,
  kAttribute,
  kNot,
  kIs,
  kNth,
  kRoot,
  kEmpty,
  kFirstChild,
  kLastChild,
  kOnlyChild,
  kFirstOfType,
  kLastOfType,
  kOnlyOfType,
  kLang,
  kLink,
  kChecked,
  kDisabled,
  kEnabled,
  kNever
};
enum class AttrOp : std::uint8_t { kExists, kEquals, kIncludes, kDashMatch, kPrefix, kSuffix, kSubstring };
// kDefault leaves folding to the HTML attribute list; the other two come from an explicit i or s
// flag.
enum class CaseMode : std::uint8_t { kDefault, kInsensitive, kSensitive };
// Descendant is a blank, kChild ">", kNext "+" and kSubsequent "~".
enum class Combinator : std::uint8_t { kDescendant, kChild, kNext, kSubsequent };

struct SelectorList;

// One simple test, whose fields matter by kind: a, b, from_end and of_type for kNth; op, value,
// case_mode and html_fold for kAttribute; list for kNot, kIs and a kNth with "of S".
struct Simple {
  Kind kind = Kind::kNever;
  AttrOp op = AttrOp::kExists;
  CaseMode case_mode = CaseMode::kDefault;
  bool from_end = false;   // :nth-last-*
  bool of_type = false;    // :nth-*-of-type
  bool html_fold = false;  // attribute whose value HTML elements compare without ASCII case
  // The An+B numbers; each parsed number is clamped to 1e9 before its sign is applied.
  std::int64_t a = 0, b = 0;
  std::string name;                          // type (lower case), id, class, attribute name (lower case), lang range
  std::string value;                         // attribute value
  std::shared_ptr<const SelectorList> list;  // :not(), :is(), :where(), :nth-child(... of S)
};

// Every test must pass on the same element; a bare "*" adds no test, and an empty tests list
// matches any element.
struct Compound {
  std::vector<Simple> tests;
};

struct Complex {
  std::vector<Compound> compounds;      // left to right
  std::vector<Combinator> combinators;  // combinators[i] joins compounds[i] and compounds[i + 1]
};

struct SelectorList {
  std::vector<Complex> items;
};

namespace {

// Caps on the nesting of :not, :is and "of S" lists and on compounds per complex selector,
// bounding parser recursion and matching work for pathological selector text.
constexpr int MAX_NESTING = 32;
constexpr std::size_t MAX_COMPOUNDS = 256;

// Attributes whose values HTML compares ASCII case-insensitively in
// selectors on HTML elements (the HTML standard's list, as browsers apply it).
constexpr std::array<std::string_view, 46> CASE_INSENSITIVE_ATTRIBUTES = {
    "accept",   "accept-charset", "align",    "alink",      "axis",   "bgcolor",  "charset",   "checked",  "clear",
    "codetype", "color",          "compact",  "declare",    "defer",  "dir",      "direction", "disabled", "enctype",
    "face",     "frame",          "hreflang", "http-equiv", "lang",   "language", "link",      "media",    "method",
    "multiple", "nohref",         "noresize", "noshade",    "nowrap", "readonly", "rel",       "rev",      "rules",
    "scope",    "scrolling",      "selected", "shape",      "target", "text",     "type",      "valign",   "valuetype",
    "vlink"};

bool is_case_insensitive_attribute(std::string_view lower_name) {
  return std::find(CASE_INSENSITIVE_ATTRIBUTES.begin(), CASE_INSENSITIVE_ATTRIBUTES.end(), lower_name) !=
         CASE_INSENSITIVE_ATTRIBUTES.end();
}

// CSS white space: space, tab, LF, CR and FF, without vertical tab.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Any byte from 0x80 up counts as a name start, so UTF-8 identifiers pass through byte by byte.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-'; }

// Recursive-descent parser with one cursor pos_ over s_; each parse_* method advances pos_ and
// returns false after recording an error, and only the first error is kept.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<SelectorList> parse_group() {
    SelectorList list;
    if (!parse_list(list)) return Error{error_};
    // Anything left over after a complete list, such as a stray ")" at top level, is an error.
    if (pos_ < s_.size()) {
      fail("Unexpected character");
      return Error{error_};
    }
    return list;
  }

 private:
  bool fail(std::string_view message) {
    // The position is 1-based, so a failure on the first character reads "at position 1".
    if (error_.empty()) {
      error_ = std::string(message);
      if (pos_ < s_.size())
        error_ += " at position " + std::to_string(pos_ + 1);
      else
        error_ += " at the end of the selector";
    }
    return false;
  }
  bool at_end() const { return pos_ >= s_.size(); }
  // Returns '\0' past the end, which matches none of the characters tested, so lookahead never
  // reads out of range.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
  bool skip_ws() {
    const std::size_t start = pos_;
    while (!at_end() && is_ws(s_[pos_])) ++pos_;
    return pos_ != start;
  }
  // A backslash starts an escape unless it is the last character or a line break follows it.
  bool valid_escape_at(std::size_t p) const {
    return p + 1 < s_.size() && s_[p] == '\\' && s_[p + 1] != '\n' && s_[p + 1] != '\r' && s_[p + 1] != '\f';
  }
  // Accepts "--" followed by anything, "-" followed by a name start or escape, or a name start or
  // escape directly; "-1" and "1a" are not identifiers.
  bool ident_starts_here() const {
    std::size_t p = pos_;
    if (p < s_.size() && s_[p] == '-') {
      ++p;
      if (p < s_.size() && s_[p] == '-') return true;
    }
    return p < s_.size() && (is_name_start(s_[p]) || valid_escape_at(p));
  }

  // Reads one escape after the backslash at pos_.
  void read_escape(std::string& out) {
    ++pos_;  // the backslash
    if (is_hex(peek())) {
      std::uint32_t cp = 0;
      // Up to six hex digits form one code point, so "\41 " gives "A".
      for (int i = 0; i < 6 && is_hex(peek()); ++i) {
        char c = s_[pos_++];
        cp = cp * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      }
      // One white-space character after a hex escape ends it and is dropped, with CRLF counted as
      // one.
      if (peek() == '\r' && peek(1) == '\n')
        pos_ += 2;
      else if (is_ws(peek()))
        ++pos_;
      // Zero, surrogates and values above U+10FFFF become U+FFFD.
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
      append_utf8(out, static_cast<char32_t>(cp));
      return;
    }
    // A non-hex escape stands for the next code point itself, so "\." is a literal dot.
    append_utf8(out, next_code_point(s_, pos_));
  }

  bool parse_ident(std::string& out) {
    // The text keeps its case; only type and attribute names are lowered later, so ids and classes
    // compare case-sensitively.
    if (!ident_starts_here()) return fail("Expected an identifier");
    while (!at_end()) {
      if (valid_escape_at(pos_)) {
        read_escape(out);
      } else if (is_name_char(s_[pos_])) {
        out.push_back(s_[pos_++]);
      } else {
        break;
      }
    }
    return true;
  }

  bool parse_string(std::string& out) {
    // Entered with pos_ on the opening quote; only the same quote closes, and the other may appear
    // inside.
    const char quote = s_[pos_++];
    while (true) {
      if (at_end()) return fail("Unterminated string");
      const char c = s_[pos_];
      if (c == quote) {
        ++pos_;
        return true;
      }
      // An unescaped line break inside a string is an error.
      if (c == '\n' || c == '\r' || c == '\f') return fail("Line break inside a string");
      if (c == '\\') {
        if (pos_ + 1 >= s_.size()) return fail("Unterminated string");
        const char next = s_[pos_ + 1];
        // A backslash before a newline or form feed continues the line and adds nothing; CRLF is
        // skipped as a pair.
        if (next == '\n' || next == '\f') {
          pos_ += 2;
        } else if (next == '\r') {
          pos_ += (pos_ + 2 < s_.size() && s_[pos_ + 2] == '\n') ? 3 : 2;
        } else {
          read_escape(out);
        }
        continue;
      }
      out.push_back(c);
      ++pos_;
    }
  }

  // Items are separated by commas with optional white space; an empty item, as in "a,,b", fails in
  // parse_compound with "Expected a selector".
  bool parse_list(SelectorList& list) {
    while (true) {
      skip_ws();
      Complex complex;
      if (!parse_complex(complex)) return false;
      list.items.push_back(std::move(complex));
      skip_ws();
      if (peek() != ',') return true;
      ++pos_;
    }
  }

  bool parse_complex(Complex& complex) {
    complex.compounds.emplace_back();
    if (!parse_compound(complex.compounds.back())) return false;
    while (true) {
      // White space alone becomes a descendant combinator; white space around ">", "+" or "~" is
      // absorbed.
      const bool ws = skip_ws();
      const char c = peek();
      // A ")" ends a nested list and is consumed by parse_pseudo after the list returns.
      if (at_end() || c == ',' || c == ')') return true;
      Combinator comb = Combinator::kDescendant;
      if (c == '>' || c == '+' || c == '~') {
        comb = c == '>' ? Combinator::kChild : c == '+' ? Combinator::kNext : Combinator::kSubsequent;
        ++pos_;
        skip_ws();
      } else if (!ws) {
        // Reached when a compound is directly followed by a character that is neither a combinator
        // nor a list end, as in "a!b".
        return fail("Unexpected character");
      }
      // Checked before adding, so a complex selector holds at most 256 compounds and a 257th
      // fails.
      if (complex.compounds.size() >= MAX_COMPOUNDS) return fail("Selector is too long");
      complex.combinators.push_back(comb);
      complex.compounds.emplace_back();
      if (!parse_compound(complex.compounds.back())) return false;
    }
  }

  bool parse_compound(Compound& compound) {
    const std::size_t start = pos_;
    // Only the "*|" (any namespace) prefix is allowed, and it is dropped; "|a" fails here and
    // "ns|a" after the name.
    if (peek() == '|' || (peek() == '*' && peek(1) == '|' && peek(2) != '=')) {
      if (peek() == '|') return fail("Namespace prefixes are not supported");
      pos_ += 2;  // "*|": any namespace
      if (peek() != '*' && !ident_starts_here()) return fail("Expected an element name");
    }
    // A universal "*" adds no test.
    if (peek() == '*') {
      ++pos_;
    } else if (ident_starts_here()) {
      Simple type;
      type.kind = Kind::kType;
      if (!parse_ident(type.name)) return false;
      if (peek() == '|' && peek(1) != '=') return fail("Namespace prefixes are not supported");
      // Lowered so the name compares with node names, which match_simple treats as lower case.
      type.name = ascii_lower(type.name);
      compound.tests.push_back(std::move(type));
    }
    while (!at_end()) {
      const char c = peek();
      if (c == '#') {
        ++pos_;
        Simple id;
        id.kind = Kind::kId;
        if (!parse_ident(id.name)) return false;
        compound.tests.push_back(std::move(id));
      } else if (c == '.') {
        ++pos_;
        Simple cls;
        cls.kind = Kind::kClass;
        if (!parse_ident(cls.name)) return false;
        compound.tests.push_back(std::move(cls));
      } else if (c == '[') {
        if (!parse_attribute(compound)) return false;
      } else if (c == ':') {
        if (peek(1) == ':') return fail("Pseudo-elements are not supported");
        if (!parse_pseudo(compound)) return false;
      } else {
        break;
      }
    }
    // Nothing consumed, as for an empty selector or one starting with ">", is an error.
    if (pos_ == start) return fail("Expected a selector");
    return true;
  }

  bool parse_attribute(Compound& compound) {
    ++pos_;  // [
    skip_ws();
    Simple attr;
    attr.kind = Kind::kAttribute;
    // A "*|" prefix on the attribute name is skipped.
    if (peek() == '*' && peek(1) == '|') pos_ += 2;
    if (!parse_ident(attr.name)) return false;
    if (peek() == '|' && peek(1) != '=') return fail("Namespace prefixes are not supported");
    attr.name = ascii_lower(attr.name);
    // html_fold is fixed at parse time from the lowered name; whether it applies is decided at
    // match time from the element's namespace.
    attr.html_fold = is_case_insensitive_attribute(attr.name);
    skip_ws();
    if (peek() == ']') {
      ++pos_;
      compound.tests.push_back(std::move(attr));
      return true;
    }
    const char c = peek();
    if (c == '=') {
      attr.op = AttrOp::kEquals;
      ++pos_;
    } else if (peek(1) == '=' && (c == '~' || c == '|' || c == '^' || c == '$' || c == '*')) {
      attr.op = c == '~'   ? AttrOp::kIncludes
                : c == '|' ? AttrOp::kDashMatch
                : c == '^' ? AttrOp::kPrefix
                : c == '$' ? AttrOp::kSuffix
                           : AttrOp::kSubstring;
      pos_ += 2;
    } else {
      return fail("Expected an attribute operator or ]");
    }
    skip_ws();
    const bool quoted = peek() == '"' || peek() == '\'';
    if (quoted) {
      if (!parse_string(attr.value)) return false;
    } else if (!parse_ident(attr.value)) {
      return false;
    }
    const bool ws = skip_ws();
    // The flag needs white space before it unless the value was quoted, and must be a whole word:
    // "[a=b i]" and "[a='b'i]" take it, while "[a=b is]" fails with "Expected ]".
    if ((ws || quoted) && (peek() == 'i' || peek() == 'I' || peek() == 's' || peek() == 'S') &&
        !is_name_char(peek(1)) && !valid_escape_at(pos_ + 1)) {
      attr.case_mode = (peek() == 'i' || peek() == 'I') ? CaseMode::kInsensitive : CaseMode::kSensitive;
      ++pos_;
      skip_ws();
    }
    if (peek() != ']') return fail("Expected ]");
    ++pos_;
    compound.tests.push_back(std::move(attr));
    return true;
  }

  bool parse_nested_list(Simple& simple) {
    // More than 32 nested levels fail; depth_ is lowered again only on success, as any failure
    // ends the whole parse.
    if (++depth_ > MAX_NESTING) return fail("Selector is nested too deeply");
    auto list = std::make_shared<SelectorList>();
    if (!parse_list(*list)) return false;
    --depth_;
    simple.list = std::move(list);
    return true;
  }

  bool parse_digits(std::int64_t& value) {
    if (!(peek() >= '0' && peek() <= '9')) return fail("Expected a number");
    value = 0;
    while (peek() >= '0' && peek() <= '9') {
      // Clamping at 1,000,000,000 keeps long digit runs from overflowing: "99999999999" reads as
      // 1e9.
      value = std::min<std::int64_t>(value * 10 + (s_[pos_] - '0'), 1'000'000'000);
      ++pos_;
    }
    return true;
  }

  // An+B microsyntax: odd, even, B, An, An+B with optional signs.
  bool parse_nth(Simple& nth) {
    skip_ws();
    std::string word;
    const std::size_t save = pos_;
    // odd and even are tried first as identifiers; any other identifier, such as "n" or "-n",
    // rewinds and is read as An+B, so "-n+3" gives a = -1, b = 3.
    if (ident_starts_here() && parse_ident(word)) {
      const std::string lower = ascii_lower(word);
      if (lower == "odd" || lower == "even") {
        nth.a = 2;
        nth.b = lower == "odd" ? 1 : 0;
        return true;
      }
    }
    pos_ = save;
    std::int64_t sign = 1;
    if (peek() == '+' || peek() == '-') {
      sign = peek() == '-' ? -1 : 1;
      ++pos_;
    }
    // Defaults to 1 so that a bare "n" or "-n" has a coefficient of ±1.
    std::int64_t number = 1;
    const bool has_digits = peek() >= '0' && peek() <= '9';
    if (has_digits && !parse_digits(number)) return false;
    if (peek() == 'n' || peek() == 'N') {
      ++pos_;
      nth.a = sign * number;
      const std::size_t after_n = pos_;
      skip_ws();
      if (peek() != '+' && peek() != '-') pos_ = after_n;  // B omitted: leave the blank before "of S"
      if (peek() == '+' || peek() == '-') {
        const std::int64_t bsign = peek() == '-' ? -1 : 1;
        ++pos_;
        skip_ws();
        std::int64_t b = 0;
        if (!parse_digits(b)) return false;
        nth.b = bsign * b;
      }
      return true;
    }
    // A sign with neither digits nor "n" after it, as in "+)", is rejected.
    if (!has_digits) return fail("Expected An+B");
    nth.b = sign * number;
    return true;
  }

  bool parse_pseudo(Compound& compound) {
    ++pos_;  // :
    std::string raw;
    if (!parse_ident(raw)) return false;
    const std::string name = ascii_lower(raw);
    Simple p;
    if (peek() == '(') {
      ++pos_;
      if (name == "not" || name == "is" || name == "where" || name == "matches") {
        // :is, :where and :matches compile to the same kIs test.
        p.kind = name == "not" ? Kind::kNot : Kind::kIs;
        if (!parse_nested_list(p)) return false;
      } else if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" ||
                 name == "nth-last-of-type") {
        p.kind = Kind::kNth;
        // from_end comes from "last" in the name and of_type from the "of-type" suffix;
        // nth-last-of-type sets both.
        p.from_end = name.find("last") != std::string::npos;
        p.of_type = name.ends_with("of-type");
        if (!parse_nth(p)) return false;
        const bool ws = skip_ws();
        // "of S" is accepted only for the -child forms and needs white space on both sides of
        // "of"; "nth-child(2n of .a)" then counts only siblings matching .a.
        if (!p.of_type && ws && (peek() == 'o' || peek() == 'O') && (peek(1) == 'f' || peek(1) == 'F') &&
            is_ws(peek(2))) {
          pos_ += 2;
          if (!parse_nested_list(p)) return false;
        }
      } else if (name == "lang") {
        p.kind = Kind::kLang;
        skip_ws();
        if (peek() == '"' || peek() == '\'') {
          // The range is kept as written; matching compares it without ASCII case.
          if (!parse_string(p.name)) return false;
        } else if (!parse_ident(p.name)) {
          return false;
        }
      } else {
        return fail("Unsupported pseudo-class :" + name + "()");
      }
      skip_ws();
      if (peek() != ')') return fail("Expected )");
      ++pos_;
      compound.tests.push_back(std::move(p));
      return true;
    }
    // :scope shares kRoot and :any-link shares kLink.
    static constexpr std::array<std::pair<std::string_view, Kind>, 22> PLAIN = {{
        {"root", Kind::kRoot},
        {"scope", Kind::kRoot},
        {"empty", Kind::kEmpty},
        {"first-child", Kind::kFirstChild},
        {"last-child", Kind::kLastChild},
        {"only-child", Kind::kOnlyChild},
        {"first-of-type", Kind::kFirstOfType},
        {"last-of-type", Kind::kLastOfType},
        {"only-of-type", Kind::kOnlyOfType},
        {"link", Kind::kLink},
        {"any-link", Kind::kLink},
        {"checked", Kind::kChecked},
        {"disabled", Kind::kDisabled},
        {"enabled", Kind::kEnabled},
        // States a static document never has.
        {"visited", Kind::kNever},
        {"hover", Kind::kNever},
        {"active", Kind::kNever},
        {"focus", Kind::kNever},
        {"focus-within", Kind::kNever},
        {"focus-visible", Kind::kNever},
        {"target", Kind::kNever},
        {"target-within", Kind::kNever},
    }};
    for (const auto& [pname, kind] : PLAIN) {
      if (pname == name) {
        p.kind = kind;
        compound.tests.push_back(std::move(p));
        return true;
      }
    }
    // Names are lowered first, so ":FIRST-CHILD" works; a functional name used without
    // parentheses, such as ":not", also ends here.
    return fail("Unsupported pseudo-class :" + name);
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string error_;
};

// --- matching -------------------------------------------------------------

bool starts_with(std::string_view text, std::string_view prefix, bool fold) {
  return text.size() >= prefix.size() &&
         (fold ? ascii_iequals(text.substr(0, prefix.size()), prefix) : text.substr(0, prefix.size()) == prefix);
}
bool ends_with(std::string_view text, std::string_view suffix, bool fold) {
  if (text.size() < suffix.size()) return false;
  auto tail = text.substr(text.size() - suffix.size());
  return fold ? ascii_iequals(tail, suffix) : tail == suffix;
}
// The folding search tries every offset, costing text length times needle length.
bool contains(std::string_view text, std::string_view needle, bool fold) {
  if (!fold) return text.find(needle) != std::string_view::npos;
  if (needle.size() > text.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
    if (ascii_iequals(text.substr(i, needle.size()), needle)) return true;
  return false;
}

// Calls f for each ASCII-white-space separated word; stops when f is true.
template <typename F>
bool any_word(std::string_view text, F f) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ws(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !is_ws(text[j])) ++j;
    // Runs of white space yield no empty words.
    if (j > i && f(text.substr(i, j - i))) return true;
    i = j;
  }
  return false;
}

bool match_list(const SelectorList& list, const HtmlDocument& doc, NodeId id);

bool match_attribute(const Simple& t, const HtmlDocument& doc, NodeId id) {
  const HtmlNode& node = doc.node(id);
  for (const HtmlAttribute& a : doc.attributes(id)) {
    // Attribute names compare without ASCII case; the size test is a cheap early reject.
    if (a.name.size() != t.name.size() || !ascii_iequals(a.name, t.name)) continue;
    if (t.op == AttrOp::kExists) return true;
    // An explicit i flag always folds; with no flag, folding applies only to listed attributes on
    // HTML-namespace elements, so [type=TEXT] matches type="text" there but not on a non-HTML
    // element.
    const bool fold = t.case_mode == CaseMode::kInsensitive ||
                      (t.case_mode == CaseMode::kDefault && node.html_namespace && t.html_fold);
    const std::string_view v = a.value;
    const std::string_view want = t.value;
    switch (t.op) {
      case AttrOp::kEquals:
        return fold ? ascii_iequals(v, want) : v == want;
      case AttrOp::kIncludes:
        // ~= with an empty value or one containing white space never matches, since no word can
        // equal it.
        if (want.empty() || std::any_of(want.begin(), want.end(), is_ws)) return false;
        return any_word(v, [&](std::string_view w) { return fold ? ascii_iequals(w, want) : w == want; });
      case AttrOp::kDashMatch:
        // |= matches the whole value or the value followed by "-": [lang|=en] matches "en" and
        // "en-GB" but not "english".
        return (fold ? ascii_iequals(v, want) : v == want) ||
               (v.size() > want.size() && v[want.size()] == '-' && starts_with(v, want, fold));
      case AttrOp::kPrefix:
        // Empty values for ^=, $= and *= never match.
        return !want.empty() && starts_with(v, want, fold);
      case AttrOp::kSuffix:
        return !want.empty() && ends_with(v, want, fold);
      case AttrOp::kSubstring:
        return !want.empty() && contains(v, want, fold);
      case AttrOp::kExists:
        return true;
    }
    // Returns at the first attribute whose name matches, so a later attribute of the same name is
    // never tried.
    return false;
  }
  return false;
}

// Same node name and the same HTML-namespace flag.
bool same_type(const HtmlDocument& doc, NodeId a, NodeId b) {
  return doc.node(a).name == doc.node(b).name && doc.node(a).html_namespace == doc.node(b).html_namespace;
}

// 1-based position among the element siblings counted by the test.
std::int64_t nth_position(const Simple& t, const HtmlDocument& doc, NodeId id) {
  // Counts the earlier siblings (the later ones for :nth-last-*) that pass the of-type and "of S"
  // filters, plus one for the element itself; the cost grows with the number of siblings on every
  // call.
  std::int64_t pos = 1;
  for (NodeId s = t.from_end ? doc.node(id).next_element : doc.node(id).prev_element; s != NO_NODE;
       s = t.from_end ? doc.node(s).next_element : doc.node(s).prev_element) {
    if (t.of_type && !same_type(doc, s, id)) continue;
    if (t.list && !match_list(*t.list, doc, s)) continue;
    ++pos;
  }
  return pos;
}

// Tests pos = a*n + b for some n ≥ 0: with a = 2, b = 1 and pos 5, diff 4 gives 4/2 = 2 and
// remainder 0, a match; with a = -1, b = 3 and pos 4, diff 1 gives 1/-1 = -1, no match. When
// |diff| < |a| the division truncates to 0, and the remainder test then rejects.
bool nth_matches(std::int64_t a, std::int64_t b, std::int64_t pos) {
  if (a == 0) return pos == b;
  const std::int64_t diff = pos - b;
  return diff / a >= 0 && diff % a == 0;
}

bool has_type_sibling(const HtmlDocument& doc, NodeId id, bool forward) {
  for (NodeId s = forward ? doc.node(id).next_element : doc.node(id).prev_element; s != NO_NODE;
       s = forward ? doc.node(s).next_element : doc.node(s).prev_element)
    if (same_type(doc, s, id)) return true;
  return false;
}

// The elements that :disabled and :enabled can apply to; every other element matches neither.
bool is_form_control(std::string_view name) {
  return name == "button" || name == "input" || name == "select" || name == "textarea" || name == "optgroup" ||
         name == "option" || name == "fieldset";
}

bool is_html(const HtmlDocument& doc, NodeId id, std::string_view name) {
  const HtmlNode& node = doc.node(id);
  return node.kind == NodeKind::Element && node.html_namespace && node.name == name;
}

// Whether a form control is disabled the way HTML defines it: its own
// "disabled"; an option also through its parent optgroup; the other controls
// also inside a disabled fieldset, except within that fieldset's first legend.
bool is_disabled_control(const HtmlDocument& doc, NodeId id) {
  if (doc.attribute(id, "disabled")) return true;
  const HtmlNode& node = doc.node(id);
  // An option is disabled only by its own attribute or a disabled optgroup parent, never through a
  // fieldset.
  if (node.name == "option")
    return node.parent != NO_NODE && is_html(doc, node.parent, "optgroup") && doc.attribute(node.parent, "disabled");
  // An optgroup is disabled only by its own attribute.
  if (node.name == "optgroup") return false;
  // Walks up from the element, with child tracking the ancestor's child on the path, and stops at
  // node 0, the parent value that :root tests for.
  for (NodeId child = id, e = node.parent; e != NO_NODE && e != 0; child = e, e = doc.node(e).parent) {
    if (!is_html(doc, e, "fieldset") || !doc.attribute(e, "disabled")) continue;
    // The exemption holds only when the path passes through the fieldset's first legend child; a
    // control in a later legend is still disabled.
    bool in_first_legend = is_html(doc, child, "legend");
    for (NodeId s = doc.node(child).prev_element; in_first_legend && s != NO_NODE; s = doc.node(s).prev_element)
      if (is_html(doc, s, "legend")) in_first_legend = false;
    if (!in_first_legend) return true;
  }
  return false;
}

bool match_simple(const Simple& t, const HtmlDocument& doc, NodeId id) {
  const HtmlNode& node = doc.node(id);
  switch (t.kind) {
    case Kind::kType:
      return node.name == t.name;  // both lower case
    case Kind::kId: {
      auto v = doc.attribute(id, "id");
      // Compares the whole id value, case-sensitively.
      return v && *v == t.name;
    }
    case Kind::kClass: {
      auto v = doc.attribute(id, "class");
      // Any white-space separated word of class must equal the name exactly, case included.
      return v && any_word(*v, [&](std::string_view w) { return w == t.name; });
    }
    case Kind::kAttribute:
      return match_attribute(t, doc, id);
    case Kind::kNot:
      return !match_list(*t.list, doc, id);
    case Kind::kIs:
      return match_list(*t.list, doc, id);
    case Kind::kNth:
      // With "of S" the element itself must match S before its position is counted.
      if (t.list && !match_list(*t.list, doc, id)) return false;
      return nth_matches(t.a, t.b, nth_position(t, doc, id));
    case Kind::kRoot:
      return node.parent == 0;
    case Kind::kEmpty:
      // Empty when the subtree ends right after the element, that is, when it has no descendant
      // nodes of any kind.
      return node.subtree_end == id + 1;
    case Kind::kFirstChild:
      return node.prev_element == NO_NODE;
    case Kind::kLastChild:
      return node.next_element == NO_NODE;
    case Kind::kOnlyChild:
      return node.prev_element == NO_NODE && node.next_element == NO_NODE;
    case Kind::kFirstOfType:
      return !has_type_sibling(doc, id, false);
    case Kind::kLastOfType:
      return !has_type_sibling(doc, id, true);
    case Kind::kOnlyOfType:
      return !has_type_sibling(doc, id, false) && !has_type_sibling(doc, id, true);
    case Kind::kLang:
      // The nearest element, self included, with a lang attribute decides alone: :lang(en) matches
      // lang="EN" or "en-US" there, and an element under lang="fr" fails even if a higher ancestor
      // says en.
      for (NodeId e = id; e != NO_NODE && e != 0; e = doc.node(e).parent) {
        if (auto lang = doc.attribute(e, "lang")) {
          return ascii_iequals(*lang, t.name) ||
                 (lang->size() > t.name.size() && (*lang)[t.name.size()] == '-' && starts_with(*lang, t.name, true));
        }
      }
      return false;
    case Kind::kLink:
      // :link and :any-link match every a or area that has an href.
      return node.html_namespace && (node.name == "a" || node.name == "area") && doc.attribute(id, "href");
    case Kind::kChecked: {
      if (!node.html_namespace) return false;
      // An option is checked by its selected attribute; an input only with a checked attribute and
      // a type of checkbox or radio, in any case.
      if (node.name == "option") return doc.attribute(id, "selected").has_value();
      if (node.name != "input" || !doc.attribute(id, "checked")) return false;
      auto type = doc.attribute(id, "type");
      return type && (ascii_iequals(*type, "checkbox") || ascii_iequals(*type, "radio"));
    }
    case Kind::kDisabled:
      return node.html_namespace && is_form_control(node.name) && is_disabled_control(doc, id);
    case Kind::kEnabled:
      return node.html_namespace && is_form_control(node.name) && !is_disabled_control(doc, id);
    case Kind::kNever:
      return false;
  }
  return false;
}

bool match_compound(const Compound& c, const HtmlDocument& doc, NodeId id) {
  for (const Simple& t : c.tests)
    if (!match_simple(t, doc, id)) return false;
  return true;
}

// Also rejects NO_NODE, so the parent walks end at the top without a separate check.
bool is_element(const HtmlDocument& doc, NodeId id) { return id != NO_NODE && doc.node(id).kind == NodeKind::Element; }

// Outcome of matching part of a complex selector. The failure kinds tell the
// combinators further right whether trying other candidates can still
// succeed, so that a failing selector does not backtrack through the same
// ancestors and siblings again.
enum class Match : std::uint8_t { kYes, kRetryLaterSibling, kRetryClosestDescendant, kNoneAnywhere };

// Per-query memo of the descendant-combinator searches of one complex
// selector: for compound index k and element e, whether some ancestor of e
// matches compounds[0..k-1] (1 yes, 2 no, 0 unknown). It keeps select_all
// linear on very deep documents.
struct MatchCache {
  // Indexed [compound index][node id], with each inner vector sized to doc.size() on first use, so
  // one cache belongs to one document and one complex selector.
  std::vector<std::vector<std::uint8_t>> ancestor_match;
};

Match match_complex(const Complex& cx, std::size_t index, const HtmlDocument& doc, NodeId id, MatchCache* cache);

// Looks for an ancestor of id matching compounds[0..index-1]; a kNoneAnywhere from one ancestor
// means higher ancestors cannot help either, so the walk stops there.
Match descendant_search(const Complex& cx, std::size_t index, const HtmlDocument& doc, NodeId id, MatchCache* cache) {
  if (cache == nullptr) {
    for (NodeId a = doc.node(id).parent; is_element(doc, a); a = doc.node(a).parent) {
      const Match r = match_complex(cx, index - 1, doc, a, nullptr);
      if (r == Match::kYes || r == Match::kNoneAnywhere) return r;
    }
    return Match::kNoneAnywhere;
  }
  // Sized lazily, because match_list creates the caches before it knows each selector's length.
  if (cache->ancestor_match.size() < cx.compounds.size()) cache->ancestor_match.resize(cx.compounds.size());
  if (cache->ancestor_match[index].empty()) cache->ancestor_match[index].assign(doc.size(), 0);
  std::vector<NodeId> path;
  Match result = Match::kNoneAnywhere;
  // Climbs until it reaches a memoised element, a decisive answer or the top; every element passed
  // on the way gets the same answer, since the ancestors tested between them were not decisive.
  for (NodeId e = id;;) {
    const std::uint8_t known = cache->ancestor_match[index][e];
    if (known != 0) {
      result = known == 1 ? Match::kYes : Match::kNoneAnywhere;
      break;
    }
    path.push_back(e);
    const NodeId parent = doc.node(e).parent;
    if (!is_element(doc, parent)) break;
    const Match r = match_complex(cx, index - 1, doc, parent, cache);
    if (r == Match::kYes || r == Match::kNoneAnywhere) {
      result = r;
      break;
    }
    e = parent;
  }
  for (NodeId e : path) cache->ancestor_match[index][e] = result == Match::kYes ? 1 : 2;
  return result;
}

// Right-to-left match of compounds[0..index] ending at element `id`.
Match match_complex(const Complex& cx, std::size_t index, const HtmlDocument& doc, NodeId id, MatchCache* cache) {
  // A failing compound lets a sibling combinator to the right go on to an earlier sibling.
  if (!match_compound(cx.compounds[index], doc, id)) return Match::kRetryLaterSibling;
  if (index == 0) return Match::kYes;
  const Combinator comb = cx.combinators[index - 1];
  if (comb == Combinator::kDescendant) return descendant_search(cx, index, doc, id, cache);
  if (comb == Combinator::kChild) {
    const NodeId parent = doc.node(id).parent;
    if (!is_element(doc, parent)) return Match::kNoneAnywhere;
    const Match r = match_complex(cx, index - 1, doc, parent, cache);
    // Any other outcome at the parent becomes kRetryClosestDescendant: a descendant combinator
    // further right may still try a higher ancestor, but sibling combinators give up.
    return r == Match::kYes || r == Match::kNoneAnywhere ? r : Match::kRetryClosestDescendant;
  }
  // Both sibling combinators walk earlier siblings; "+" returns whatever its immediate predecessor
  // gives, while "~" keeps going until it gets a decisive or kRetryClosestDescendant result.
  for (NodeId s = doc.node(id).prev_element; s != NO_NODE; s = doc.node(s).prev_element) {
    const Match r = match_complex(cx, index - 1, doc, s, cache);
    if (r == Match::kYes || r == Match::kNoneAnywhere || comb == Combinator::kNext) return r;
    if (r == Match::kRetryClosestDescendant) return r;
  }
  // No earlier sibling matched, but a descendant combinator further right may still try another
  // ancestor.
  return Match::kRetryClosestDescendant;
}

// Matches a top-level list with one memo per complex selector.
bool match_list(const SelectorList& list, const HtmlDocument& doc, NodeId id, std::vector<MatchCache>& caches) {
  // resize keeps the existing memos, so one set of caches serves every candidate of a query, with
  // caches[i] tied to list.items[i].
  caches.resize(list.items.size());
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const Complex& cx = list.items[i];
    // compounds.size() - 1 is the rightmost compound; the parser always produces at least one.
    if (match_complex(cx, cx.compounds.size() - 1, doc, id, &caches[i]) == Match::kYes) return true;
  }
  return false;
}

// Used for :not, :is, "of S" lists and Selector::matches; with no memo, repeated calls redo their
// ancestor walks.
bool match_list(const SelectorList& list, const HtmlDocument& doc, NodeId id) {
  for (const Complex& cx : list.items)
    if (match_complex(cx, cx.compounds.size() - 1, doc, id, nullptr) == Match::kYes) return true;
  return false;
}

}  // namespace
}  // namespace selector_detail

Result<Selector> Selector::compile(std::string_view text) {
  selector_detail::Parser parser(text);
  auto list = parser.parse_group();
  if (!list.ok()) return std::move(list).take_error();
  Selector s;
  s.list_ = std::make_shared<const selector_detail::SelectorList>(std::move(list).value());
  // Ends true only when every item's last compound has an attribute, id or class test, so that
  // candidates without attributes can be skipped: "a[href], .x" keeps it, while "a[href], p"
  // clears it.
  s.needs_attribute_ = true;
  for (const selector_detail::Complex& cx : s.list_->items) {
    bool tests_attribute = false;
    for (const selector_detail::Simple& t : cx.compounds.back().tests)
      tests_attribute = tests_attribute || t.kind == selector_detail::Kind::kAttribute ||
                        t.kind == selector_detail::Kind::kId || t.kind == selector_detail::Kind::kClass;
    s.needs_attribute_ = s.needs_attribute_ && tests_attribute;
  }
  // Collects each item's leading type name; if any item's last compound lacks one, as with "*" or
  // ".x", the list is cleared and every element is scanned.
  for (const selector_detail::Complex& cx : s.list_->items) {
    const auto& last = cx.compounds.back().tests;
    if (last.empty() || last.front().kind != selector_detail::Kind::kType) {
      s.candidate_names_.clear();
      break;
    }
    s.candidate_names_.push_back(last.front().name);
  }
  return s;
}

// Visits candidates in ascending node id order and stops as soon as visit returns true; the full
// scan starts at node 1, so node 0 is never visited.
template <typename F>
void Selector::visit_candidates(const HtmlDocument& doc, F&& visit) const {
  if (candidate_names_.empty()) {
    for (NodeId id = 1; id < doc.size(); ++id) {
      const HtmlNode& node = doc.node(id);
      if (node.kind == NodeKind::Element && (node.attr_count > 0 || !needs_attribute_) && visit(id)) return;
    }
    return;
  }
  if (candidate_names_.size() == 1) {
    for (NodeId id : doc.elements_named(candidate_names_[0]))
      if ((doc.node(id).attr_count > 0 || !needs_attribute_) && visit(id)) return;
    return;
  }
  // Names from several items are merged, sorted and de-duplicated, so each element is visited
  // once, in id order, even for "a, a".
  std::vector<NodeId> ids;
  for (const std::string& name : candidate_names_) {
    auto named = doc.elements_named(name);
    ids.insert(ids.end(), named.begin(), named.end());
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (NodeId id : ids)
    if (visit(id)) return;
}

// Out-of-range ids and non-element nodes give false; this path uses no memo.
bool Selector::matches(const HtmlDocument& doc, NodeId element) const {
  return list_ && element < doc.size() && doc.node(element).kind == NodeKind::Element &&
         selector_detail::match_list(*list_, doc, element);
}

std::vector<NodeId> Selector::select_all(const HtmlDocument& doc) const {
  std::vector<NodeId> out;
  if (!list_) return out;
  // One cache vector serves every candidate, and matches come out in ascending node id order.
  std::vector<selector_detail::MatchCache> caches;
  visit_candidates(doc, [&](NodeId id) {
    if (selector_detail::match_list(*list_, doc, id, caches)) out.push_back(id);
    return false;
  });
  return out;
}

NodeId Selector::select_first(const HtmlDocument& doc) const {
  // Stays NO_NODE when nothing matches or the selector was never compiled.
  NodeId first = NO_NODE;
  if (!list_) return first;
  std::vector<selector_detail::MatchCache> caches;
  visit_candidates(doc, [&](NodeId id) {
    if (!selector_detail::match_list(*list_, doc, id, caches)) return false;
    first = id;
    // Returning true stops visit_candidates at the first match.
    return true;
  });
  return first;
}

std::size_t Selector::count(const HtmlDocument& doc) const {
  std::size_t n = 0;
  if (!list_) return n;
  std::vector<selector_detail::MatchCache> caches;
  visit_candidates(doc, [&](NodeId id) {
    n += selector_detail::match_list(*list_, doc, id, caches) ? 1 : 0;
    return false;
  });
  return n;
}

// Invalid selector text counts as 0, which cannot be told apart from a valid selector that matches
// nothing.
std::size_t count_matches(const HtmlDocument& doc, std::string_view selector) {
  auto compiled = Selector::compile(selector);
  return compiled.ok() ? compiled->count(doc) : 0;
}

}  // namespace pellark
