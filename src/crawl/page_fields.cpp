#include "crawl/page_fields.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "crawl/html_document.hpp"
#include "crawl/html_tree_rules.hpp"
#include "crawl/html_validation.hpp"
#include "crawl/language_tool.hpp"
#include "crawl/page_extraction.hpp"
#include "crawl/rich_results.hpp"
#include "lib/text.hpp"

namespace pellark {

std::vector<std::string> parse_limit_texts(const HtmlParseLimits& limits) {
  std::vector<std::string> texts;
  const std::string deeper = "Nested deeper than " + std::to_string(MAX_HTML_OPEN_ELEMENTS) + " elements: ";
  if (limits.flattened > 0)
    texts.push_back(deeper + count_text(limits.flattened, "element past that depth read unnested",
                                        "elements past that depth read unnested"));
  if (limits.links_dropped > 0)
    texts.push_back(
        deeper + count_text(limits.links_dropped, "link past that depth not read", "links past that depth not read"));
  if (limits.formatting_not_reopened > 0)
    texts.push_back(count_text(limits.formatting_not_reopened, "formatting element left open was not reopened",
                               "formatting elements left open were not reopened"));
  if (limits.walks_cut_short > 0)
    texts.push_back("Too costly to read in full: " +
                    count_text(limits.walks_cut_short, "search for an open element", "searches for an open element") +
                    " looked among the innermost " + std::to_string(WALK_DEPTH_PAST_BUDGET) + " only");
  return texts;
}
namespace {

// The fixed selectors of the page checks, compiled once per process.
struct PageSelectors {
  Selector description, h1, h2, canonical, robots, viewport, html_lang;
  Selector hreflang, structured_data, missing_alt, links, images;

  static Selector make(std::string_view text) { return *Selector::compile(text); }

  PageSelectors()
      : description(make("meta[name='description']")),
        h1(make("h1")),
        h2(make("h2")),
        canonical(make("link[rel='canonical']")),
        robots(make("meta[name='robots']")),
        viewport(make("meta[name='viewport']")),
        html_lang(make("html[lang]")),
        hreflang(make("link[rel='alternate'][hreflang]")),
        structured_data(make("script[type='application/ld+json'], [itemscope], [typeof]")),
        missing_alt(make("img:not([alt])")),
        links(make("a[href]")),
        images(make("img[src], source[src]")) {}
};

const PageSelectors& selectors() {
  static const PageSelectors instance;
  return instance;
}

bool is_web_scheme(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

std::string attribute_or_empty(const HtmlDocument& doc, NodeId id, std::string_view name) {
  auto value = doc.attribute(id, name);
  return value ? std::string(*value) : std::string();
}

void check_hreflang(const HtmlDocument& doc, const Url& url, TechnicalAudit& audit) {
  bool has_x_default = false;
  bool self_reference = false;
  const std::string own_key = url_key(url);
  for (NodeId id : selectors().hreflang.select_all(doc)) {
    const std::string code = attribute_or_empty(doc, id, "hreflang");
    const std::string href = attribute_or_empty(doc, id, "href");
    if (ascii_iequals(code, "x-default")) has_x_default = true;
    if (auto target = Url::try_resolve(href, url); target && url_key(*target) == own_key) self_reference = true;
    if (code == "x-default") continue;
    if (code.size() < 2 || code.find('_') != std::string::npos) {
      audit.hreflangIssues.push_back("Invalid hreflang code: " + code);
    }
  }
  if (!self_reference) audit.hreflangIssues.emplace_back("Missing self-referencing hreflang");
  if (!has_x_default) audit.hreflangIssues.emplace_back("Missing x-default");
}

void check_page_size(const PageCheckSettings& settings, std::size_t size, TechnicalAudit& audit) {
  if (settings.max_page_bytes && size > *settings.max_page_bytes) {
    audit.crawlLimitIssues.push_back("Page size " + std::to_string(size) + " bytes exceeds configured limit " +
                                     std::to_string(*settings.max_page_bytes) + " bytes");
  }
}

// "Insecure HTTP" concerns every URL; the page-security headers only protect
// an HTML document, so an image or a style sheet is not judged by them.
void check_security_headers(const PageFacts& facts, bool html_document, CrawlRow& row) {
  const Url& url = *facts.url;
  if (url.scheme() == "http") row.securityIssues.emplace_back("Insecure HTTP");
  if (!html_document) return;
  if (url.scheme() == "https" && !facts.hsts) row.securityIssues.emplace_back("Missing HSTS");
  if (!facts.csp) row.securityIssues.emplace_back("Missing CSP");
}

std::string indexability_of(std::string_view robots, const PageFacts& facts) {
  if (robots.find("noindex") != std::string_view::npos || facts.x_robots_tag.find("noindex") != std::string::npos)
    return "Non-indexable: noindex";
  return facts.status < 300 ? "Indexable" : "Non-indexable: response";
}

bool attribute_has_text(const HtmlDocument& doc, NodeId id, std::string_view name) {
  auto value = doc.attribute(id, name);
  return value && !is_blank(*value);
}

// The elements of the page by id, the first of each id, as aria-labelledby
// refers to them; built only when a link needs it.
class ElementsById {
 public:
  explicit ElementsById(const HtmlDocument& doc) : doc_(doc) {}

  NodeId find(std::string_view id) {
    if (!built_) build();
    auto it = ids_.find(id);
    return it == ids_.end() ? NO_NODE : it->second;
  }

 private:
  void build() {
    built_ = true;
    for (NodeId i = 0; i < doc_.size(); ++i) {
      if (doc_.node(i).kind != NodeKind::Element) continue;
      if (auto id = doc_.attribute(i, "id"); id && !id->empty()) ids_.emplace(*id, i);
    }
  }
  const HtmlDocument& doc_;
  bool built_ = false;
  std::unordered_map<std::string_view, NodeId> ids_;
};

bool has_text(const HtmlDocument& doc, NodeId id) {
  bool found = false;
  doc.for_each_descendant_text(id, [&](std::string_view piece) { found = found || !is_blank(piece); });
  return found;
}

// A link has an accessible name when it holds text or an image with alt
// text, or carries an aria-label (even an empty one), an aria-labelledby
// that names an element with text, or a title.
bool has_accessible_name(const HtmlDocument& doc, NodeId link, ElementsById& by_id) {
  if (doc.attribute(link, "aria-label")) return true;
  if (has_text(doc, link) || attribute_has_text(doc, link, "title")) return true;
  const NodeId end = doc.node(link).subtree_end;
  for (NodeId i = link + 1; i < end; ++i) {
    const HtmlNode& node = doc.node(i);
    if (node.kind == NodeKind::Element && node.html_namespace && node.name == "img" &&
        attribute_has_text(doc, i, "alt")) {
      return true;
    }
  }
  auto labelled_by = doc.attribute(link, "aria-labelledby");
  if (!labelled_by) return false;
  // A list of ids separated by ASCII white space.
  constexpr std::string_view SPACES = " \t\n\f\r";
  std::string_view ids = *labelled_by;
  for (std::size_t at = ids.find_first_not_of(SPACES); at != std::string_view::npos;
       at = ids.find_first_not_of(SPACES, at)) {
    const std::size_t end = std::min(ids.find_first_of(SPACES, at), ids.size());
    const NodeId label = by_id.find(ids.substr(at, end - at));
    if (label != NO_NODE && has_text(doc, label)) return true;
    at = end;
  }
  return false;
}

std::size_t unnamed_link_count(const HtmlDocument& doc, const std::vector<NodeId>& links) {
  ElementsById by_id(doc);
  std::size_t count = 0;
  for (NodeId id : links) {
    if (!has_accessible_name(doc, id, by_id)) ++count;
  }
  return count;
}

}  // namespace

void extract_page_fields(const PageCheckSettings& settings, const PageFacts& facts, std::string_view html,
                         CrawlRow& row, std::vector<QueueOffer>& offers) {
  const PageSelectors& sel = selectors();
  const Url& url = *facts.url;
  TechnicalAudit& audit = row.audit;
  const HtmlDocument doc = parse_html(html);

  // Titles and headings.
  row.title = page_title(doc);
  row.description = attr(doc, sel.description, "content");
  row.h1 = text(doc, sel.h1);
  row.h2 = text(doc, sel.h2);

  // Canonical: resolved when possible; no link resolves the empty reference,
  // which is the page itself without its fragment.
  const std::string canonical = attr(doc, sel.canonical, "href");
  if (auto resolved = Url::try_resolve(canonical, url)) {
    row.canonical = resolved->href();
  } else {
    row.canonical = canonical;
  }

  row.robots = unicode_lower(attr(doc, sel.robots, "content"));

  // Content text, its size and its fingerprints.
  ContentSummary content =
      page_content_summary(doc, settings.content_area ? &*settings.content_area : nullptr, settings.exclusions);
  row.wordCount = content.word_count;
  row.contentHash = std::move(content.hash);
  row.contentFingerprint = std::move(content.fingerprint);

  row.language = attr(doc, sel.html_lang, "lang");

  row.hreflangCount = sel.hreflang.count(doc);
  row.structuredDataCount = sel.structured_data.count(doc);
  row.missingAltCount = sel.missing_alt.count(doc);

  // The markup, accessibility and mobile checks judge a page; an error
  // response's body is the server's stock page, not the site's.
  const bool judged_page = facts.status < 300;
  if (judged_page) validate_html_and_amp(html, doc, audit);

  check_page_size(settings, html.size(), audit);

  // Accessibility, after whatever the renderer reported.
  const std::vector<NodeId> links = sel.links.select_all(doc);
  if (!judged_page) {
    audit.accessibilityIssues.clear();
  } else {
    if (row.language.empty()) audit.accessibilityIssues.emplace_back("Missing html lang attribute");
    if (attr(doc, sel.viewport, "content").empty()) {
      audit.accessibilityIssues.emplace_back("Missing viewport meta tag");
    }
    if (row.missingAltCount > 0) {
      audit.accessibilityIssues.push_back(std::to_string(row.missingAltCount) + " images missing alt text");
    }
    if (std::size_t unnamed = unnamed_link_count(doc, links); unnamed > 0) {
      audit.accessibilityIssues.push_back(std::to_string(unnamed) + " links have no accessible name");
    }
  }

  validate_json_ld_blocks(doc, audit.structuredDataIssues);

  if (row.hreflangCount > 0) check_hreflang(doc, url, audit);

  check_security_headers(facts, true, row);

  // Links, up to the per-page limit; same-host ones are followed unless the
  // page says nofollow.
  const bool follow = row.robots.find("nofollow") == std::string::npos;
  const std::uint64_t next_depth = facts.depth == UINT64_MAX ? facts.depth : facts.depth + 1;
  // The row's link texts are taken after the loop, together (from the
  // crawl's interner when there is one): made one by one between the
  // offers' URLs they would share memory pages with what the queue frees
  // soon after, and keep those pages half used.
  // Followed links go straight into the offers: on a page thread no freed
  // block is ever large enough for a second array of a huge page's links,
  // which would take fresh memory beside the offers.
  std::vector<Url> internal, external;
  const std::size_t first_offer = offers.size();
  const std::vector<NodeId> images = sel.images.select_all(doc);
  offers.reserve(first_offer + (follow ? std::min<std::size_t>(links.size(), settings.max_links_per_page) : 0) +
                 images.size());
  std::uint64_t position = 0;
  for (NodeId id : links) {
    if (++position > settings.max_links_per_page) break;
    auto resolved = Url::try_resolve(attribute_or_empty(doc, id, "href"), url);
    if (!resolved) continue;
    auto normalized = normalize_crawl_url(std::move(*resolved), settings.url_rules);
    if (!normalized || !is_web_scheme(*normalized)) continue;
    if (normalized->hostname() != settings.crawl_host) {
      external.push_back(std::move(*normalized));
    } else if (follow) {
      offers.push_back({std::move(*normalized), next_depth, 0, true});
    } else {
      internal.push_back(std::move(*normalized));
    }
  }
  const std::size_t internal_count = follow ? offers.size() - first_offer : internal.size();
  TextInterner* interner = settings.link_texts.get();
  auto link_text = [interner](const Url& link) {
    return interner ? interner->intern(link.href()) : SharedText(link.href());
  };
  row.outgoingUrls.reserve(row.outgoingUrls.size() + internal_count);
  if (follow) {
    for (std::size_t i = first_offer; i < offers.size(); ++i) row.outgoingUrls.push_back(link_text(offers[i].url));
  } else {
    for (const Url& link : internal) row.outgoingUrls.push_back(link_text(link));
  }
  row.internalLinks += internal_count;
  row.externalOutgoingUrls.reserve(row.externalOutgoingUrls.size() + external.size());
  for (const Url& link : external) row.externalOutgoingUrls.push_back(link_text(link));
  row.externalLinks += external.size();
  for (std::string& text : parse_limit_texts(doc.limits())) audit.crawlLimitIssues.push_back(std::move(text));
  if (links.size() > settings.max_links_per_page) {
    audit.crawlLimitIssues.push_back("Processed first " + std::to_string(settings.max_links_per_page) + " of " +
                                     std::to_string(links.size()) + " links");
  }

  // Images and media sources: offered, never counted.
  for (NodeId id : images) {
    auto resolved = Url::try_resolve(attribute_or_empty(doc, id, "src"), url);
    if (!resolved || !is_web_scheme(*resolved) || resolved->hostname() != settings.crawl_host) continue;
    offers.push_back({std::move(*resolved), next_depth, 0, true});
  }

  row.indexability = indexability_of(row.robots, facts);

  if (settings.language_tool) {
    const GrammarCheckSettings& grammar = *settings.language_tool;
    const std::string_view sample = truncate_chars(content.text, grammar.max_chars);
    if (!is_blank(sample)) {
      auto checked = check_language_tool(grammar.endpoint, grammar.language, std::string(sample));
      if (checked.ok()) {
        audit.grammarIssues = std::move(checked.value());
      } else {
        audit.grammarError = checked.error();
      }
    }
  }
}

bool parses_as_html(std::string_view content_type) {
  return is_blank(content_type) || ascii_lower(content_type).find("html") != std::string::npos;
}

void check_unparsed_response(const PageCheckSettings& settings, const PageFacts& facts, std::size_t size_bytes,
                             CrawlRow& row) {
  check_page_size(settings, size_bytes, row.audit);
  check_security_headers(facts, false, row);
  row.indexability = indexability_of({}, facts);
}

}  // namespace pellark
