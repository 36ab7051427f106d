#include "lib/json_source.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <numeric>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "lib/text.hpp"

// GCC 12 reports variant moves in the tree builder as maybe-uninitialized
// (clang has no such warning, and warns of the unknown name).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace pellark {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The first byte from p on that ends a string's plain run: a quote, a
// backslash or a control character; `end` when there is none. Sixteen bytes
// at a time where the processor has the instructions.
const char* plain_run_end(const char* p, const char* end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A byte is a control character when it is at most 0x1F (unsigned).
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                      _mm_cmpeq_epi8(_mm_max_epu8(bytes, control), control));
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
  return p;
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A string as an error message quotes it: the usual short escapes, other
// control characters as \u{hex}, everything else as it is.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >> 4) out.push_back(HEX[c >> 4]);
          out.push_back(HEX[c & 15]);
          out.push_back('}');
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// Keeps, of members with equal names, the later value in the place of the
// first; document order otherwise.
void drop_repeated_names(JsonValue::Object& object) {
  if (object.size() < 2) return;
  std::vector<std::size_t> order(object.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return object[a].first < object[b].first; });
  std::vector<bool> drop(object.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j + 1 < order.size() && object[order[j + 1]].first == object[order[i]].first) ++j;
    if (j > i) {
      any = true;
      object[order[i]].second = std::move(object[order[j]].second);
      for (std::size_t k = i + 1; k <= j; ++k) drop[order[k]] = true;
    }
    i = j + 1;
  }
  if (!any) return;
  std::size_t w = 0;
  for (std::size_t r = 0; r < object.size(); ++r)
    if (!drop[r]) {
      if (w != r) object[w] = std::move(object[r]);
      ++w;
    }
  object.resize(w);
}

}  // namespace

std::string describe_found(const JsonToken& found) {
  switch (found.kind) {
    case JsonKind::kNull:
      return "null";
    case JsonKind::kBool:
      return found.value.boolean() ? "boolean `true`" : "boolean `false`";
    case JsonKind::kArray:
      return "sequence";
    case JsonKind::kObject:
      return "map";
    case JsonKind::kString: {
      std::string out = "string ";
      append_quoted(out, found.value.string());
      return out;
    }
    case JsonKind::kNumber:
      break;
  }
  const auto& data = found.value.data();
  std::string out;
  if (auto* d = std::get_if<double>(&data)) {
    out = "floating point `" + plain_float_text(*d);
  } else {
    out = "integer `";
    if (auto* u = std::get_if<std::uint64_t>(&data)) write_json_u64(out, *u);
    if (auto* i = std::get_if<std::int64_t>(&data)) write_json_i64(out, *i);
    if (auto* w = std::get_if<u128>(&data)) write_json_u128(out, *w);
  }
  out.push_back('`');
  return out;
}

std::string invalid_type_text(const JsonToken& found, std::string_view expected) {
  std::string out = "invalid type: " + describe_found(found) + ", expected ";
  out += expected;
  return out;
}

// ------------------------------------------------------------ text source

void JsonTextSource::skip_ws() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

Error JsonTextSource::error_after(std::string message, std::size_t consumed) const {
  consumed = std::min(consumed, text_.size());
  std::string_view read = text_.substr(0, consumed);
  std::size_t line = lines_before_ + 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  std::size_t last_lf = read.rfind('\n');
  std::size_t column = last_lf == std::string_view::npos ? before_ + consumed - line_start_ : consumed - last_lf - 1;
  message += " at line " + std::to_string(line) + " column " + std::to_string(column);
  return Error{std::move(message)};
}

Error JsonTextSource::error_here(std::string message) const { return error_after(std::move(message), pos_ + 1); }

Error JsonTextSource::eof(const char* what) const {
  end_seen_ = true;
  if (more_follows_) return Error{std::string()};  // undone: more bytes are coming
  return error_after(std::string("EOF while parsing ") + what, text_.size());
}

Error JsonTextSource::fail(std::string message) const { return error_after(std::move(message), pos_); }

Error JsonTextSource::fail_at_name(std::string message) const { return error_after(std::move(message), name_end_); }

Status JsonTextSource::finish() {
  skip_ws();
  if (pos_ < text_.size()) return error_here("trailing characters");
  return {};
}

Status JsonTextSource::parse_hex4(unsigned& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) return eof("a string");
    int h = hex_value(static_cast<unsigned char>(text_[pos_]));
    if (h < 0) return error_here("invalid escape");
    out = out * 16 + static_cast<unsigned>(h);
    ++pos_;
  }
  return {};
}

// pos_ is at the opening quote. With `out` null the string is only checked
// (escapes must be well formed, surrogate pairing is checked when `strict`).
Status JsonTextSource::parse_string(std::string* out, bool strict) {
  ++pos_;
  std::size_t run = pos_;
  auto flush = [&] {
    if (out) out->append(text_.data() + run, pos_ - run);
  };
  strict = strict || out;
  while (true) {
    // Plain bytes run up to the next quote, backslash or control character.
    pos_ = static_cast<std::size_t>(plain_run_end(text_.data() + pos_, text_.data() + text_.size()) - text_.data());
    if (pos_ >= text_.size()) return eof("a string");
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      flush();
      ++pos_;
      return {};
    }
    if (c < 0x20) return error_here("control character (\\u0000-\\u001F) found while parsing a string");
    flush();
    ++pos_;
    if (pos_ >= text_.size()) return eof("a string");
    char e = text_[pos_];
    char plain = 0;
    switch (e) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        break;
      default:
        return error_here("invalid escape");
    }
    ++pos_;
    if (e != 'u') {
      if (out) out->push_back(plain);
      run = pos_;
      continue;
    }
    unsigned cp = 0;
    TRY(parse_hex4(cp));
    if (strict) {
      if (cp >= 0xDC00 && cp <= 0xDFFF) return error_after("lone leading surrogate in hex escape", pos_);
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        for (char want : {'\\', 'u'}) {
          if (pos_ >= text_.size()) return eof("a string");
          if (text_[pos_] != want) return error_here("unexpected end of hex escape");
          ++pos_;
        }
        unsigned low = 0;
        TRY(parse_hex4(low));
        if (low < 0xDC00 || low > 0xDFFF) return error_after("lone leading surrogate in hex escape", pos_);
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      if (out) append_utf8(*out, static_cast<char32_t>(cp));
    }
    run = pos_;
  }
}

// pos_ is at '-' or a digit. With `out` null the number is only checked
// (its range too when `strict`).
Status JsonTextSource::parse_number(JsonValue* out, bool wide, bool strict) {
  const std::size_t start = pos_;
  bool negative = false;
  bool nonzero = false;  // a significant digit other than 0 was seen
  if (peek() == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= text_.size()) return eof("a value");
  if (peek() == '0') {
    ++pos_;
    if (is_digit(peek())) return error_here("invalid number");
  } else if (is_digit(peek())) {
    while (is_digit(peek())) nonzero |= text_[pos_++] != '0';
  } else {
    return error_here("invalid number");
  }
  const std::size_t integer_end = pos_;
  bool fraction = false;
  if (peek() == '.') {
    fraction = true;
    ++pos_;
    if (pos_ >= text_.size()) return eof("a value");
    if (!is_digit(peek())) return error_here("invalid number");
    while (is_digit(peek())) nonzero |= text_[pos_++] != '0';
  }
  int exponent = 0;
  bool exponent_negative = false;
  bool has_exponent = false;
  if (peek() == 'e' || peek() == 'E') {
    has_exponent = true;
    ++pos_;
    if (peek() == '+' || peek() == '-') exponent_negative = text_[pos_++] == '-';
    if (pos_ >= text_.size()) return eof("a value");
    if (!is_digit(peek())) return error_here("invalid number");
    while (is_digit(peek())) {
      int d = text_[pos_++] - '0';
      if (exponent > (std::numeric_limits<int>::max() - d) / 10) {
        // The exponent does not fit 32 bits: infinite or zero.
        if ((out || strict) && !exponent_negative && nonzero) return error_after("number out of range", pos_);
        while (is_digit(peek())) ++pos_;
        if (out) *out = JsonValue(negative ? -0.0 : 0.0);
        return {};
      }
      exponent = exponent * 10 + d;
    }
  }
  if (!out) {
    // Without an exponent a number out of a double's range has over 300
    // digits before its point: only such numbers need converting to check.
    if (!strict || (!has_exponent && integer_end - start < 300)) return {};
    JsonValue value;
    pos_ = start;
    return parse_number(&value, wide);
  }

  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  if (!fraction && !has_exponent) {
    if (!negative) {
      std::uint64_t u = 0;
      if (std::from_chars(first, last, u).ec == std::errc{}) {
        *out = JsonValue(u);
        return {};
      }
      u128 w = 0;
      if (wide && std::from_chars(first, last, w).ec == std::errc{}) {
        *out = JsonValue(w);
        return {};
      }
    } else if (pos_ - start != 2 || text_[start + 1] != '0') {  // "-0" is the float -0.0
      std::int64_t i = 0;
      if (std::from_chars(first, last, i).ec == std::errc{}) {
        *out = JsonValue(static_cast<long long>(i));
        return {};
      }
    }
  }
  double d = 0;
  auto r = std::from_chars(first, last, d);
  if (r.ec == std::errc::result_out_of_range) {
    // Decimal magnitude: the exponent plus the place of the first
    // significant digit; positive means too large, otherwise too small.
    long long magnitude = exponent_negative ? -static_cast<long long>(exponent) : exponent;
    std::size_t digits_start = start + (negative ? 1 : 0);
    std::size_t first_sig = text_.find_first_not_of("0.", digits_start);
    if (first_sig < integer_end)
      magnitude += static_cast<long long>(integer_end - first_sig);
    else
      magnitude -= static_cast<long long>(first_sig - integer_end - 1);
    if (magnitude > 0) return error_after("number out of range", pos_);
    d = negative ? -0.0 : 0.0;
  }
  *out = JsonValue(d);
  return {};
}

Status JsonTextSource::parse_ident(std::string_view word) {
  ++pos_;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (pos_ >= text_.size()) return eof("a value");
    if (text_[pos_] != word[i]) return error_here("expected ident");
    ++pos_;
  }
  return {};
}

Status JsonTextSource::next(JsonToken& out, bool wide_integers) {
  skip_ws();
  out.value = JsonValue();
  switch (peek()) {
    case -1:
      return eof("a value");
    case '"': {
      out.kind = JsonKind::kString;
      std::string s;
      TRY(parse_string(&s));
      out.value = JsonValue(std::move(s));
      return {};
    }
    case 't':
      out.kind = JsonKind::kBool;
      out.value = JsonValue(true);
      return parse_ident("true");
    case 'f':
      out.kind = JsonKind::kBool;
      out.value = JsonValue(false);
      return parse_ident("false");
    case 'n':
      out.kind = JsonKind::kNull;
      return parse_ident("null");
    case '[':
      out.kind = JsonKind::kArray;
      return {};
    case '{':
      out.kind = JsonKind::kObject;
      return {};
    default:
      if (peek() == '-' || is_digit(peek())) {
        out.kind = JsonKind::kNumber;
        return parse_number(&out.value, wide_integers && wide_);
      }
      return error_here("expected value");
  }
}

Status JsonTextSource::open(bool object) {
  if (frames_.size() >= JSON_MAX_DEPTH) return error_here("recursion limit exceeded");
  ++pos_;
  frames_.push_back({object, true});
  return {};
}

Status JsonTextSource::enter_array() { return open(false); }
Status JsonTextSource::enter_object() { return open(true); }

bool JsonTextSource::close(char bracket) {
  skip_ws();
  if (peek() != bracket) return false;
  ++pos_;
  frames_.pop_back();
  return true;
}

Result<bool> JsonTextSource::next_element() {
  Frame& frame = frames_.back();
  if (close(']')) return false;
  int c = peek();
  if (c == -1) return eof("a list");
  if (frame.first) {
    frame.first = false;
    return true;
  }
  if (c != ',') return error_here("expected `,` or `]`");
  ++pos_;
  skip_ws();
  if (peek() == ']') return error_here("trailing comma");
  return true;
}

Status JsonTextSource::end_fixed_array(std::size_t) {
  if (close(']')) return {};
  int c = peek();
  if (c == -1) return eof("a list");
  if (c == ',') {
    ++pos_;
    skip_ws();
    if (peek() == ']') return error_here("trailing comma");
  }
  return error_here("trailing characters");
}

Result<bool> JsonTextSource::next_member(std::string& name) {
  Frame& frame = frames_.back();
  if (close('}')) return false;
  int c = peek();
  if (frame.first) {
    frame.first = false;
    if (c == -1) return eof("an object");
  } else if (c == ',') {
    ++pos_;
    skip_ws();
    c = peek();
    if (c == '}') return error_here("trailing comma");
    if (c == -1) return eof("a value");
  } else if (c == -1) {
    return eof("an object");
  } else {
    return error_here("expected `,` or `}`");
  }
  if (c != '"') return error_here("key must be a string");
  name.clear();
  TRY(parse_string(&name));
  skip_ws();
  name_end_ = pos_;
  if (peek() == -1) return eof("an object");
  if (peek() != ':') return error_here("expected `:`");
  ++pos_;
  return true;
}

// Walks one value without recursion. Without `checked` any depth passes and
// strings and numbers get a syntax check only (skip_value); with it strings
// and numbers are read whole (a lone surrogate, a number out of range are
// errors) and nesting is bounded, as when the value is read into a tree
// (check_value).
Status JsonTextSource::walk_value(bool checked) {
  const std::size_t base = frames_.size();
  std::string scratch;
  bool need_value = true;
  while (true) {
    if (need_value) TRY(walk_token(checked));
    if (frames_.size() == base) return {};
    if (frames_.back().object) {
      TRY_ASSIGN(need_value, next_member(scratch));
    } else {
      TRY_ASSIGN(need_value, next_element());
    }
  }
}

// One value of walk_value: a scalar whole, or the opening of a container.
Status JsonTextSource::walk_token(bool checked) {
  skip_ws();
  switch (peek()) {
    case -1:
      return eof("a value");
    case '"':
      return parse_string(nullptr, checked);
    case 't':
      return parse_ident("true");
    case 'f':
      return parse_ident("false");
    case 'n':
      return parse_ident("null");
    case '[':
    case '{':
      if (checked) return open(peek() == '{');
      frames_.push_back({peek() == '{', true});
      ++pos_;
      return {};
    default:
      if (peek() != '-' && !is_digit(peek())) return error_here("expected value");
      return parse_number(nullptr, false, checked);
  }
}

Status JsonTextSource::skip_value() { return walk_value(false); }

Status JsonTextSource::check_value() { return walk_value(true); }

Status JsonTextSource::parse_tree(JsonValue& out) {
  JsonToken token;
  TRY(next(token));
  if (token.kind == JsonKind::kArray) {
    TRY(enter_array());
    JsonValue::Array items;
    while (true) {
      TRY_ASSIGN(bool more, next_element());
      if (!more) break;
      items.emplace_back();
      TRY(parse_tree(items.back()));
    }
    out = JsonValue(std::move(items));
  } else if (token.kind == JsonKind::kObject) {
    TRY(enter_object());
    JsonValue::Object members;
    std::string name;
    while (true) {
      TRY_ASSIGN(bool more, next_member(name));
      if (!more) break;
      members.emplace_back(std::move(name), JsonValue());
      TRY(parse_tree(members.back().second));
    }
    drop_repeated_names(members);
    out = JsonValue(std::move(members));
  } else {
    out = std::move(token.value);
  }
  return {};
}

Status JsonTextSource::read_value(JsonValue& out) { return parse_tree(out); }

Result<JsonValue> parse_json(std::string_view text) {
  JsonTextSource source(text);
  JsonValue value;
  TRY(source.read_value(value));
  TRY(source.finish());
  return value;
}

Result<std::vector<JsonMemberSlice>> json_object_members(std::string_view text) {
  constexpr std::string_view SPACE = " \t\n\r";
  std::vector<JsonMemberSlice> members;
  JsonTextSource source(text);
  const std::size_t start = text.find_first_not_of(SPACE);
  if (start == std::string_view::npos || text[start] != '{') {
    TRY(source.check_value());
  } else {
    // As parse_json reads an object: the same calls, in the same order.
    JsonToken token;
    TRY(source.next(token));
    TRY(source.enter_object());
    std::string name;
    while (true) {
      TRY_ASSIGN(bool more, source.next_member(name));
      if (!more) break;
      const std::size_t after_colon = source.offset();
      TRY(source.check_value());
      const std::size_t begin = text.find_first_not_of(SPACE, after_colon);
      members.push_back({std::move(name), begin, source.offset() - begin});
    }
  }
  TRY(source.finish());
  return members;
}

// ---------------------------------------------------------- object stream

namespace {

// A text's room is taken in huge pages above this size.
constexpr std::size_t HUGE_ROOM = 4 * 1024 * 1024;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes a UTF-8 sequence starting with `lead` has; 0 when `lead` cannot
// start one.
std::size_t utf8_sequence_size(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

JsonObjectStream::JsonObjectStream(std::size_t length, KeepName keep, std::size_t window)
    : length_(length), keep_(std::move(keep)), window_(std::max<std::size_t>(window, 1)) {
  // Kept values and the window together never pass the text's length: the
  // room is taken once and never moves. Only what is written is touched.
  buf_.reserve(length_);
  if (length_ > HUGE_ROOM) {
    constexpr std::uintptr_t HUGE_PAGE = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(buf_.data());
    const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (start + buf_.capacity()) & ~(HUGE_PAGE - 1);
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

std::span<char> JsonObjectStream::room() {
  if (taken_ >= length_) return {};
  slide();
  const std::size_t size = std::min(length_ - taken_, window_);
  if (buf_.size() < end_ + size) buf_.resize(end_ + size);
  return {buf_.data() + end_, size};
}

void JsonObjectStream::take(std::size_t count) {
  count = std::min(count, length_ - taken_);
  if (blank_) scan_blank(std::string_view(buf_.data() + end_, count));
  taken_ += count;
  if (error_) return;  // the text is known not to be JSON: the rest is dropped
  end_ += count;
  const bool last = taken_ == length_;
  const std::size_t unchecked = end_ - begin_ - source_.pos_;
  if (last || (unchecked > 0 && unchecked >= 2 * stalled_)) check(last);
}

// Walks the text as JsonTextSource::walk_value walks it, a step at a time: a
// step that looks past the bytes taken so far is undone and tried again
// once more bytes are in, so every step that stands read exactly what it
// reads in the whole text, and the walk stops at the same fault.
void JsonObjectStream::check(bool last) {
  if (checked_all_) return;
  checked_all_ = last;
  JsonTextSource& s = source_;
  s.text_ = std::string_view(buf_.data() + begin_, end_ - begin_);
  s.more_follows_ = !last;
  while (!error_) {
    if (done_) {
      // Only white space may follow the value.
      s.skip_ws();
      if (s.pos_ < s.text_.size()) error_ = s.error_here("trailing characters");
      return;
    }
    const std::size_t pos = s.pos_;
    const std::size_t depth = s.frames_.size();
    const JsonTextSource::Frame top = depth ? s.frames_.back() : JsonTextSource::Frame{false, false};
    s.end_seen_ = false;
    Status status;
    bool more = false;
    if (need_value_) {
      // Inside the top value, a value that lies wholly in the window is
      // walked in one go (walk_value, the whole text's own walk); one that
      // runs past it is undone and taken a token at a time, as is the rest
      // of the window after it, so no byte is walked in vain more than once.
      if (depth > 0 && s.before_ + pos >= whole_from_) {
        status = s.walk_value(true);
        if (s.end_seen_ && !last) {
          s.pos_ = pos;
          s.frames_.resize(depth);
          whole_from_ = s.before_ + s.text_.size();
          s.end_seen_ = false;
          status = s.walk_token(true);
        }
      } else {
        status = s.walk_token(true);
      }
    } else {
      auto next = top.object ? s.next_member(name_) : s.next_element();
      if (next.ok())
        more = *next;
      else
        status = std::move(next).take_error();
    }
    if (s.end_seen_ && !last) {
      s.pos_ = pos;
      if (s.frames_.size() > depth)
        s.frames_.pop_back();
      else if (s.frames_.size() < depth)
        s.frames_.push_back(top);
      else if (depth)
        s.frames_.back() = top;
      stalled_ = s.text_.size() - pos;
      return;
    }
    stalled_ = 0;
    if (!status.ok()) {
      error_ = std::move(status).take_error();
      return;
    }
    if (need_value_) {
      need_value_ = false;
      if (in_member_ && s.frames_.size() == 1) end_member();  // a scalar member
    } else {
      need_value_ = more;
      if (more && depth == 1 && top.object) {
        in_member_ = true;
        member_kept_ = keep_ && keep_(name_);
        if (member_kept_) member_name_ = name_;
        member_begin_ = begin_ + s.pos_;
      } else if (!more && in_member_ && s.frames_.size() == 1) {
        end_member();  // the member's array or object closed
      }
    }
    if (s.frames_.empty()) done_ = true;
  }
}

void JsonObjectStream::end_member() {
  if (member_kept_) ranges_.push_back({std::move(member_name_), member_begin_, begin_ + source_.pos_});
  in_member_ = false;
}

void JsonObjectStream::slide() {
  JsonTextSource& s = source_;
  if (error_) {
    begin_ = end_ = kept_end_;
    ranges_.clear();
    return;
  }
  const std::size_t checked = begin_ + s.pos_;
  const std::size_t from = in_member_ && member_kept_ ? member_begin_ : checked;
  if (from == begin_ && ranges_.empty()) return;
  // The bytes let go still count for the lines and columns of errors.
  const char* const gone = buf_.data() + begin_;
  const char* const gone_end = buf_.data() + from;
  for (const char* p = gone; (p = static_cast<const char*>(std::memchr(p, '\n', gone_end - p))) != nullptr;) {
    ++s.lines_before_;
    ++p;
    s.line_start_ = s.before_ + static_cast<std::size_t>(p - gone);
  }
  s.before_ += from - begin_;
  for (KeptRange& range : ranges_) {
    std::size_t value = range.begin;
    while (value < range.end && is_json_space(buf_[value])) ++value;
    const std::size_t size = range.end - value;
    std::memmove(buf_.data() + kept_end_, buf_.data() + value, size);
    kept_.push_back({std::move(range.name), kept_end_, size});
    kept_end_ += size;
  }
  ranges_.clear();
  const std::size_t rest = end_ - from;
  if (kept_end_ != from) std::memmove(buf_.data() + kept_end_, buf_.data() + from, rest);
  if (in_member_ && member_kept_) member_begin_ = kept_end_;
  s.pos_ = checked - from;
  begin_ = kept_end_;
  end_ = begin_ + rest;
}

Result<JsonKeptMembers> JsonObjectStream::finish() {
  check(true);
  if (error_) return *error_;
  slide();
  buf_.resize(kept_end_);
  // The room was taken for the whole text: keep only what holds the values.
  if (buf_.capacity() - kept_end_ > WINDOW) buf_.shrink_to_fit();
  return JsonKeptMembers{std::move(buf_), std::move(kept_)};
}

// Follows the text's code points while they are all white space (the text
// is blank exactly when each is), carrying a sequence cut off at the end of
// the bytes to the next ones.
void JsonObjectStream::scan_blank(std::string_view bytes) {
  while (blank_ && !bytes.empty()) {
    const unsigned char c = static_cast<unsigned char>(bytes.front());
    if (carry_size_ == 0 && c < 0x80) {
      if (!is_blank(bytes.substr(0, 1))) blank_ = false;
      bytes.remove_prefix(1);
      continue;
    }
    if (carry_size_ == 0 && utf8_sequence_size(c) == 0) {
      blank_ = false;
      return;
    }
    if (carry_size_ > 0 && (c & 0xC0) != 0x80) {
      blank_ = false;  // a sequence cut short: not a code point, not white space
      return;
    }
    carry_[carry_size_++] = bytes.front();
    bytes.remove_prefix(1);
    if (carry_size_ < utf8_sequence_size(static_cast<unsigned char>(carry_[0]))) continue;
    blank_ = is_blank(std::string_view(carry_, carry_size_));
    carry_size_ = 0;
  }
}

// ----------------------------------------------------------- value source

Status JsonValueSource::next(JsonToken& out, bool) {
  out.kind = current_->kind();
  if (out.kind == JsonKind::kArray || out.kind == JsonKind::kObject)
    out.value = JsonValue();
  else
    out.value = *current_;
  return {};
}

Status JsonValueSource::enter_array() {
  frames_.push_back({current_, 0, {}});
  return {};
}

Status JsonValueSource::enter_object() {
  frames_.push_back({current_, 0, json_members_by_name(current_->members())});
  return {};
}

Result<bool> JsonValueSource::next_element() {
  Frame& frame = frames_.back();
  const auto& items = frame.container->array_items();
  if (frame.index < items.size()) {
    current_ = &items[frame.index++];
    return true;
  }
  frames_.pop_back();
  return false;
}

Status JsonValueSource::end_fixed_array(std::size_t) {
  Frame& frame = frames_.back();
  std::size_t size = frame.container->array_items().size();
  if (frame.index < size) return Error{"invalid length " + std::to_string(size) + ", expected fewer elements in array"};
  frames_.pop_back();
  return {};
}

Result<bool> JsonValueSource::next_member(std::string& name) {
  Frame& frame = frames_.back();
  if (frame.index < frame.members.size()) {
    const auto* member = frame.members[frame.index++];
    name = member->first;
    current_ = &member->second;
    return true;
  }
  frames_.pop_back();
  return false;
}

Status JsonValueSource::skip_value() { return {}; }

Status JsonValueSource::read_value(JsonValue& out) {
  out = *current_;
  return {};
}

}  // namespace pellark
