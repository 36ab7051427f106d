/*
 * Turns response bodies into UTF-8 text. decode_body picks an encoding from a byte-order mark,
 * else from the Content-Type charset resolved through mime_charset and encoding_for_label, else
 * UTF-8, and decode_as then decodes. UTF-8, replacement, x-user-defined and ISO-8859-16 are
 * decoded here; every other encoding goes through an ICU converter whose error callback writes
 * U+FFFD. The rvalue decode_body hands valid UTF-8 back in the caller's buffer.
 */
#include "lib/encoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "lib/text.hpp"

namespace pellark {
namespace {

// One row of the label table included below; labels must be lower case to match
// encoding_for_label's lowered key.
struct LabelEntry {
  std::string_view label;
  std::string_view name;
};

#include "lib/encoding_labels.inc"

constexpr bool is_http_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_ascii_space(char c) { return is_http_space(c) || c == '\f'; }

std::string_view trim_if(std::string_view s, bool (*pred)(char)) {
  while (!s.empty() && pred(s.front())) s.remove_prefix(1);
  while (!s.empty() && pred(s.back())) s.remove_suffix(1);
  return s;
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}
bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }
bool is_quoted_string_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u != 0x7F);
}

// ICU converter name for an Encoding Standard name; empty for the encodings
// handled here without ICU.
const char* icu_name(std::string_view name) {
  // Only names whose ICU converter differs are listed; a nullptr makes decode_as pass the Encoding
  // Standard name itself to ICU.
  if (name == "IBM866") return "ibm-866";
  if (name == "ISO-8859-8-I") return "ISO-8859-8";
  if (name == "GBK" || name == "gb18030") return "GB18030";
  if (name == "Big5") return "Big5-HKSCS";
  if (name == "Shift_JIS") return "windows-31j";
  if (name == "EUC-KR") return "windows-949";
  return nullptr;
}

// Writes U+FFFD for every malformed or unmappable sequence. ICU's default
// substitution would write U+001A for some converters (Shift_JIS). For the
// double-byte encodings, the Encoding Standard gives back an ASCII trail byte
// of a bad pair to the input; ICU has consumed it, so it is written here
// (ASCII bytes decode to themselves in those encodings).
void U_CALLCONV replace_with_fffd(const void* context, UConverterToUnicodeArgs* args, const char* units, int32_t length,
                                  UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  UChar replacement[2] = {0xFFFD, 0};
  int32_t count = 1;
  // context is set only for the double-byte encodings; when ICU reports a bad pair as two units
  // with an ASCII second byte, the output is U+FFFD followed by that byte.
  if (context && length == 2 && static_cast<unsigned char>(units[1]) < 0x80) {
    replacement[1] = static_cast<UChar>(static_cast<unsigned char>(units[1]));
    count = 2;
  }
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, replacement, count, 0, err);
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

std::string decode_with_icu(std::string_view bytes, const char* converter, bool double_byte) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> cnv(ucnv_open(converter, &status));
  // A converter ICU cannot open still yields text: the bytes are read as lossy UTF-8.
  if (U_FAILURE(status) || !cnv) {
    std::string out;
    append_utf8_lossy(out, bytes);
    return out;
  }
  ucnv_setToUCallBack(cnv.get(), replace_with_fffd, double_byte ? converter : nullptr, nullptr, nullptr, &status);
  // Starts with two UTF-16 units per byte plus slack. ucnv_toUnicode advances src and target
  // itself, so after an overflow the buffer is doubled and the call resumes where it stopped;
  // flush is set because all input is present.
  std::u16string utf16(bytes.size() * 2 + 16, u'\0');
  const char* src = bytes.data();
  const char* src_end = src + bytes.size();
  std::size_t written = 0;
  while (true) {
    status = U_ZERO_ERROR;
    UChar* target = reinterpret_cast<UChar*>(utf16.data()) + written;
    UChar* target_end = reinterpret_cast<UChar*>(utf16.data()) + utf16.size();
    ucnv_toUnicode(cnv.get(), &target, target_end, &src, src_end, nullptr, true, &status);
    written = static_cast<std::size_t>(target - reinterpret_cast<UChar*>(utf16.data()));
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      utf16.resize(utf16.size() * 2);
      continue;
    }
    break;
  }
  std::string out;
  // A UTF-16 unit needs at most three UTF-8 bytes and a surrogate pair needs four for two units,
  // so written * 3 always suffices.
  out.resize(written * 3);
  int32_t length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(utf16.data()), static_cast<int32_t>(written), 0xFFFD, nullptr,
                     &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  // The vectorised validator picks the widest instruction set the processor
  // has (AVX-512, AVX2, SSE4.2, or a scalar fallback) on its first call.
  return simdjson::validate_utf8(s.data(), s.size());
}

void append_utf8_lossy(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // Copy the ASCII run in one go.
      std::size_t j = i + 1;
      while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80) ++j;
      out.append(s.data() + i, j - i);
      i = j;
      continue;
    }
    // need is the count of continuation bytes. lo and hi bound only the first of them, which rules
    // out overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int got = 0;
    while (got < need && j < s.size()) {
      const unsigned char d = static_cast<unsigned char>(s[j]);
      // A bad or missing continuation ends the sequence: the bytes read so far become one U+FFFD
      // and the offending byte is examined afresh, so E2 82 41 gives U+FFFD then 'A'.
      if (d < lo || d > hi) break;
      lo = 0x80;
      hi = 0xBF;
      ++j;
      ++got;
    }
    if (got == need)
      out.append(s.data() + i, j - i);
    else
      out += "\xEF\xBF\xBD";
    i = j;
  }
}

std::optional<std::string_view> encoding_for_label(std::string_view label) {
  label = trim_if(label, is_ascii_space);
  if (label.empty() || label.size() > 32) return std::nullopt;
  char buf[32];
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
  }
  const std::string_view key(buf, label.size());
  const auto* end = std::end(kEncodingLabels);
  // lower_bound needs kEncodingLabels sorted by label in byte order.
  const auto* it = std::lower_bound(std::begin(kEncodingLabels), end, key,
                                    [](const LabelEntry& e, std::string_view k) { return e.label < k; });
  if (it == end || it->label != key) return std::nullopt;
  return it->name;
}

std::optional<std::string> mime_charset(std::string_view input) {
  // "parse a MIME type", keeping only what the charset needs.
  std::string_view s = trim_if(input, [](char c) { return is_http_space(c); });
  const std::size_t slash = s.find('/');
  // The type must be a non-empty token before the '/': "text/html" passes, "/html" fails.
  if (slash == std::string_view::npos || !is_token(s.substr(0, slash))) return std::nullopt;
  std::size_t pos = slash + 1;
  std::size_t semi = s.find(';', pos);
  std::string_view subtype =
      trim_if(s.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos),
              [](char c) { return is_http_space(c); });
  if (!is_token(subtype)) return std::nullopt;
  std::optional<std::string> charset;
  pos = semi;
  while (pos != std::string_view::npos && pos < s.size()) {
    ++pos;  // past ';'
    while (pos < s.size() && is_http_space(s[pos])) ++pos;
    std::size_t name_end = pos;
    while (name_end < s.size() && s[name_end] != ';' && s[name_end] != '=') ++name_end;
    // Parameter names are lowered but not trimmed at the end, so "charset =x" gives the name
    // "charset " and is not taken.
    const std::string name = ascii_lower(s.substr(pos, name_end - pos));
    pos = name_end;
    // A name that runs to the end without '=' ends parsing; a name followed by ';' is skipped.
    if (pos >= s.size()) break;
    if (s[pos] == ';') continue;
    ++pos;  // past '='
    std::string value;
    if (pos < s.size() && s[pos] == '"') {
      // Quoted string: backslash escapes, then skip to the next ';'.
      ++pos;
      // An unterminated quote takes the rest of the text. Whatever follows the closing quote up to
      // the next ';' is dropped.
      while (pos < s.size() && s[pos] != '"') {
        if (s[pos] == '\\' && pos + 1 < s.size()) ++pos;
        value.push_back(s[pos++]);
      }
      pos = s.find(';', pos);
    } else {
      const std::size_t end = s.find(';', pos);
      value = std::string(trim_if(s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos),
                                  [](char c) { return is_http_space(c); }));
      pos = end;
      // An empty unquoted value is ignored, while an empty quoted one is kept.
      if (value.empty()) continue;
    }
    const bool valid_value = std::all_of(value.begin(), value.end(), is_quoted_string_char);
    // Only the first valid charset counts: "text/html;charset=a;charset=b" gives "a".
    if (name == "charset" && is_token(name) && valid_value && !charset) charset = std::move(value);
  }
  return charset;
}

std::string decode_as(std::string_view bytes, std::string_view encoding) {
  std::string out;
  if (encoding == "UTF-8") {
    out.reserve(bytes.size());
    append_utf8_lossy(out, bytes);
    return out;
  }
  // Any non-empty input becomes one U+FFFD; empty input stays empty.
  if (encoding == "replacement") {
    if (!bytes.empty()) out = "\xEF\xBF\xBD";
    return out;
  }
  if (encoding == "x-user-defined") {
    // Bytes 0x80 to 0xFF map to U+F780 to U+F7FF, so 0x80 gives U+F780.
    for (unsigned char c : bytes) append_utf8(out, c < 0x80 ? c : static_cast<char32_t>(0xF780 + c - 0x80));
    return out;
  }
  if (encoding == "ISO-8859-16") {
    // High bytes index kIso8859_16High by c - 0x80, from 0 to 127.
    for (unsigned char c : bytes) append_utf8(out, c < 0x80 ? c : static_cast<char32_t>(kIso8859_16High[c - 0x80]));
    return out;
  }
  // These encodings get the callback's ASCII give-back; EUC-JP is among them even though icu_name
  // passes its name unchanged.
  const bool double_byte = encoding == "Shift_JIS" || encoding == "EUC-KR" || encoding == "GBK" ||
                           encoding == "gb18030" || encoding == "Big5" || encoding == "EUC-JP";
  const char* name = icu_name(encoding);
  if (name) return decode_with_icu(bytes, name, double_byte);
  return decode_with_icu(bytes, std::string(encoding).c_str(), double_byte);
}

std::string decode_body(std::string_view bytes, std::string_view content_type) {
  // Byte-order marks are checked before the label and dropped. FE FF selects UTF-16BE and FF FE
  // selects UTF-16LE, both decoded through ICU under those names.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return decode_as(bytes.substr(3), "UTF-8");
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return decode_as(bytes.substr(2), "UTF-16BE");
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return decode_as(bytes.substr(2), "UTF-16LE");
  std::string_view encoding = "UTF-8";
  if (auto charset = mime_charset(content_type)) {
    if (auto name = encoding_for_label(*charset)) encoding = *name;
  }
  return decode_as(bytes, encoding);
}

std::string decode_body(std::string&& bytes, std::string_view content_type) {
  const std::string_view view = bytes;
  const bool utf8_bom = view.substr(0, 3) == "\xEF\xBB\xBF";
  bool utf8 = utf8_bom;
  if (!utf8 && view.substr(0, 2) != "\xFE\xFF" && view.substr(0, 2) != "\xFF\xFE") {
    utf8 = true;
    if (auto charset = mime_charset(content_type)) {
      if (auto name = encoding_for_label(*charset)) utf8 = *name == "UTF-8";
    }
  }
  // Text not to be read as UTF-8, or invalid UTF-8, takes the copying route, which redoes the mark
  // and label checks and replaces malformed bytes with U+FFFD.
  if (!utf8 || !is_valid_utf8(view.substr(utf8_bom ? 3 : 0))) return decode_body(view, content_type);
  // Valid UTF-8 is returned in the caller's buffer, with only the three mark bytes erased.
  if (utf8_bom) bytes.erase(0, 3);
  return std::move(bytes);
}

}  // namespace pellark
