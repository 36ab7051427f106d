// CSS selectors over HtmlDocument: Selectors Level 3 (type, universal, id,
// class, attribute selectors with the i/s flags, structural pseudo-classes,
// combinators) plus :not()/:is()/:where() taking selector lists and
// :nth-child(An+B of S). Parsing is strict: anything outside this dialect is
// refused with an error instead of being half-understood.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/html_document.hpp"
#include "lib/result.hpp"

namespace pellark {

namespace selector_detail {
struct SelectorList;
}

// A compiled selector group ("a, b > c"). Cheap to copy (shared, immutable).
class Selector {
 public:
  // Compiles a selector group; the error text says what is wrong and where.
  static Result<Selector> compile(std::string_view text);

  bool matches(const HtmlDocument& doc, NodeId element) const;
  // Every matching element once, in document order.
  std::vector<NodeId> select_all(const HtmlDocument& doc) const;
  // The first matching element in document order, or NO_NODE.
  NodeId select_first(const HtmlDocument& doc) const;
  std::size_t count(const HtmlDocument& doc) const;

 private:
  // Calls visit(id) for every element that may match, in document order,
  // until it returns true.
  template <typename F>
  void visit_candidates(const HtmlDocument& doc, F&& visit) const;

  std::shared_ptr<const selector_detail::SelectorList> list_;
  // When every selector of the group names an element type in its last
  // compound, those names: only such elements need testing.
  std::vector<std::string> candidate_names_;
  // Every selector of the group tests an attribute (or id or class) of the
  // element itself: elements without attributes need no test.
  bool needs_attribute_ = false;
};

// Number of elements matching `selector`; 0 when it does not parse.
std::size_t count_matches(const HtmlDocument& doc, std::string_view selector);

}  // namespace pellark
