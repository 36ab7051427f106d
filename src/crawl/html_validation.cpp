/*
 * Checks a crawled page for document-level HTML problems and, when it declares itself AMP, for the
 * AMP baseline. The doctype and the AMP marker are read from the raw HTML text; all other checks
 * run the fixed selectors against the parsed document. validate_html_and_amp appends plain-text
 * findings to the two caller-owned vectors and never clears them, so findings from earlier calls
 * stay in place.
 */
#include "crawl/html_validation.hpp"

#include <unordered_set>

#include "crawl/page_extraction.hpp"
#include "crawl/selectors.hpp"
#include "lib/text.hpp"

namespace pellark {

namespace {

constexpr std::string_view AMP_RUNTIME_URL = "https://cdn.ampproject.org/v0.js";
constexpr std::string_view AMP_SCRIPT_ORIGIN = "https://cdn.ampproject.org/";  // 27 characters
static_assert(AMP_SCRIPT_ORIGIN.size() == 27);

// The checks' fixed selectors, compiled once per process.
struct CheckSelectors {
  Selector canonical, meta_charset, meta_content_type, with_id, runtime_script, boilerplate, img, non_json_ld_script;
};

// The function-local static is built on the first call, and the language runs its initialiser only
// once, even when threads call at the same time.
const CheckSelectors& check_selectors() {
  static const CheckSelectors s = [] {
    auto c = [](std::string_view text) { return Selector::compile(text).value(); };
    return CheckSelectors{
        c("link[rel='canonical']"),
        c("meta[charset]"),
        c("meta[http-equiv='content-type']"),
        c("[id]"),
        c("script[src='" + std::string(AMP_RUNTIME_URL) + "']"),
        c("style[amp-boilerplate]"),
        c("img"),
        c("script:not([type='application/ld+json'])"),
    };
  }();
  return s;
}

// Example: "  <!DOCTYPE html>" loses its two leading spaces, leaving "<!DOCTYPE html>", which
// matches once lower-cased.
bool has_html5_doctype(std::string_view html) {
  const std::string_view trimmed = trim(html);
  // Only leading white space goes: keep everything after the trimmed start.
  std::string_view rest = html.substr(static_cast<std::size_t>(trimmed.data() - html.data()));
  // A page that is all white space has nothing to search, whatever pointer the empty trim result
  // holds.
  if (trimmed.empty()) rest = {};
  // The first 32 bytes, or the whole rest when byte 32 is inside a character.
  if (rest.size() > 32 && (static_cast<unsigned char>(rest[32]) & 0xC0) != 0x80) rest = rest.substr(0, 32);
  return ascii_lower(rest).find("<!doctype html") != std::string::npos;
}

// Case-insensitive (ASCII) search of a lower-case needle.
bool icontains(std::string_view hay, std::string_view lower_needle) {
  if (lower_needle.size() > hay.size()) return false;
  for (std::size_t i = 0; i + lower_needle.size() <= hay.size(); ++i)
    if (ascii_iequals(hay.substr(i, lower_needle.size()), lower_needle)) return true;
  return false;
}

}  // namespace

// The text is cut at each '>', and the first piece containing "<html" decides the answer. With
// "<!doctype html><html amp>" the first piece "<!doctype html" has no "<html", and the second
// piece "<html amp" matches " amp". If no piece contains "<html", the answer is false.
bool is_amp_document(std::string_view html) {
  std::size_t start = 0;
  // After the last piece, start becomes size + 1, which ends the loop.
  while (start <= html.size()) {
    std::size_t end = html.find('>', start);
    if (end == std::string_view::npos) end = html.size();
    const std::string_view piece = html.substr(start, end - start);
    // The high-voltage sign is matched as its UTF-8 bytes, with no change of case.
    if (icontains(piece, "<html")) return icontains(piece, " amp") || piece.find("\u26A1") != std::string_view::npos;
    start = end + 1;
  }
  return false;
}

void validate_html_and_amp(std::string_view html, const HtmlDocument& doc, std::vector<std::string>& html_issues,
                           std::vector<std::string>& amp_issues) {
  const CheckSelectors& s = check_selectors();
  if (!has_html5_doctype(html)) html_issues.emplace_back("Missing HTML5 doctype");

  // A title inside SVG or MathML is not a title of the document.
  const std::size_t titles = page_title_count(doc);
  if (titles == 0) html_issues.emplace_back("Missing title element");
  if (titles > 1) html_issues.push_back("Multiple title elements (" + std::to_string(titles) + ")");

  const std::size_t canonicals = s.canonical.count(doc);
  if (canonicals > 1) html_issues.push_back("Multiple canonical links (" + std::to_string(canonicals) + ")");

  // Either form of encoding declaration is enough.
  if (s.meta_charset.select_first(doc) == NO_NODE && s.meta_content_type.select_first(doc) == NO_NODE)
    html_issues.emplace_back("Missing character encoding declaration");

  // Each repeated id is listed once, in the order of its second appearance. Example: ids a, b, a,
  // a, b give "Duplicate element IDs: a, b". Empty ids are skipped.
  std::unordered_set<std::string_view> seen, reported;
  std::vector<std::string_view> duplicates;
  for (NodeId id : s.with_id.select_all(doc)) {
    const std::string_view value = doc.attribute(id, "id").value_or("");
    if (value.empty()) continue;
    if (!seen.insert(value).second && reported.insert(value).second) duplicates.push_back(value);
  }
  if (!duplicates.empty()) {
    std::string text = "Duplicate element IDs: ";
    for (std::size_t i = 0; i < duplicates.size(); ++i) {
      if (i > 0) text += ", ";
      text += duplicates[i];
    }
    html_issues.push_back(std::move(text));
  }

  if (!is_amp_document(html)) return;
  // The canonical count from the HTML checks is reused here.
  if (canonicals == 0) amp_issues.emplace_back("AMP document is missing a canonical link");
  if (s.runtime_script.select_first(doc) == NO_NODE) amp_issues.emplace_back("AMP runtime script is missing");
  if (s.boilerplate.select_first(doc) == NO_NODE) amp_issues.emplace_back("AMP boilerplate style is missing");
  const std::size_t images = s.img.count(doc);
  if (images > 0) amp_issues.push_back(std::to_string(images) + " img elements should use amp-img");
  std::size_t custom = 0;
  // Every script that is not JSON-LD counts as custom unless its src starts with the AMP origin.
  // An inline script, which has no src, also counts.
  for (NodeId id : s.non_json_ld_script.select_all(doc)) {
    auto src = doc.attribute(id, "src");
    if (!src || !src->starts_with(AMP_SCRIPT_ORIGIN)) ++custom;
  }
  if (custom > 0) amp_issues.push_back(std::to_string(custom) + " custom scripts are not allowed in AMP");
}

}  // namespace pellark
