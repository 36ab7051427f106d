#include "crawl/html_guard.hpp"

#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace pellark {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ends_name(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool name_in(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

bool adds_no_depth(std::string_view name) {
  return name_in(name, {"area",  "base",     "basefont", "bgsound", "br",   "col",   "embed",  "frame",
                        "hr",    "img",      "image",    "input",   "keygen", "link", "meta",  "param",
                        "source", "track",   "wbr",      "p",       "li",   "dt",    "dd",     "option",
                        "optgroup", "tr",    "td",       "th",      "tbody", "thead", "tfoot", "colgroup",
                        "caption", "rb",     "rt",       "rp",      "rtc",  "html",  "head",   "body"});
}

bool is_raw_text(std::string_view name) {
  return name_in(name, {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"});
}

// Position of the first "</name" (ASCII case-insensitive) at or after `from`,
// or npos.
std::size_t find_end_tag(std::string_view html, std::string_view name, std::size_t from) {
  for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
    if (html.size() - at - 2 < name.size()) return std::string_view::npos;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) same = lower(html[at + 2 + k]) == name[k];
    if (same) return at;
  }
  return std::string_view::npos;
}

struct Tag {
  std::size_t begin = 0, end = 0;  // "<" .. one past ">" (or the end of the input)
  std::string name;                // ASCII lower case, NUL bytes kept
  bool closing = false, self_closing = false;
  bool terminated = false;  // ends in ">" (else the input ended first)
};

struct NoText {
  void operator()(std::size_t, std::size_t) const {}
};

// Walks the tags of `html` the way the HTML tokenizer finds them, calling
// `on_tag(const Tag&)` for each; it returns false to stop the walk.
// Comments, declarations, processing instructions and raw-text content are
// passed over. `on_text(begin, end)` gets each run of text between them (a
// "<" that opens nothing belongs to the run); raw-text content is no run.
template <typename OnTag, typename OnText = NoText>
void scan_tags(std::string_view html, OnTag&& on_tag, OnText&& on_text = {}) {
  std::size_t i = 0;
  std::size_t text_begin = 0;
  const std::size_t n = html.size();
  Tag tag;
  const auto text_until = [&](std::size_t end) {
    if (end > text_begin) on_text(text_begin, end);
  };
  while (i < n) {
    const void* lt = std::memchr(html.data() + i, '<', n - i);
    if (lt == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lt) - html.data());
    if (html.substr(at, 4) == "<!--") {
      text_until(at);
      const std::size_t close = html.find("-->", at + 4);
      if (close == std::string_view::npos) return;
      i = text_begin = close + 3;
      continue;
    }
    const bool closing = at + 1 < n && html[at + 1] == '/';
    const std::size_t name_at = at + (closing ? 2 : 1);
    if (name_at >= n || !is_alpha(html[name_at])) {
      if (name_at < n && (html[at + 1] == '!' || html[at + 1] == '?' || closing)) {
        text_until(at);
        const std::size_t close = html.find('>', name_at);  // a bogus comment or declaration
        if (close == std::string_view::npos) return;
        i = text_begin = close + 1;
      } else {
        i = at + 1;  // a "<" in text
      }
      continue;
    }
    std::size_t p = name_at;
    tag.name.clear();
    while (p < n && !ends_name(html[p])) tag.name += lower(html[p++]);
    // Attributes: quoted values may hold ">".
    bool slash = false;
    while (p < n && html[p] != '>') {
      if (html[p] == '=') {
        ++p;
        while (p < n && (html[p] == ' ' || html[p] == '\t' || html[p] == '\n' || html[p] == '\r' || html[p] == '\f'))
          ++p;
        if (p < n && (html[p] == '"' || html[p] == '\'')) {
          const std::size_t quote = html.find(html[p], p + 1);
          p = quote == std::string_view::npos ? n : quote + 1;
        }
        slash = false;
        continue;
      }
      slash = html[p] == '/';
      ++p;
    }
    tag.begin = at;
    tag.end = p < n ? p + 1 : n;
    tag.terminated = p < n;
    tag.closing = closing;
    tag.self_closing = slash;
    text_until(at);
    if (!on_tag(static_cast<const Tag&>(tag))) return;
    i = text_begin = tag.end;
    if (!closing && tag.name == "plaintext") return;
    if (!closing && !tag.self_closing && is_raw_text(tag.name)) {
      const std::size_t close = find_end_tag(html, tag.name, i);
      if (close == std::string_view::npos) return;
      i = text_begin = close;
    }
  }
  text_until(n);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Tags the parser takes before it opens the body on its own.
bool keeps_body_closed(std::string_view name) {
  return name_in(name, {"html", "head", "meta", "link", "title", "style", "script", "noscript", "base", "basefont",
                        "bgsound", "template", "noframes"});
}

// What one walk over the tags finds: where to cut the input (before the start
// tag that passes the depth bound, or before a tag left open at the end),
// and the NUL bytes inside the tags kept.
struct GuardScan {
  std::size_t cut = 0;
  std::vector<std::size_t> tag_nuls;
  std::vector<std::size_t> splits;  // where an empty comment goes (see html_parser_input)
};

GuardScan guard_scan(std::string_view html, std::size_t max_depth, bool drop_open_tag, bool find_nuls) {
  GuardScan scan;
  scan.cut = html.size();
  std::vector<std::string> open;
  std::unordered_map<std::string, std::size_t> open_count;
  // Text the library trims of leading white space: before the body opens,
  // and in a column group.
  bool before_body = true;
  bool in_column_group = false;
  const auto on_text = [&](std::size_t begin, std::size_t end) {
    if (!drop_open_tag || !(before_body || in_column_group)) return;
    std::size_t k = begin;
    while (k < end && is_space(html[k])) ++k;
    if (k == end) return;  // white space only: nothing follows it
    before_body = false;   // text that is not white space opens the body
    if (k > begin) scan.splits.push_back(k);
  };
  scan_tags(html, [&](const Tag& tag) {
    if (drop_open_tag && !tag.terminated) {
      scan.cut = tag.begin;
      return false;
    }
    if (!tag.closing && !keeps_body_closed(tag.name)) before_body = false;
    in_column_group = !tag.closing && (tag.name == "colgroup" || tag.name == "col");
    if (find_nuls)
      for (std::size_t k = tag.begin; k < tag.end; ++k)
        if (html[k] == '\0') scan.tag_nuls.push_back(k);
    if (adds_no_depth(tag.name)) return true;
    if (tag.closing) {
      auto named = open_count.find(tag.name);
      if (named == open_count.end() || named->second == 0) return true;
      for (;;) {
        std::string last = std::move(open.back());
        open.pop_back();
        --open_count[last];
        if (last == tag.name) break;
      }
      return true;
    }
    if (tag.self_closing) return true;
    if (open.size() >= max_depth) {
      scan.cut = tag.begin;
      return false;
    }
    ++open_count[tag.name];
    open.push_back(tag.name);
    return true;
  }, on_text);
  while (!scan.tag_nuls.empty() && scan.tag_nuls.back() >= scan.cut) scan.tag_nuls.pop_back();
  while (!scan.splits.empty() && scan.splits.back() >= scan.cut) scan.splits.pop_back();
  return scan;
}

}  // namespace

std::string_view cut_html_at_depth(std::string_view html, std::size_t max_depth) {
  return html.substr(0, guard_scan(html, max_depth, false, false).cut);
}

std::string_view html_parser_input(std::string_view html, std::string& storage, std::size_t max_depth) {
  const bool has_nul = std::memchr(html.data(), '\0', html.size()) != nullptr;
  const GuardScan scan = guard_scan(html, max_depth, true, has_nul);
  const std::string_view kept = html.substr(0, scan.cut);
  if (scan.tag_nuls.empty() && scan.splits.empty()) return kept;
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  static constexpr std::string_view SPLIT = "<!---->";
  storage.clear();
  storage.reserve(kept.size() + 2 * scan.tag_nuls.size() + SPLIT.size() * scan.splits.size());
  std::size_t copied = 0;
  auto nul = scan.tag_nuls.begin();
  auto split = scan.splits.begin();
  while (nul != scan.tag_nuls.end() || split != scan.splits.end()) {
    // A split lies in text and a NUL in a tag, so no position holds both.
    const bool take_nul = split == scan.splits.end() || (nul != scan.tag_nuls.end() && *nul < *split);
    const std::size_t k = take_nul ? *nul++ : *split++;
    storage.append(kept.substr(copied, k - copied));
    storage.append(take_nul ? REPLACEMENT : SPLIT);
    copied = take_nul ? k + 1 : k;
  }
  storage.append(kept.substr(copied));
  return storage;
}

}  // namespace pellark
