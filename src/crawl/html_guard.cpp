#include "crawl/html_guard.hpp"

#include <array>
#include <cstdint>
#include <cstring>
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

// Elements that never stay open, or close the open one of their kind: the
// scan need not follow them to tell foreign content.
bool adds_no_depth(std::string_view name) {
  return name_in(name,
                 {"area",  "base",     "basefont", "bgsound", "br",       "col",   "embed",  "frame", "hr",    "img",
                  "image", "input",    "keygen",   "link",    "meta",     "param", "source", "track", "wbr",   "p",
                  "li",    "dt",       "dd",       "option",  "optgroup", "tr",    "td",     "th",    "tbody", "thead",
                  "tfoot", "colgroup", "caption",  "rb",      "rt",       "rp",    "rtc",    "html",  "head",  "body"});
}

bool is_raw_text(std::string_view name) {
  return name_in(name, {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"});
}

// Tags the parser takes before it opens the body on its own.
bool keeps_body_closed(std::string_view name) {
  return name_in(name, {"html", "head", "meta", "link", "title", "style", "script", "noscript", "base", "basefont",
                        "bgsound", "template", "noframes"});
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

// What the guard needs to know of an element name.
enum NameFlags : std::uint8_t {
  kAddsNoDepth = 1,
  kRawText = 2,
  kKeepsBodyClosed = 4,
  kPlaintext = 8,
  kColumnGroup = 16,     // colgroup or col
  kForeignRoot = 32,     // svg or math: foreign content below
  kHtmlTextInside = 64,  // an element of foreign content whose text the HTML rules take
};

std::uint8_t name_flags(std::string_view name) {
  std::uint8_t flags = 0;
  if (adds_no_depth(name)) flags |= kAddsNoDepth;
  if (is_raw_text(name)) flags |= kRawText;
  if (keeps_body_closed(name)) flags |= kKeepsBodyClosed;
  if (name == "plaintext") flags |= kPlaintext;
  if (name == "colgroup" || name == "col") flags |= kColumnGroup;
  if (name == "svg" || name == "math") flags |= kForeignRoot;
  if (name_in(name, {"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext", "annotation-xml"}))
    flags |= kHtmlTextInside;
  return flags;
}

// The distinct element names of one document, numbered in order of first
// sight, each with its flags and how many elements of it are open. A name
// is hashed while it is read (lower-cased on the way), so a tag costs one
// probe and no copy.
class NameTable {
 public:
  struct Name {
    std::uint32_t offset = 0, size = 0;  // lower-case bytes in the arena
    std::uint32_t open = 0;
    std::uint8_t flags = 0;
  };

  NameTable() { slots_.assign(64, EMPTY); }

  static std::uint32_t hash_step(std::uint32_t h, char lower_c) {
    return (h ^ static_cast<unsigned char>(lower_c)) * 16777619u;
  }
  static constexpr std::uint32_t HASH_START = 2166136261u;

  // The number of the name html[begin, end), whose lower case hashes to `h`.
  std::uint32_t find_or_add(std::string_view html, std::size_t begin, std::size_t end, std::uint32_t h) {
    const std::size_t size = end - begin;
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const std::uint32_t id = slots_[i];
      if (id == EMPTY) break;
      if (hashes_[id] != h) continue;
      const Name& n = names_[id];
      if (n.size != size) continue;
      const char* stored = arena_.data() + n.offset;
      std::size_t k = 0;
      while (k < size && stored[k] == lower(html[begin + k])) ++k;
      if (k == size) return id;
    }
    const auto id = static_cast<std::uint32_t>(names_.size());
    Name n;
    n.offset = static_cast<std::uint32_t>(arena_.size());
    n.size = static_cast<std::uint32_t>(size);
    for (std::size_t k = begin; k < end; ++k) arena_.push_back(lower(html[k]));
    n.flags = name_flags(std::string_view(arena_.data() + n.offset, size));
    names_.push_back(n);
    hashes_.push_back(h);
    if (2 * names_.size() > slots_.size()) {
      slots_.assign(slots_.size() * 2, EMPTY);
      mask = slots_.size() - 1;
      for (std::uint32_t k = 0; k < names_.size(); ++k) insert_slot(k, mask);
    } else {
      insert_slot(id, mask);
    }
    return id;
  }

  Name& operator[](std::uint32_t id) { return names_[id]; }
  std::string_view text(std::uint32_t id) const {
    return std::string_view(arena_.data() + names_[id].offset, names_[id].size);
  }

 private:
  static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;
  void insert_slot(std::uint32_t id, std::size_t mask) {
    std::size_t i = hashes_[id] & mask;
    while (slots_[i] != EMPTY) i = (i + 1) & mask;
    slots_[i] = id;
  }
  std::vector<std::uint32_t> slots_;
  std::vector<Name> names_;
  std::vector<std::uint32_t> hashes_;
  std::string arena_;
};

struct Tag {
  std::size_t begin = 0, end = 0;  // "<" .. one past ">" (or the end of the input)
  std::uint32_t name = 0;          // number in the scan's NameTable
  bool closing = false, self_closing = false;
  bool terminated = false;  // ends in ">" (else the input ended first)
  // Set by the caller's on_tag: a start tag of foreign content (svg, math)
  // outside an HTML integration point, whose name never opens raw text
  // (an svg <title> or <style> holds markup).
  bool foreign = false;
};

struct NoText {
  void operator()(std::size_t, std::size_t) const {}
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Walks the tags of `html` the way the HTML tokenizer finds them, calling
// `on_tag(Tag&)` for each; it returns false to stop the walk. Tag
// names are numbered in `names` (ASCII lower case, NUL bytes kept).
// Comments, declarations, processing instructions and raw-text content are
// passed over. `on_text(begin, end)` gets each run of text between them (a
// "<" that opens nothing belongs to the run); raw-text content is no run.
template <typename OnTag, typename OnText = NoText>
void scan_tags(std::string_view html, NameTable& names, OnTag&& on_tag, OnText&& on_text = {}) {
  std::size_t i = 0;
  std::size_t text_begin = 0;
  const std::size_t n = html.size();
  const char* const data = html.data();
  Tag tag;
  const auto text_until = [&](std::size_t end) {
    if (end > text_begin) on_text(text_begin, end);
  };
  while (i < n) {
    const void* lt = std::memchr(data + i, '<', n - i);
    if (lt == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lt) - data);
    const bool closing = at + 1 < n && data[at + 1] == '/';
    const std::size_t name_at = at + (closing ? 2 : 1);
    if (name_at >= n || !is_alpha(data[name_at])) {
      if (html.substr(at, 4) == "<!--") {
        text_until(at);
        const std::size_t close = html.find("-->", at + 4);
        if (close == std::string_view::npos) return;
        i = text_begin = close + 3;
      } else if (name_at < n && (data[at + 1] == '!' || data[at + 1] == '?' || closing)) {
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
    std::uint32_t h = NameTable::HASH_START;
    while (p < n && !ends_name(data[p])) h = NameTable::hash_step(h, lower(data[p++]));
    tag.name = names.find_or_add(html, name_at, p, h);
    // Attributes: quoted values may hold ">".
    bool slash = false;
    while (p < n && data[p] != '>') {
      if (data[p] == '=') {
        ++p;
        while (p < n && is_space(data[p])) ++p;
        if (p < n && (data[p] == '"' || data[p] == '\'')) {
          const void* quote = std::memchr(data + p + 1, data[p], n - p - 1);
          p = quote == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(quote) - data) + 1;
        }
        slash = false;
        continue;
      }
      slash = data[p] == '/';
      ++p;
    }
    tag.begin = at;
    tag.end = p < n ? p + 1 : n;
    tag.terminated = p < n;
    tag.closing = closing;
    tag.self_closing = slash;
    tag.foreign = false;
    text_until(at);
    if (!on_tag(tag)) return;
    i = text_begin = tag.end;
    if (closing) continue;
    const std::uint8_t flags = names[tag.name].flags;
    if (flags & kPlaintext) return;
    if (!tag.self_closing && !tag.foreign && (flags & kRawText)) {
      const std::size_t close = find_end_tag(html, names.text(tag.name), i);
      if (close == std::string_view::npos) return;
      i = text_begin = close;
    }
  }
  text_until(n);
}

// What one walk over the tags finds: where to cut the input (before a tag
// left open at the end), and the NUL bytes of text that the tree builder
// ignores.
struct GuardScan {
  std::size_t cut = 0;
  std::size_t tags = 0;
  std::vector<std::size_t> ignored_nuls;
  std::vector<std::size_t> splits;  // where an empty comment goes (see html_parser_input)
};

GuardScan guard_scan(std::string_view html, bool find_nuls) {
  GuardScan scan;
  scan.cut = html.size();
  NameTable names;
  std::vector<std::uint32_t> open;  // name numbers, innermost last
  // Text the library trims of leading white space: before the body opens,
  // and in a column group.
  bool before_body = true;
  bool in_column_group = false;
  std::size_t foreign_open = 0;  // svg and math elements open
  const auto on_text = [&](std::size_t begin, std::size_t end) {
    // A NUL in text is ignored by the tree builder, except in foreign
    // content outside its HTML integration points, where it becomes U+FFFD
    // like a NUL anywhere else (tags, raw text, comments).
    const bool foreign_text = foreign_open > 0 && !(names[open.back()].flags & kHtmlTextInside);
    if (find_nuls && !foreign_text) {
      for (const void* p = std::memchr(html.data() + begin, '\0', end - begin); p != nullptr;) {
        const auto k = static_cast<std::size_t>(static_cast<const char*>(p) - html.data());
        scan.ignored_nuls.push_back(k);
        p = k + 1 < end ? std::memchr(html.data() + k + 1, '\0', end - k - 1) : nullptr;
      }
    }
    if (!(before_body || in_column_group)) return;
    // A NUL the tree builder ignores is dropped from the markup too, so it
    // belongs to the leading white space it sits in.
    std::size_t k = begin;
    while (k < end && (is_space(html[k]) || (html[k] == '\0' && find_nuls && !foreign_text))) ++k;
    if (k == end) return;  // white space only: nothing follows it
    before_body = false;   // text that is not white space opens the body
    if (k > begin) scan.splits.push_back(k);
  };
  scan_tags(
      html, names,
      [&](Tag& tag) {
        ++scan.tags;
        if (!tag.terminated) {
          scan.cut = tag.begin;
          return false;
        }
        NameTable::Name& name = names[tag.name];
        if (!tag.closing && !(name.flags & kKeepsBodyClosed)) before_body = false;
        in_column_group = !tag.closing && (name.flags & kColumnGroup);
        if (name.flags & kAddsNoDepth) return true;
        if (tag.closing) {
          if (name.open == 0) return true;
          for (;;) {
            const std::uint32_t last = open.back();
            open.pop_back();
            --names[last].open;
            if (names[last].flags & kForeignRoot) --foreign_open;
            if (last == tag.name) break;
          }
          return true;
        }
        tag.foreign = foreign_open > 0 && !open.empty() && !(names[open.back()].flags & kHtmlTextInside);
        if (tag.self_closing) return true;
        ++name.open;
        if (name.flags & kForeignRoot) ++foreign_open;
        open.push_back(tag.name);
        return true;
      },
      on_text);
  while (!scan.ignored_nuls.empty() && scan.ignored_nuls.back() >= scan.cut) scan.ignored_nuls.pop_back();
  while (!scan.splits.empty() && scan.splits.back() >= scan.cut) scan.splits.pop_back();
  return scan;
}

}  // namespace

std::string_view html_parser_input(std::string_view html, std::string& storage, std::size_t* tags) {
  const bool has_nul = std::memchr(html.data(), '\0', html.size()) != nullptr;
  const GuardScan scan = guard_scan(html, has_nul);
  if (tags != nullptr) *tags = scan.tags;
  const std::string_view kept = html.substr(0, scan.cut);
  const bool nul_kept = has_nul && std::memchr(kept.data(), '\0', kept.size()) != nullptr;
  if (!nul_kept && scan.splits.empty()) return kept;
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  static constexpr std::string_view SPLIT = "<!---->";
  storage.clear();
  storage.reserve(kept.size() + SPLIT.size() * scan.splits.size() + (nul_kept ? kept.size() / 8 + 16 : 0));
  std::size_t copied = 0;
  auto ignored = scan.ignored_nuls.begin();
  auto split = scan.splits.begin();
  // The next NUL at or after `from` (kept.size() when none).
  const auto next_nul = [&](std::size_t from) {
    if (!nul_kept || from >= kept.size()) return kept.size();
    const void* p = std::memchr(kept.data() + from, '\0', kept.size() - from);
    return p == nullptr ? kept.size() : static_cast<std::size_t>(static_cast<const char*>(p) - kept.data());
  };
  std::size_t nul = next_nul(0);
  for (;;) {
    if (nul >= kept.size() && split == scan.splits.end()) break;
    // A split goes before the character at its position, which may be a NUL.
    if (split != scan.splits.end() && *split <= nul) {
      storage.append(kept.substr(copied, *split - copied));
      storage.append(SPLIT);
      copied = *split;
      ++split;
      continue;
    }
    storage.append(kept.substr(copied, nul - copied));
    while (ignored != scan.ignored_nuls.end() && *ignored < nul) ++ignored;
    if (ignored == scan.ignored_nuls.end() || *ignored != nul) storage.append(REPLACEMENT);
    copied = nul + 1;
    nul = next_nul(copied);
  }
  storage.append(kept.substr(copied));
  return storage;
}

}  // namespace pellark
