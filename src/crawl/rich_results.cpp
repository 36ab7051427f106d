/*
 * Checks JSON-LD structured data from a page's ld+json script blocks against a table of per-type
 * rules, and appends readable issue strings instead of failing. validate_json_ld_blocks parses
 * each block and gives the value, with a fresh Budget, to validate_node. validate_node walks
 * arrays and @graph, collects the node's @type names and calls check_type once per name.
 * check_type applies the rule table and the URL and date format checks, then recurses back into
 * validate_node for a fixed set of nested properties. Issues build up in the caller's vector in
 * visit order, and the Budget is shared by every node of one block.
 */
#include "crawl/rich_results.hpp"

#include <unicode/uchar.h>

#include <array>
#include <span>

#include "crawl/selectors.hpp"
#include "lib/text.hpp"
#include "lib/url.hpp"

namespace pellark {

namespace {

// Thin wrappers so the checks below read alike; member yields null for an absent key, which
// present and every caller test before using the result.
const JsonValue* member(const JsonValue& v, std::string_view key) { return v.find(key); }
const std::string* as_text(const JsonValue& v) { return v.to_string(); }

// Text that Url::try_parse rejects counts as not absolute; otherwise only the schemes "http" and
// "https" pass, so any other scheme is reported too.
bool is_absolute_http_url(std::string_view text) {
  const auto url = Url::try_parse(text);
  return url && (url->scheme() == "http" || url->scheme() == "https");
}

// --- rules -------------------------------------------------------------------

enum class Further { kNone, kAnyOf, kImageObject, kHowToSteps, kQaQuestions, kFaqQuestions, kListItems };

// One row of the rule table: every name in required must be present; any_of is read only when
// further is kAnyOf, and the other further values choose an extra check written out in check_type.
struct TypeRules {
  std::string_view type;
  std::initializer_list<std::string_view> required;
  std::initializer_list<std::string_view> any_of;
  Further further;
};

// Linear lookup by exact, case-sensitive type name; an unknown name such as "article" returns
// nullptr, so check_type skips the rule checks but still runs the URL, date and nested checks.
const TypeRules* rules_for(std::string_view type) {
  static const std::array<TypeRules, 29> RULES = {{
      {"Article", {"headline", "image", "datePublished", "author"}, {}, Further::kNone},
      {"NewsArticle", {"headline", "image", "datePublished", "author"}, {}, Further::kNone},
      {"BlogPosting", {"headline", "image", "datePublished", "author"}, {}, Further::kNone},
      {"Product", {"name"}, {"review", "aggregateRating", "offers"}, Further::kAnyOf},
      {"Offer", {"price", "priceCurrency"}, {}, Further::kNone},
      {"AggregateOffer", {"lowPrice", "priceCurrency"}, {}, Further::kNone},
      {"AggregateRating", {"ratingValue"}, {"ratingCount", "reviewCount"}, Further::kAnyOf},
      {"EmployerAggregateRating", {"itemReviewed", "ratingValue", "ratingCount"}, {}, Further::kNone},
      {"Review", {"itemReviewed", "reviewRating", "author"}, {}, Further::kNone},
      {"FAQPage", {"mainEntity"}, {}, Further::kFaqQuestions},
      {"QAPage", {"mainEntity"}, {}, Further::kQaQuestions},
      {"ProfilePage", {"mainEntity"}, {}, Further::kNone},
      {"HowTo", {"name", "step"}, {}, Further::kHowToSteps},
      {"Recipe", {"name", "image", "recipeIngredient"}, {}, Further::kNone},
      {"Event", {"name", "startDate", "location"}, {}, Further::kNone},
      {"Movie", {"name", "image"}, {}, Further::kNone},
      {"Course", {"name", "description"}, {}, Further::kNone},
      {"Dataset", {"name", "description"}, {}, Further::kNone},
      {"WebSite", {"name", "url"}, {}, Further::kNone},
      {"Organization", {"name", "url"}, {}, Further::kNone},
      {"LocalBusiness", {"name", "address"}, {}, Further::kNone},
      {"JobPosting", {"title", "description", "datePosted", "hiringOrganization", "jobLocation"}, {}, Further::kNone},
      {"ItemList", {"itemListElement"}, {}, Further::kListItems},
      {"BreadcrumbList", {"itemListElement"}, {}, Further::kListItems},
      {"VideoObject", {"name", "description", "thumbnailUrl", "uploadDate"}, {}, Further::kNone},
      {"ImageObject", {}, {"contentUrl", "url"}, Further::kImageObject},
      {"SocialMediaPosting", {"headline", "datePublished", "author"}, {"text", "image", "video"}, Further::kAnyOf},
      {"DiscussionForumPosting", {"headline", "datePublished", "author"}, {"text", "image", "video"}, Further::kAnyOf},
      {"SoftwareApplication", {"name", "offers"}, {"aggregateRating", "review"}, Further::kAnyOf},
  }};
  for (const TypeRules& r : RULES)
    if (r.type == type) return &r;
  return nullptr;
}

// A string @context must equal one of these exactly, so a trailing slash gets the "should be"
// issue; a non-string @context, such as an object or array, is reported as missing.
constexpr std::string_view CONTEXT_HTTP = "http://schema.org";
constexpr std::string_view CONTEXT_HTTPS = "https://schema.org";

// Present: the key exists and holds neither null, nor an empty array, nor a
// text that is empty after trimming.
bool present(const JsonValue& node, std::string_view key) {
  const JsonValue* v = member(node, key);
  if (v == nullptr || v->is_null()) return false;
  if (v->is_array()) return !v->array_items().empty();
  if (const std::string* s = as_text(*v)) return !is_blank(*s);
  // Numbers, booleans and objects count as present whatever they hold, including 0, false and {}.
  return true;
}

// An object counts as a list of one, an array as its elements, anything
// else as nothing.
std::span<const JsonValue> as_list(const JsonValue* v) {
  if (v == nullptr) return {};
  // The one-element span lets the nested-node loops treat "author": {...} and "author": [{...},
  // {...}] alike; a plain string value yields nothing and is not descended into.
  if (v->is_object()) return {v, 1};
  if (v->is_array()) return v->array_items();
  return {};
}

// Uses ICU's general category, so any Unicode decimal digit passes, not only 0-9.
bool is_decimal_digit(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER; }

// ^\d{4}-\d{2}-\d{2}(?:T.*)?$ with Unicode decimal digits and "." not
// matching a line feed.
bool is_iso_date(std::string_view text) {
  std::size_t pos = 0;
  const int digits[] = {4, 2, 2};
  for (int group = 0; group < 3; ++group) {
    if (group > 0) {
      if (pos >= text.size() || text[pos] != '-') return false;
      ++pos;
    }
    // Digits are read by code point, so a multi-byte digit advances pos by its whole UTF-8 length;
    // only the shape is checked, so "1234-56-78" passes although no month or day range is tested.
    for (int i = 0; i < digits[group]; ++i)
      if (pos >= text.size() || !is_decimal_digit(next_code_point(text, pos))) return false;
  }
  if (pos == text.size()) return true;
  // After the three groups only the end of the text or a "T" may follow, with no line feed after
  // it: "1234-56-78T" passes, "1234-56-78 10:00" fails at the blank.
  return text[pos] == 'T' && text.find('\n', pos) == std::string_view::npos;
}

struct Budget {
  // Nodes a single block may visit. Nodes with several types are checked
  // once per type, nested nodes included, so hostile nesting could
  // otherwise take exponential time.
  std::size_t nodes_left = 50000;
};

// Declared ahead because check_type recurses into nested typed nodes through it.
void validate_node(const JsonValue& value, std::vector<std::string>& issues, bool top_level, Budget& budget);

// Applies one type's checks to node; a node with several @type names comes through once per name,
// so its URL, date and nested checks repeat for each.
void check_type(const JsonValue& node, std::string_view type, std::vector<std::string>& issues, Budget& budget) {
  const std::string t(type);
  if (const TypeRules* rules = rules_for(type)) {
    require_schema_properties(node, t, rules->required, issues);
    switch (rules->further) {
      case Further::kNone:
        break;
      case Further::kAnyOf:
        require_any_schema_property(node, t, rules->any_of, issues);
        break;
      case Further::kImageObject:
        // kImageObject uses its own literal lists rather than the row's any_of, and adds a second
        // group, so an image needs both a URL and one of the credit or licence properties.
        require_any_schema_property(node, t, {"contentUrl", "url"}, issues);
        require_any_schema_property(node, t, {"creator", "creditText", "copyrightNotice", "license"}, issues);
        break;
      case Further::kHowToSteps: {
        std::size_t i = 0;
        // Steps are numbered from 1 in list order for the label, giving messages such as "HowTo
        // step 2 requires at least one of: text, name"; a single step object counts as step 1.
        for (const JsonValue& step : as_list(member(node, "step")))
          require_any_schema_property(step, "HowTo step " + std::to_string(++i), {"text", "name"}, issues);
        break;
      }
      case Further::kQaQuestions:
        for (const JsonValue& question : as_list(member(node, "mainEntity"))) {
          // Questions here share one unnumbered label, unlike the FAQ and list checks, which
          // number theirs.
          require_schema_properties(question, "QAPage Question", {"name"}, issues);
          require_any_schema_property(question, "QAPage Question", {"acceptedAnswer", "suggestedAnswer"}, issues);
        }
        break;
      case Further::kFaqQuestions: {
        std::size_t i = 0;
        for (const JsonValue& question : as_list(member(node, "mainEntity"))) {
          const std::string n = std::to_string(++i);
          // The FAQ check builds its own messages instead of calling the shared helpers.
          if (!present(question, "name")) issues.push_back("FAQ question " + n + " missing name");
          const JsonValue* answer = member(question, "acceptedAnswer");
          // Only the existence of the text key is tested here, not whether it holds a non-blank
          // value as present would demand.
          if (answer == nullptr || member(*answer, "text") == nullptr)
            issues.push_back("FAQ question " + n + " missing acceptedAnswer.text");
        }
        break;
      }
      case Further::kListItems: {
        std::size_t i = 0;
        for (const JsonValue& item : as_list(member(node, "itemListElement"))) {
          // Labels read like "BreadcrumbList item 3", using the type being checked.
          const std::string label = t + " item " + std::to_string(++i);
          require_schema_properties(item, label, {"position"}, issues);
          require_any_schema_property(item, label, {"item", "url"}, issues);
        }
        break;
      }
    }
  }
  // The URL and date checks run for every type, known or not, and only on string values; a
  // non-string url, such as an object, is not checked.
  for (std::string_view key : {"url", "contentUrl", "thumbnailUrl"}) {
    const JsonValue* v = member(node, key);
    const std::string* s = v != nullptr ? as_text(*v) : nullptr;
    if (s != nullptr && !is_absolute_http_url(*s))
      issues.push_back(t + "." + std::string(key) + " must be an absolute HTTP(S) URL");
  }
  for (std::string_view key : {"datePublished", "dateModified", "uploadDate", "startDate", "datePosted"}) {
    const JsonValue* v = member(node, key);
    const std::string* s = v != nullptr ? as_text(*v) : nullptr;
    if (s != nullptr && !is_iso_date(*s)) issues.push_back(t + "." + std::string(key) + " must use ISO 8601 format");
  }
  // Only these properties are descended into, and only elements that carry an @type key; nested
  // nodes skip the @context check and draw on the same budget as their block.
  for (std::string_view key : {"offers", "review", "aggregateRating", "author", "mainEntity"}) {
    for (const JsonValue& nested : as_list(member(node, key)))
      if (member(nested, "@type") != nullptr) validate_node(nested, issues, false, budget);
  }
}

void validate_node(const JsonValue& value, std::vector<std::string>& issues, bool top_level, Budget& budget) {
  // Once the budget is spent the remaining nodes are skipped with no issue, so a very large block
  // yields partial results.
  if (budget.nodes_left == 0) return;
  --budget.nodes_left;
  if (value.is_array()) {
    const auto& items = value.array_items();
    // Any empty array reached here reports this message, including one nested in another array.
    if (items.empty()) issues.emplace_back("JSON-LD top-level array is empty");
    // top_level passes through unchanged, so each element of a script's top-level array gets its
    // own @context check.
    for (const JsonValue& item : items) validate_node(item, issues, top_level, budget);
    return;
  }
  if (top_level) {
    const JsonValue* context = member(value, "@context");
    const std::string* text = context != nullptr ? as_text(*context) : nullptr;
    if (text == nullptr)
      issues.emplace_back("JSON-LD missing @context");
    else if (*text != CONTEXT_HTTP && *text != CONTEXT_HTTPS)
      issues.push_back("JSON-LD @context should be " + std::string(CONTEXT_HTTPS));
  }
  // A @graph array takes the place of the node's own @type: the container's @type is never
  // checked, and each graph element skips the @context check; a @graph that is not an array falls
  // through to the @type handling.
  if (const JsonValue* graph = member(value, "@graph"); graph != nullptr && graph->is_array()) {
    for (const JsonValue& node : graph->array_items()) validate_node(node, issues, false, budget);
    return;
  }
  // The views point into value, which outlives every use below.
  std::vector<std::string_view> types;
  if (const JsonValue* type = member(value, "@type")) {
    if (const std::string* s = as_text(*type)) {
      types.push_back(*s);
    } else if (type->is_array()) {
      for (const JsonValue& t : type->array_items())
        if (const std::string* s = as_text(t)) types.push_back(*s);
    }
  }
  // An @type that is neither a string nor an array holding at least one string, such as a number,
  // counts as missing.
  if (types.empty()) {
    issues.emplace_back("JSON-LD missing @type or @graph");
    return;
  }
  for (std::string_view type : types) check_type(value, type, issues, budget);
}

}  // namespace

void require_schema_properties(const JsonValue& node, std::string_view label,
                               std::initializer_list<std::string_view> names, std::vector<std::string>& issues) {
  // Each missing name adds its own issue, in the order given.
  for (std::string_view name : names)
    if (!present(node, name)) issues.push_back(std::string(label) + " missing required property: " + std::string(name));
}

void require_any_schema_property(const JsonValue& node, std::string_view label,
                                 std::initializer_list<std::string_view> names, std::vector<std::string>& issues) {
  // joined lists every name only when none is present, because the first present name returns
  // early; an empty names list always reports, with an empty list of names.
  std::string joined;
  for (std::string_view name : names) {
    if (present(node, name)) return;
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  issues.push_back(std::string(label) + " requires at least one of: " + joined);
}

void validate_rich_result_node_inner(const JsonValue& value, std::vector<std::string>& issues, bool top_level) {
  // A fresh budget per call, so each script block gets its own 50000-node allowance.
  Budget budget;
  validate_node(value, issues, top_level, budget);
}

void validate_json_ld_blocks(const HtmlDocument& doc, std::vector<std::string>& issues) {
  // Compiled once and kept; "type" is among the attributes compared without ASCII case, so on an
  // HTML-namespace script a value spelt in upper case also matches.
  static const Selector json_ld = Selector::compile("script[type='application/ld+json']").value();
  for (NodeId id : json_ld.select_all(doc)) {
    auto parsed = parse_json(doc.descendant_text(id, ""));
    // A block that fails to parse adds one issue and is not validated; later blocks are still
    // checked.
    if (!parsed.ok()) {
      issues.emplace_back("Invalid JSON-LD syntax");
      continue;
    }
    validate_rich_result_node_inner(*parsed, issues, true);
  }
}

}  // namespace pellark
