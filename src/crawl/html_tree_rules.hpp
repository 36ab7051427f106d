// Steps of the HTML parser library's tree builder, done here as the HTML
// Standard gives them: the adoption agency algorithm (run for the end tag
// of a formatting element), reconstructing the active formatting elements
// (the formatting elements left open that are made anew before a text or an
// element is inserted) and the "has an element in scope" walks over the
// stack of open elements. The library calls them through its exported
// names, so the definitions in html_tree_rules.cpp, under the same names,
// take the place of its own in this program. Its adoption agency leaves
// open an element that the Standard closes (a fifth formatting element
// between the end tag's element and the block), which gives editor-made
// articles another document order.
//
// Two of these steps are what a page can make costly, and a parse may set
// a budget for each (see parse_html); no ordinary page comes near either:
// - reconstruction: each formatting element left open and closed by another
//   element's end tag is made anew at every later text or tag, and a page
//   listing thousands of distinct ones builds a tree that grows with the
//   square of their number. Once the page has made its budget of elements
//   anew, nothing more is reopened and the formatting elements waiting are
//   taken off the list;
// - walks over the stack of open elements (an end tag looks for its element
//   down the stack): a stack kept thousands deep and end tags that walk all
//   of it cost the product. Once the page has walked its budget of steps, a
//   walk looks WALK_DEPTH_PAST_BUDGET elements deep at most, and an element
//   below that counts as not found.
//
// Thread-safety: the budget is per thread, set by the parse running on that
// thread; the library's tree is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct myhtml_tree;

namespace pellark {

struct TreeBuildBudget {
  std::size_t made_anew_allowed = 0;  // formatting elements that may be made anew
  std::size_t made_anew = 0;
  std::size_t not_reopened = 0;        // formatting elements given up once that was spent
  std::size_t walk_steps_allowed = 0;  // elements of the stack that walks may visit
  std::size_t walk_steps = 0;
  std::size_t walks_cut_short = 0;  // walks that stopped at WALK_DEPTH_PAST_BUDGET
  std::size_t elements_made = 0;    // made anew or by the adoption agency, for the tree's size
};

inline constexpr std::size_t WALK_DEPTH_PAST_BUDGET = 64;

// The budget of the parse running on this thread (nullptr: none), until
// set again.
void set_tree_build_budget(TreeBuildBudget* budget);

// How many formatting elements the tree builder reopens before it next
// inserts a text or an element: those listed after the last marker or the
// last one still open.
std::size_t formatting_awaiting_reopening(myhtml_tree* tree);

// For an end tag that the body's rules read as "any other end tag" (no rule
// of its own): whether the tree builder ignores it, because a special
// element comes before any open element of its name (an HTML element with
// the library's tag id `tag`) down the stack. The walk counts towards the
// budget and stops as the scope walks do once it is spent.
bool any_other_end_tag_is_ignored(myhtml_tree* tree, std::uint32_t tag);

}  // namespace pellark
