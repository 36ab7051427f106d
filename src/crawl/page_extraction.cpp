#include "crawl/page_extraction.hpp"

#include <unicode/uchar.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crawl/siphash.hpp"
#include "lib/json.hpp"
#include "lib/text.hpp"

namespace pellark {

namespace {

// Unicode White_Space.
inline bool is_white_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Calls f(word) for every piece of `text` between Unicode white space.
template <typename F>
void for_each_word(std::string_view text, F&& f) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t pos = 0, word_start = std::string_view::npos;
  while (pos < size) {
    const std::size_t at = pos;
    const auto byte = static_cast<unsigned char>(data[pos]);
    bool space;
    if (byte < 0x80) {
      ++pos;
      space = byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
    } else {
      space = is_white_space(next_code_point(text, pos));
    }
    if (space) {
      if (word_start != std::string_view::npos) f(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) f(text.substr(word_start));
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_word(text, [&](std::string_view word) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  });
  return out;
}

// Alphabetic, or a number of category Nd, Nl or No.
bool keeps_character_slow(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool keeps_character(char32_t cp) {
  // The Basic Multilingual Plane from a table built once; the rest asks ICU.
  static const std::vector<bool> kBmp = [] {
    std::vector<bool> table(0x10000);
    for (char32_t c = 0; c < 0x10000; ++c) table[c] = keeps_character_slow(c);
    return table;
  }();
  return cp < 0x10000 ? kBmp[cp] : keeps_character_slow(cp);
}

// Every occurrence of `needle` (non-overlapping, from the left) replaced by
// one space.
std::string replace_with_space(std::string_view haystack, std::string_view needle) {
  std::string out;
  out.reserve(haystack.size());
  std::size_t from = 0;
  while (true) {
    const std::size_t hit = haystack.find(needle, from);
    if (hit == std::string_view::npos) break;
    out.append(haystack.substr(from, hit - from));
    out.push_back(' ');
    from = hit + needle.size();
  }
  out.append(haystack.substr(from));
  return out;
}

std::string hex(std::uint64_t value) {
  char buf[16];
  auto end = std::to_chars(buf, buf + sizeof buf, value, 16).ptr;
  return std::string(buf, end);
}

const Selector& body_selector() {
  static const Selector body = Selector::compile("body").value();
  return body;
}

// The fixed part of the extraction script (lines 3 to 28). It runs in the
// rendered page as the body of an asynchronous function.
constexpr std::array<std::string_view, 26> kExtractionScriptBody = {
    "const output = {};",
    "const clean = (value) => (value === null || value === undefined ? '' : String(value).trim());",
    "const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;",
    "for (const rule of rules) {",
    "  let values = [];",
    "  try {",
    "    if (rule.mode === 'css') {",
    "      values = Array.from(document.querySelectorAll(rule.expression)).slice(0, 100)",
    "        .map((el) => el.getAttribute('content') || el.getAttribute('href') || clean(el.textContent));",
    "    } else if (rule.mode === 'xpath') {",
    "      const snapshot = document.evaluate(rule.expression, document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);",
    "      for (let i = 0; i < Math.min(snapshot.snapshotLength, 100); i += 1) {",
    "        const node = snapshot.snapshotItem(i);",
    "        values.push(clean(node.nodeValue) || clean(node.textContent));",
    "      }",
    "    } else if (rule.mode === 'regex') {",
    "      const html = document.documentElement ? document.documentElement.outerHTML : '';",
    "      values = Array.from(html.matchAll(new RegExp(rule.expression, 'gims'))).slice(0, 100).map((m) => clean(m.length > 1 ? m[1] : m[0]));",
    "    } else if (rule.mode === 'javascript') {",
    "      const result = await new AsyncFunction(rule.expression)();",
    "      values = Array.isArray(result) ? result : [result];",
    "    }",
    "  } catch (error) { values = []; }",
    "  output[rule.name] = values.filter((v) => v !== null && v !== undefined && String(v).trim() !== '').map((v) => String(v)).join(' | ').slice(0, 100000);",
    "}",
    "return output;",
};

}  // namespace

std::string text(const HtmlDocument& doc, const Selector& selector) {
  const NodeId first = selector.select_first(doc);
  if (first == kNoNode) return {};
  return collapse_white_space(doc.descendant_text(first, " "));
}

std::string text(const HtmlDocument& doc, std::string_view selector) {
  auto compiled = Selector::compile(selector);
  return compiled.ok() ? text(doc, *compiled) : std::string();
}

std::string attr(const HtmlDocument& doc, const Selector& selector, std::string_view name) {
  const NodeId first = selector.select_first(doc);
  if (first == kNoNode) return {};
  auto value = doc.attribute(first, name);
  return value ? std::string(*value) : std::string();
}

std::string attr(const HtmlDocument& doc, std::string_view selector, std::string_view name) {
  auto compiled = Selector::compile(selector);
  return compiled.ok() ? attr(doc, *compiled, name) : std::string();
}

std::string normalize_content(std::string_view input) {
  static constexpr auto ASCII_KEPT = [] {
    std::array<bool, 128> kept{};
    for (int c = 0; c < 128; ++c)
      kept[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return kept;
  }();
  const std::string lower = unicode_lower(input);
  // Every kept character is copied as it is and a space stands for at least
  // one dropped byte, so the result never outgrows the input.
  std::string out(lower.size(), '\0');
  char* const begin = out.data();
  char* w = begin;
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const auto byte = static_cast<unsigned char>(lower[pos]);
    if (byte < 0x80) {
      ++pos;
      if (ASCII_KEPT[byte]) {
        if (pending_space && w != begin) *w++ = ' ';
        pending_space = false;
        *w++ = static_cast<char>(byte);
      } else {
        pending_space = true;
      }
      continue;
    }
    const std::size_t at = pos;
    const char32_t cp = next_code_point(lower, pos);
    if (!keeps_character(cp)) {
      pending_space = true;
      continue;
    }
    if (pending_space && w != begin) *w++ = ' ';
    pending_space = false;
    // Invalid bytes decode to U+FFFD, which is not kept, so `at..pos` is
    // always a whole, valid sequence here.
    std::memcpy(w, lower.data() + at, pos - at);
    w += pos - at;
  }
  out.resize(static_cast<std::size_t>(w - begin));
  return out;
}

std::string page_content_text(const HtmlDocument& doc, const Selector* content_area,
                              std::span<const Selector> exclusions) {
  // Normalising splits at white space anyway, so the body's text needs no
  // separate collapsing first.
  std::string base;
  bool first = true;
  if (content_area != nullptr) {
    for (NodeId id : content_area->select_all(doc)) doc.append_descendant_text(id, base, " ", first);
  } else if (const NodeId body = body_selector().select_first(doc); body != kNoNode) {
    doc.append_descendant_text(body, base, " ", first);
  }
  std::string content = normalize_content(base);
  bool replaced = false;
  for (const Selector& exclusion : exclusions) {
    for (NodeId id : exclusion.select_all(doc)) {
      const std::string excluded = normalize_content(doc.descendant_text(id, " "));
      if (excluded.empty() || content.find(excluded) == std::string::npos) continue;
      content = replace_with_space(content, excluded);
      replaced = true;
    }
  }
  // Normalising is idempotent: only replacements leave anything to redo.
  return replaced ? normalize_content(content) : content;
}

std::size_t word_count(std::string_view text) {
  std::size_t n = 0;
  for_each_word(text, [&](std::string_view) { ++n; });
  return n;
}

std::string content_hash(std::string_view text) { return hex(text_hash(text)); }

std::string simhash(std::string_view text) {
  // Counter i is (words with bit i set) - (words with bit i clear), so only
  // the set bits are counted: eight bytes at a time in packed 8-bit lanes
  // (ones[j] lane k counts bit 8k+j), flushed before a lane can overflow.
  std::array<std::int64_t, 64> set_bits{};
  std::array<std::uint64_t, 8> ones{};
  std::uint64_t words = 0;
  unsigned pending = 0;
  auto flush = [&] {
    for (int j = 0; j < 8; ++j) {
      for (int k = 0; k < 8; ++k) set_bits[8 * k + j] += static_cast<std::int64_t>((ones[j] >> (8 * k)) & 0xFF);
      ones[j] = 0;
    }
    pending = 0;
  };
  for_each_word(text, [&](std::string_view word) {
    const std::uint64_t h = text_hash(word);
    for (int j = 0; j < 8; ++j) ones[j] += (h >> j) & 0x0101010101010101ULL;
    ++words;
    if (++pending == 255) flush();
  });
  if (words == 0) return "ffffffffffffffff";
  flush();
  std::uint64_t fingerprint = 0;
  for (int i = 0; i < 64; ++i) {
    // Signed 32-bit counters as in the fingerprint's definition.
    const auto counter = static_cast<std::int32_t>(2 * set_bits[i] - static_cast<std::int64_t>(words));
    if (counter >= 0) fingerprint |= std::uint64_t{1} << i;
  }
  std::string out = hex(fingerprint);
  return std::string(16 - out.size(), '0') + out;
}

std::string detect_cdn(std::span<const HttpHeader> headers) {
  auto find = [&](std::string_view name) -> const std::string* {
    for (const HttpHeader& h : headers)
      if (ascii_iequals(h.name, name)) return &h.value;
    return nullptr;
  };
  auto has = [&](std::string_view name) { return find(name) != nullptr; };
  std::string server;
  if (const std::string* value = find("server")) {
    bool visible = true;
    for (char c : *value) {
      const auto b = static_cast<unsigned char>(c);
      if (!((b >= 32 && b <= 126) || b == '\t')) visible = false;
    }
    if (visible) server = ascii_lower(*value);
  }
  auto server_has = [&](std::string_view word) { return server.find(word) != std::string::npos; };
  if (has("cf-ray") || server_has("cloudflare")) return "Cloudflare";
  if (has("x-vercel-id") || server_has("vercel")) return "Vercel";
  if (has("x-amz-cf-id") || server_has("cloudfront")) return "Amazon CloudFront";
  if (has("x-fastly-request-id") || has("fastly-debug-digest")) return "Fastly";
  if (has("akamai-grn") || has("x-akamai-transformed")) return "Akamai";
  if (server_has("bunnycdn") || has("cdn-pullzone")) return "Bunny CDN";
  return {};
}

Result<std::string> extraction_script(std::span<const ExtractionRuleView> rules) {
  for (const ExtractionRuleView& rule : rules) {
    if (is_blank(rule.name) || is_blank(rule.expression))
      return Error{"Custom extraction names and expressions cannot be empty"};
    if (rule.mode != "css" && rule.mode != "xpath" && rule.mode != "regex" && rule.mode != "javascript")
      return Error{"Unsupported extraction mode: " + std::string(rule.mode)};
  }
  std::string script = "\nconst rules = [";
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) script.push_back(',');
    script += "{\"name\":";
    write_json_string(script, rules[i].name);
    script += ",\"mode\":";
    write_json_string(script, rules[i].mode);
    script += ",\"expression\":";
    write_json_string(script, rules[i].expression);
    script.push_back('}');
  }
  script += "];\n";
  for (std::string_view line : kExtractionScriptBody) {
    script.append(line);
    script.push_back('\n');
  }
  return script;
}

std::map<std::string, std::string> custom_extractions_from_result(const JsonValue* extraction_result) {
  std::map<std::string, std::string> out;
  if (extraction_result == nullptr || !extraction_result->is_object()) return out;
  for (const auto& [name, value] : extraction_result->members()) {
    const std::string* text = value.to_string();
    out.insert_or_assign(name, text != nullptr ? *text : to_json_text(value));
  }
  return out;
}

Result<ContentSettings> prepare_content_settings(std::span<const ExtractionRuleView> rules,
                                                 const std::optional<std::string>& content_area_selector,
                                                 std::span<const std::string> exclude_content_selectors) {
  ContentSettings settings;
  if (!rules.empty()) {
    TRY_ASSIGN(settings.extraction_script, extraction_script(rules));
  }
  if (content_area_selector && !is_blank(*content_area_selector)) {
    auto compiled = Selector::compile(*content_area_selector);
    if (!compiled.ok()) return Error{"Invalid content area selector: " + *content_area_selector};
    settings.content_area = std::move(compiled).value();
  }
  for (const std::string& entry : exclude_content_selectors) {
    if (is_blank(entry)) continue;
    auto compiled = Selector::compile(entry);
    if (!compiled.ok()) return Error{"Invalid content exclusion selector: " + entry};
    settings.exclusions.push_back(std::move(compiled).value());
  }
  return settings;
}

}  // namespace pellark
