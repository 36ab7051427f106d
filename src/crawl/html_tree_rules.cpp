#include "crawl/html_tree_rules.hpp"

#include <myhtml/myhtml.h>
#include <myhtml/tag.h>
#include <myhtml/tree.h>

#include <array>
#include <cstring>

namespace pellark {
namespace {

thread_local TreeBuildBudget* current_budget = nullptr;

// The tag categories (special, scope boundaries) of an element, from the
// library's table: the standard names are looked up once per thread.
constexpr std::size_t TAGS = MyHTML_TAG_LAST_ENTRY;
constexpr std::size_t NAMESPACES = MyHTML_NAMESPACE_LAST_ENTRY;

class Categories {
 public:
  unsigned of(myhtml_tree_t* tree, const myhtml_tree_node_t* node) {
    const myhtml_tag_id_t tag = node->tag_id;
    const auto ns = static_cast<std::size_t>(node->ns);
    if (tag >= TAGS || ns >= NAMESPACES) return tag_cats(tree, tag, ns);
    if (!filled_) fill(tree);
    return table_[tag * NAMESPACES + ns];
  }

 private:
  static unsigned tag_cats(myhtml_tree_t* tree, myhtml_tag_id_t tag, std::size_t ns) {
    const myhtml_tag_context_t* context = myhtml_tag_get_by_id(tree->tags, tag);
    if (context == nullptr || ns >= NAMESPACES) return 0;
    return static_cast<unsigned>(context->cats[ns]);
  }
  void fill(myhtml_tree_t* tree) {
    for (std::size_t tag = 0; tag < TAGS; ++tag)
      for (std::size_t ns = 0; ns < NAMESPACES; ++ns)
        table_[tag * NAMESPACES + ns] =
            static_cast<std::uint16_t>(tag_cats(tree, static_cast<myhtml_tag_id_t>(tag), ns));
    filled_ = true;
  }
  std::array<std::uint16_t, TAGS * NAMESPACES> table_{};
  bool filled_ = false;
};

Categories& categories() {
  thread_local Categories table;
  return table;
}

constexpr std::size_t NOT_FOUND = static_cast<std::size_t>(-1);

// Walks the stack of open elements from the current node down: the index of
// the first element `match` takes, or NOT_FOUND at the first element `stop`
// takes or at the bottom. Each element visited counts towards the budget;
// once it is spent, the walk visits WALK_DEPTH_PAST_BUDGET elements at most.
template <typename Match, typename Stop>
std::size_t walk_open_elements(myhtml_tree_t* tree, Match&& match, Stop&& stop) {
  myhtml_tree_node_t* const* list = tree->open_elements->list;
  const std::size_t length = tree->open_elements->length;
  std::size_t bottom = 0;
  TreeBuildBudget* budget = current_budget;
  if (budget != nullptr && budget->walk_steps >= budget->walk_steps_allowed && length > WALK_DEPTH_PAST_BUDGET)
    bottom = length - WALK_DEPTH_PAST_BUDGET;
  std::size_t i = length;
  std::size_t found = NOT_FOUND;
  bool stopped = false;
  while (i > bottom) {
    --i;
    if (match(list[i])) {
      found = i;
      break;
    }
    if (stop(list[i])) {
      stopped = true;
      break;
    }
  }
  if (budget != nullptr) {
    budget->walk_steps += length - i;
    if (found == NOT_FOUND && !stopped && bottom > 0) ++budget->walks_cut_short;
  }
  return found;
}

bool is_marker(myhtml_tree_t* tree, const myhtml_tree_node_t* node) { return node == tree->myhtml->marker; }

// Where `node` stands in the stack of open elements (searched from the
// current node, where the formatting elements are), or NOT_FOUND.
std::size_t open_index(myhtml_tree_t* tree, const myhtml_tree_node_t* node) {
  return walk_open_elements(
      tree, [node](const myhtml_tree_node_t* n) { return n == node; }, [](const myhtml_tree_node_t*) { return false; });
}

std::size_t formatting_index(myhtml_tree_t* tree, const myhtml_tree_node_t* node) {
  size_t at = 0;
  return myhtml_tree_active_formatting_find(tree, const_cast<myhtml_tree_node_t*>(node), &at) ? at : NOT_FOUND;
}

void remove_open_at(myhtml_tree_t* tree, std::size_t at) {
  myhtml_tree_list_t* open = tree->open_elements;
  std::memmove(&open->list[at], &open->list[at + 1], sizeof(myhtml_tree_node_t*) * (open->length - at - 1));
  open->length = open->length - 1;
}

bool stops_scope(myhtml_tree_t* tree, const myhtml_tree_node_t* node, unsigned category) {
  const unsigned cats = categories().of(tree, node);
  // Select scope: every element but optgroup and option is a boundary.
  if (category == MyHTML_TAG_CATEGORIES_SCOPE_SELECT) return (cats & category) == 0;
  return (cats & category) != 0;
}

// A new element for the token of `node`. The token is shared, not copied:
// the element is made for the same tag and attributes, and the parse never
// frees a node's token before the tree goes (a copy costs a page that
// reopens thousands of elements most of its memory).
myhtml_tree_node_t* element_for_token_of(myhtml_tree_t* tree, const myhtml_tree_node_t* node) {
  myhtml_tree_node_t* made = myhtml_tree_node_create(tree);
  if (current_budget != nullptr) ++current_budget->elements_made;
  made->tag_id = node->tag_id;
  made->ns = MyHTML_NAMESPACE_HTML;
  made->token = node->token;
  return made;
}

bool is_special(myhtml_tree_t* tree, const myhtml_tree_node_t* node) {
  return (categories().of(tree, node) & MyHTML_TAG_CATEGORIES_SPECIAL) != 0;
}

}  // namespace

void set_tree_build_budget(TreeBuildBudget* budget) { current_budget = budget; }

std::size_t formatting_awaiting_reopening(myhtml_tree* tree) {
  myhtml_tree_list_t* formatting = tree->active_formatting;
  std::size_t first = formatting->length;
  while (first > 0) {
    myhtml_tree_node_t* entry = formatting->list[first - 1];
    if (is_marker(tree, entry) || open_index(tree, entry) != NOT_FOUND) break;
    --first;
  }
  return formatting->length - first;
}

bool any_other_end_tag_is_ignored(myhtml_tree* tree, std::uint32_t tag) {
  return walk_open_elements(
             tree, [tag](const myhtml_tree_node_t* n) { return n->tag_id == tag && n->ns == MyHTML_NAMESPACE_HTML; },
             [tree](const myhtml_tree_node_t* n) { return is_special(tree, n); }) == NOT_FOUND;
}

}  // namespace pellark

using pellark::NOT_FOUND;

// The library's own names (see html_tree_rules.hpp): they take the place of
// its definitions.
extern "C" {

myhtml_tree_node_t* myhtml_tree_element_in_scope(myhtml_tree_t* tree, myhtml_tag_id_t tag_idx,
                                                 myhtml_namespace_t mynamespace, enum myhtml_tag_categories category) {
  const std::size_t at = pellark::walk_open_elements(
      tree,
      [&](const myhtml_tree_node_t* n) {
        return n->tag_id == tag_idx && (mynamespace == MyHTML_NAMESPACE_UNDEF || n->ns == mynamespace);
      },
      [&](const myhtml_tree_node_t* n) { return pellark::stops_scope(tree, n, category); });
  return at == NOT_FOUND ? nullptr : tree->open_elements->list[at];
}

bool myhtml_tree_element_in_scope_by_node(myhtml_tree_node_t* node, enum myhtml_tag_categories category) {
  myhtml_tree_t* tree = node->tree;
  return pellark::walk_open_elements(
             tree, [node](const myhtml_tree_node_t* n) { return n == node; },
             [&](const myhtml_tree_node_t* n) { return pellark::stops_scope(tree, n, category); }) != NOT_FOUND;
}

// Reconstructing the active formatting elements, held to the page's budget.
void myhtml_tree_active_formatting_reconstruction(myhtml_tree_t* tree) {
  myhtml_tree_list_t* formatting = tree->active_formatting;
  const std::size_t waiting = pellark::formatting_awaiting_reopening(tree);
  if (waiting == 0) return;
  myhtml_tree_node_t** list = formatting->list;
  const std::size_t first = formatting->length - waiting;
  pellark::TreeBuildBudget* budget = pellark::current_budget;
  if (budget != nullptr && budget->made_anew + waiting > budget->made_anew_allowed) {
    // Spent: the waiting ones are given up, so no later step looks at them,
    // except a link (one at most: a link closes the one open), which is a
    // link of the page wherever it is made anew.
    budget->made_anew = budget->made_anew_allowed;
    std::size_t kept = first;
    for (std::size_t i = first; i < formatting->length; ++i)
      if (list[i]->tag_id == MyHTML_TAG_A) list[kept++] = list[i];
    budget->not_reopened += formatting->length - kept;
    formatting->length = kept;
  } else if (budget != nullptr) {
    budget->made_anew += waiting;
  }
  for (std::size_t i = first; i < formatting->length; ++i) {
    myhtml_tree_node_t* made = pellark::element_for_token_of(tree, list[i]);
    myhtml_tree_node_insert_by_node(tree, made);
    list[i] = made;
  }
}

// The adoption agency algorithm for the end tag of the formatting element
// `subject`. Returns true when the end tag is to be read as "any other end
// tag" instead.
bool myhtml_tree_adoption_agency_algorithm(myhtml_tree_t* tree, myhtml_token_node_t*, myhtml_tag_id_t subject) {
  myhtml_tree_list_t* open = tree->open_elements;
  myhtml_tree_list_t* formatting = tree->active_formatting;
  if (open->length == 0) return false;
  myhtml_tree_node_t* current = open->list[open->length - 1];
  if (current->ns == MyHTML_NAMESPACE_HTML && current->tag_id == subject &&
      pellark::formatting_index(tree, current) == NOT_FOUND) {
    myhtml_tree_open_elements_pop(tree);
    return false;
  }
  for (int outer = 0; outer < 8; ++outer) {
    // The last formatting element of the name after the last marker.
    myhtml_tree_node_t* element = nullptr;
    std::size_t entry = formatting->length;
    while (entry > 0) {
      myhtml_tree_node_t* e = formatting->list[--entry];
      if (pellark::is_marker(tree, e)) break;
      if (e->tag_id == subject && e->ns == MyHTML_NAMESPACE_HTML) {
        element = e;
        break;
      }
    }
    if (element == nullptr) return true;
    const std::size_t element_at = pellark::open_index(tree, element);
    if (element_at == NOT_FOUND) {
      myhtml_tree_active_formatting_remove_by_index(tree, entry);
      return false;
    }
    if (myhtml_tree_element_in_scope(tree, subject, MyHTML_NAMESPACE_HTML, MyHTML_TAG_CATEGORIES_SCOPE) == nullptr)
      return false;
    // The furthest block: the first special element above it.
    std::size_t block_at = element_at + 1;
    while (block_at < open->length && !pellark::is_special(tree, open->list[block_at])) ++block_at;
    if (block_at == open->length) {
      open->length = element_at;
      myhtml_tree_active_formatting_remove_by_index(tree, entry);
      return false;
    }
    myhtml_tree_node_t* const block = open->list[block_at];
    myhtml_tree_node_t* const common_ancestor = open->list[element_at - 1];
    myhtml_tree_node_t* bookmark = element;  // the new element goes right after this entry
    myhtml_tree_node_t* last = block;
    std::size_t at = block_at;
    for (int inner = 1;; ++inner) {
      myhtml_tree_node_t* node = open->list[--at];
      if (node == element) break;
      std::size_t node_entry = pellark::formatting_index(tree, node);
      if (inner > 3 && node_entry != NOT_FOUND) {
        myhtml_tree_active_formatting_remove_by_index(tree, node_entry);
        node_entry = NOT_FOUND;
      }
      if (node_entry == NOT_FOUND) {
        pellark::remove_open_at(tree, at);
        continue;
      }
      myhtml_tree_node_t* made = pellark::element_for_token_of(tree, node);
      formatting->list[node_entry] = made;
      open->list[at] = made;
      if (last == block) bookmark = made;
      if (last->parent != nullptr) myhtml_tree_node_remove(last);
      myhtml_tree_node_add_child(made, last);
      last = made;
    }
    if (last->parent != nullptr) myhtml_tree_node_remove(last);
    enum myhtml_tree_insertion_mode mode;
    myhtml_tree_node_t* place = myhtml_tree_appropriate_place_inserting(tree, common_ancestor, &mode);
    myhtml_tree_node_insert_by_mode(place, last, mode);
    myhtml_tree_node_t* made = pellark::element_for_token_of(tree, element);
    for (myhtml_tree_node_t* child = block->child; child != nullptr;) {
      myhtml_tree_node_t* next = child->next;
      myhtml_tree_node_remove(child);
      myhtml_tree_node_add_child(made, child);
      child = next;
    }
    myhtml_tree_node_add_child(block, made);
    myhtml_tree_list_insert_by_index(formatting, made, pellark::formatting_index(tree, bookmark) + 1);
    myhtml_tree_active_formatting_remove_by_index(tree, pellark::formatting_index(tree, element));
    myhtml_tree_open_elements_remove(tree, element);
    myhtml_tree_list_insert_by_index(open, made, pellark::open_index(tree, block) + 1);
  }
  return false;
}

}  // extern "C"
