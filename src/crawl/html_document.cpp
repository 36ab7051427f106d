#include "crawl/html_document.hpp"

#include <myhtml/callback.h>
#include <myhtml/myhtml.h>
#include <myhtml/token.h>
#include <myhtml/tree.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "crawl/html_guard.hpp"
#include "lib/text.hpp"

namespace pellark {

namespace {

// Buffers of destroyed documents, kept per thread for the next parse: a
// crawl parses page after page, and reusing memory that is already mapped
// saves a large share of the parse time.
struct BufferPool {
  static constexpr std::size_t KEEP = 4;
  static constexpr std::size_t MAX_BYTES = 32u << 20;
  std::vector<std::vector<HtmlNode>> nodes;
  std::vector<std::vector<HtmlAttribute>> attributes;
  std::vector<std::vector<char>> bytes;
  BufferPool() {
    // Room for every kept buffer up front: giving one back never allocates.
    nodes.reserve(KEEP);
    attributes.reserve(KEEP);
    bytes.reserve(KEEP);
    alive = true;
  }
  ~BufferPool() { alive = false; }
  static thread_local bool alive;
};
thread_local bool BufferPool::alive = false;

BufferPool& buffer_pool() {
  thread_local BufferPool pool;
  return pool;
}

template <typename T>
std::vector<T> take_buffer(std::vector<std::vector<T>>& from) {
  if (from.empty()) return {};
  std::vector<T> v = std::move(from.back());
  from.pop_back();
  v.clear();
  return v;
}

template <typename T>
void give_buffer(std::vector<std::vector<T>>& to, std::vector<T>& v) {
  if (v.capacity() == 0 || v.capacity() * sizeof(T) > BufferPool::MAX_BYTES || to.size() >= BufferPool::KEEP) return;
  to.push_back(std::move(v));
}

}  // namespace

HtmlDocument::~HtmlDocument() {
  // A document destroyed on a thread that never parsed, or after the
  // thread's pool is gone, just frees its memory.
  if (!BufferPool::alive) return;
  BufferPool& pool = buffer_pool();
  give_buffer(pool.nodes, nodes_);
  give_buffer(pool.attributes, attrs_);
  give_buffer(pool.bytes, storage_);
}

HtmlDocument::HtmlDocument() {
  HtmlNode doc;
  doc.kind = NodeKind::Document;
  doc.subtree_end = 1;
  nodes_.push_back(doc);
}

std::optional<std::string_view> HtmlDocument::attribute(NodeId id, std::string_view name) const {
  for (const HtmlAttribute& a : attributes(id))
    if (ascii_iequals(a.name, name)) return a.value;
  return std::nullopt;
}

std::span<const NodeId> HtmlDocument::elements_named(std::string_view lower_name) const {
  for (std::size_t i = 0; i < tag_names_.size(); ++i)
    if (tag_names_[i] == lower_name)
      return {tag_elements_.data() + tag_offsets_[i], tag_offsets_[i + 1] - tag_offsets_[i]};
  return {};
}

NodeId HtmlDocument::root_element() const {
  for (NodeId i = 1; i < nodes_.size(); ++i)
    if (nodes_[i].kind == NodeKind::Element && nodes_[i].parent == 0) return i;
  return kNoNode;
}

void HtmlDocument::append_descendant_text(NodeId id, std::string& out, std::string_view separator,
                                          bool& first) const {
  const NodeId end = nodes_[id].subtree_end;
  for (NodeId i = id + 1; i < end; ++i) {
    if (nodes_[i].kind != NodeKind::Text) continue;
    if (!first) out.append(separator);
    first = false;
    out.append(nodes_[i].text);
  }
}

std::string HtmlDocument::descendant_text(NodeId id, std::string_view separator) const {
  std::string out;
  bool first = true;
  append_descendant_text(id, out, separator, first);
  return out;
}

namespace {

// One MyHTML parser and tree per thread: MyHTML objects are not thread-safe,
// and building them once saves their set-up cost on every page. Single-thread
// parse mode keeps all work on the calling thread.
//
// The parser keeps every token until the tree goes, end tags included, though
// no tree node refers to an end tag: one in three tokens of a page of links.
// In single-thread mode a token is fully built into the tree before the next
// one is handed over, so when a token is handed over the one before it, if an
// end tag without attributes that no inserted node took, goes back to the
// parser's free list and the next token reuses its memory. (An end tag the
// tree turns into a start tag, like </br>, is no end tag by then.)
class MyHtmlParser {
 public:
  MyHtmlParser() {
    engine_ = myhtml_create();
    if (engine_ == nullptr || myhtml_init(engine_, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK) {
      release();
      return;
    }
    make_tree();
  }
  ~MyHtmlParser() { release(); }

  // Frees what the tree keeps from its largest document by building a fresh
  // one (a cleaned tree keeps its memory for the next parse).
  void shrink() {
    if (tree_ == nullptr) return;
    myhtml_tree_destroy(tree_);
    tree_ = nullptr;
    make_tree();
  }
  MyHtmlParser(const MyHtmlParser&) = delete;
  MyHtmlParser& operator=(const MyHtmlParser&) = delete;

  // Parses into the thread's tree; nullptr on failure. The tree stays valid
  // until the next parse on this thread.
  myhtml_tree_t* parse(std::string_view html) {
    if (tree_ == nullptr) return nullptr;
    myhtml_tree_clean(tree_);
    previous_ = nullptr;
    previous_taken_ = false;
    // Scripting stays disabled (the tree's script flag is never set), so
    // <noscript> content is parsed as markup.
    const char* data = html.empty() ? "" : html.data();
    const mystatus_t status = myhtml_parse(tree_, MyENCODING_UTF_8, data, html.size());
    previous_ = nullptr;
    if (status != MyHTML_STATUS_OK) return nullptr;
    return tree_;
  }

 private:
  void make_tree() {
    tree_ = myhtml_tree_create();
    if (tree_ == nullptr || myhtml_tree_init(tree_, engine_) != MyHTML_STATUS_OK) return release();
    myhtml_callback_before_token_done_set(tree_, &MyHtmlParser::token_handed_over, this);
    myhtml_callback_tree_node_insert_set(tree_, &MyHtmlParser::node_inserted, this);
  }

  static void* token_handed_over(myhtml_tree_t* tree, myhtml_token_node_t* token, void* self) {
    auto& parser = *static_cast<MyHtmlParser*>(self);
    myhtml_token_node_t* previous = parser.previous_;
    if (previous != nullptr && previous != token && !parser.previous_taken_ &&
        (previous->type & MyHTML_TOKEN_TYPE_CLOSE) != 0 && previous->attr_first == nullptr) {
      myhtml_token_delete(tree->token, previous);
    }
    parser.previous_ = token;
    parser.previous_taken_ = false;
    return self;
  }

  static void node_inserted(myhtml_tree_t*, myhtml_tree_node_t* node, void* self) {
    auto& parser = *static_cast<MyHtmlParser*>(self);
    if (parser.previous_ != nullptr && myhtml_node_token(node) == parser.previous_) parser.previous_taken_ = true;
  }

  void release() {
    if (tree_ != nullptr) myhtml_tree_destroy(tree_);
    if (engine_ != nullptr) myhtml_destroy(engine_);
    tree_ = nullptr;
    engine_ = nullptr;
  }
  myhtml_t* engine_ = nullptr;
  myhtml_tree_t* tree_ = nullptr;
  // The token handed over last, and whether a node took it.
  myhtml_token_node_t* previous_ = nullptr;
  bool previous_taken_ = false;
};

MyHtmlParser& thread_parser() {
  thread_local MyHtmlParser parser;
  return parser;
}

}  // namespace

// Copies a MyHTML tree into the flat node view. Strings are copied into one
// byte buffer and viewed in place: the buffer is sized from the markup, and in
// the rare document whose decoded text outgrows it (character references,
// replacement characters, cloned attributes) the views made so far are moved
// to the larger buffer. No second, staged copy of a node or an attribute is
// kept while the parser's tree is alive.
class HtmlDocumentBuilder {
 public:
  static HtmlDocument build(myhtml_tree_t* tree, std::string_view html) {
    HtmlDocumentBuilder b;
    b.reserve(html);
    b.walk(tree);
    return b.finish();
  }

 private:
  // Sizes the buffers from the markup so that they rarely grow: at most one
  // element and one text node per "<", and never more text than markup.
  void reserve(std::string_view html) {
    std::size_t tags = 0;
    if (!html.empty())
      for (const char* p = html.data(), *end = p + html.size();
         (p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
      ++tags;
    BufferPool& pool = buffer_pool();
    nodes_ = take_buffer(pool.nodes);
    attributes_ = take_buffer(pool.attributes);
    bytes_ = take_buffer(pool.bytes);
    tag_names_.clear();
    used_tags_.clear();
    nodes_.reserve(2 * tags + 8);
    attributes_.reserve(tags + 8);
    bytes_.reserve(html.size() + 64);
  }

  // Copies `size` bytes to the end of the buffer (ASCII lower-cased when
  // `lower`) and views the copy.
  std::string_view store(const char* data, std::size_t size, bool lower) {
    if (bytes_.capacity() - bytes_.size() < size) grow(size);
    const std::size_t offset = bytes_.size();
    bytes_.insert(bytes_.end(), data, data + size);
    if (lower)
      for (std::size_t i = offset; i < bytes_.size(); ++i)
        if (bytes_[i] >= 'A' && bytes_[i] <= 'Z') bytes_[i] = static_cast<char>(bytes_[i] - 'A' + 'a');
    return {bytes_.data() + offset, size};
  }

  // Moves the bytes to a buffer with room for `more` (at least twice the
  // size) and every view made so far with them.
  void grow(std::size_t more) {
    std::vector<char> grown;
    grown.reserve(std::max(2 * bytes_.capacity(), bytes_.size() + more));
    grown.assign(bytes_.begin(), bytes_.end());
    const auto old_begin = reinterpret_cast<std::uintptr_t>(bytes_.data());
    const std::uintptr_t old_end = old_begin + bytes_.size();
    auto move = [&](std::string_view& v) {
      const auto at = reinterpret_cast<std::uintptr_t>(v.data());
      if (v.data() != nullptr && at >= old_begin && at <= old_end)
        v = std::string_view(grown.data() + (at - old_begin), v.size());
    };
    for (HtmlNode& n : nodes_) {
      move(n.name);
      move(n.text);
    }
    for (HtmlAttribute& a : attributes_) {
      move(a.name);
      move(a.value);
    }
    for (std::string_view& name : tag_names_) move(name);
    bytes_.swap(grown);
  }

  void add_node(myhtml_tree_t* tree, myhtml_tree_node_t* src, NodeId parent, NodeId& last_element_child) {
    const myhtml_tag_id_t tag = myhtml_node_tag_id(src);
    HtmlNode n;
    n.parent = parent;
    n.text = empty_view();
    if (tag == MyHTML_TAG__TEXT) {
      n.kind = NodeKind::Text;
      n.name = empty_view();
      std::size_t len = 0;
      const char* t = myhtml_node_text(src, &len);
      if (t != nullptr) n.text = store(t, len, false);
    } else {
      n.kind = NodeKind::Element;
      n.html_namespace = myhtml_node_namespace(src) == MyHTML_NAMESPACE_HTML;
      // Each distinct name is stored once and numbered for the tag index.
      if (tag >= tag_local_.size()) tag_local_.resize(tag + 1, -1);
      if (tag_local_[tag] < 0) {
        std::size_t len = 0;
        const char* name = myhtml_tag_name_by_id(tree, tag, &len);
        const std::string_view lower = name != nullptr ? store(name, len, true) : empty_view();
        std::size_t local = 0;
        while (local < tag_names_.size() && tag_names_[local] != lower) ++local;
        if (local == tag_names_.size()) {
          tag_names_.push_back(lower);
        } else {
          bytes_.resize(bytes_.size() - lower.size());  // two parser ids for one name share the entry
        }
        tag_local_[tag] = static_cast<std::int32_t>(local);
        used_tags_.push_back(tag);
      }
      n.tag = static_cast<std::uint32_t>(tag_local_[tag]);
      n.name = tag_names_[n.tag];
      n.attr_begin = static_cast<std::uint32_t>(attributes_.size());
      for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(src); a != nullptr; a = myhtml_attribute_next(a)) {
        std::size_t klen = 0, vlen = 0;
        const char* k = myhtml_attribute_key(a, &klen);
        const char* v = myhtml_attribute_value(a, &vlen);
        HtmlAttribute stored{empty_view(), {}};
        if (k != nullptr) stored.name = store(k, klen, false);
        stored.value = v != nullptr ? store(v, vlen, false) : empty_view();
        attributes_.push_back(stored);
      }
      n.attr_count = static_cast<std::uint32_t>(attributes_.size()) - n.attr_begin;
      const NodeId self = static_cast<NodeId>(nodes_.size());
      if (last_element_child != kNoNode) {
        n.prev_element = last_element_child;
        nodes_[last_element_child].next_element = self;
      }
      last_element_child = self;
    }
    nodes_.push_back(n);
  }

  // An empty string at the end of what is stored so far, as a missing name,
  // text or value has always been.
  std::string_view empty_view() const { return {bytes_.data() + bytes_.size(), 0}; }

  void walk(myhtml_tree_t* tree) {
    HtmlNode document_node;
    document_node.name = document_node.text = empty_view();
    nodes_.push_back(document_node);
    myhtml_tree_node_t* document = myhtml_tree_get_document(tree);
    if (document == nullptr) return finish_open(0);
    // Iterative pre-order walk: deep documents must not exhaust the stack.
    struct Frame {
      myhtml_tree_node_t* next_child;
      NodeId id;
      NodeId last_element_child;
    };
    std::vector<Frame> stack;
    stack.push_back({myhtml_node_child(document), 0, kNoNode});
    while (!stack.empty()) {
      Frame& top = stack.back();
      myhtml_tree_node_t* child = top.next_child;
      if (child == nullptr) {
        nodes_[top.id].subtree_end = static_cast<NodeId>(nodes_.size());
        stack.pop_back();
        continue;
      }
      top.next_child = myhtml_node_next(child);
      const myhtml_tag_id_t tag = myhtml_node_tag_id(child);
      if (tag == MyHTML_TAG__COMMENT || tag == MyHTML_TAG__DOCTYPE || tag == MyHTML_TAG__END_OF_FILE ||
          tag == MyHTML_TAG__UNDEF)
        continue;
      const NodeId id = static_cast<NodeId>(nodes_.size());
      add_node(tree, child, top.id, top.last_element_child);
      if (nodes_[id].kind == NodeKind::Element) {
        stack.push_back({myhtml_node_child(child), id, kNoNode});
      } else {
        nodes_[id].subtree_end = id + 1;
      }
    }
  }

  void finish_open(NodeId id) { nodes_[id].subtree_end = static_cast<NodeId>(nodes_.size()); }

  HtmlDocument finish() {
    HtmlDocument doc;
    // Moving the vectors keeps their buffers: the views stay valid.
    doc.storage_ = std::move(bytes_);
    doc.attrs_ = std::move(attributes_);
    // Tag index in one flat array: count, prefix sums, fill in order.
    const std::size_t tags = tag_names_.size();
    doc.tag_names_ = tag_names_;
    doc.tag_offsets_.assign(tags + 1, 0);
    for (const HtmlNode& n : nodes_)
      if (n.kind == NodeKind::Element) ++doc.tag_offsets_[n.tag + 1];
    for (std::size_t i = 0; i < tags; ++i) doc.tag_offsets_[i + 1] += doc.tag_offsets_[i];
    doc.tag_elements_.resize(doc.tag_offsets_[tags]);
    std::vector<std::uint32_t> next(doc.tag_offsets_.begin(), doc.tag_offsets_.end() - 1);
    for (NodeId id = 0; id < nodes_.size(); ++id)
      if (nodes_[id].kind == NodeKind::Element) doc.tag_elements_[next[nodes_[id].tag]++] = id;
    for (myhtml_tag_id_t tag : used_tags_) tag_local_[tag] = -1;
    doc.nodes_ = std::move(nodes_);
    return doc;
  }

  std::vector<HtmlNode> nodes_;
  std::vector<HtmlAttribute> attributes_;
  std::vector<char> bytes_;
  std::vector<std::int32_t>& tag_local_ = scratch_tag_map();  // MyHTML tag id -> index, -1 unset
  std::vector<std::string_view> tag_names_;                   // distinct lower-case names, viewing bytes_
  std::vector<myhtml_tag_id_t> used_tags_;

  // Per-thread scratch, reused from parse to parse.
  static std::vector<std::int32_t>& scratch_tag_map() {
    thread_local std::vector<std::int32_t> v;
    return v;
  }
};

HtmlDocument parse_html(std::string_view html) {
  std::string rewritten;
  const std::string_view input = html_parser_input(html, rewritten);
  MyHtmlParser& parser = thread_parser();
  myhtml_tree_t* tree = parser.parse(input);
  if (tree == nullptr) return HtmlDocument();
  HtmlDocument document = HtmlDocumentBuilder::build(tree, input);
  // The tree of a large page costs hundreds of bytes per element: it is not
  // kept for the thread's next page.
  constexpr std::size_t KEEP_TREE_BELOW_BYTES = std::size_t{1} << 20;
  if (input.size() >= KEEP_TREE_BELOW_BYTES) parser.shrink();
  return document;
}

}  // namespace pellark
