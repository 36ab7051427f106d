#include "crawl/html_document.hpp"

#include <myhtml/myhtml.h>

#include <cstring>

#include "lib/text.hpp"

namespace pellark {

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
class MyHtmlParser {
 public:
  MyHtmlParser() {
    engine_ = myhtml_create();
    if (engine_ == nullptr || myhtml_init(engine_, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK) {
      release();
      return;
    }
    tree_ = myhtml_tree_create();
    if (tree_ == nullptr || myhtml_tree_init(tree_, engine_) != MyHTML_STATUS_OK) release();
  }
  ~MyHtmlParser() { release(); }
  MyHtmlParser(const MyHtmlParser&) = delete;
  MyHtmlParser& operator=(const MyHtmlParser&) = delete;

  // Parses into the thread's tree; nullptr on failure. The tree stays valid
  // until the next parse on this thread.
  myhtml_tree_t* parse(std::string_view html) {
    if (tree_ == nullptr) return nullptr;
    myhtml_tree_clean(tree_);
    // Scripting stays disabled (the tree's script flag is never set), so
    // <noscript> content is parsed as markup.
    const char* data = html.empty() ? "" : html.data();
    if (myhtml_parse(tree_, MyENCODING_UTF_8, data, html.size()) != MyHTML_STATUS_OK) return nullptr;
    return tree_;
  }

 private:
  void release() {
    if (tree_ != nullptr) myhtml_tree_destroy(tree_);
    if (engine_ != nullptr) myhtml_destroy(engine_);
    tree_ = nullptr;
    engine_ = nullptr;
  }
  myhtml_t* engine_ = nullptr;
  myhtml_tree_t* tree_ = nullptr;
};

MyHtmlParser& thread_parser() {
  thread_local MyHtmlParser parser;
  return parser;
}

}  // namespace

// Copies a MyHTML tree into the flat node view. Strings are first gathered
// as offsets into one byte buffer and turned into views once the buffer is
// final.
class HtmlDocumentBuilder {
 public:
  static HtmlDocument build(myhtml_tree_t* tree) {
    HtmlDocumentBuilder b;
    b.walk(tree);
    return b.finish();
  }

 private:
  struct Span {
    std::size_t offset = 0, size = 0;
  };
  struct PendingAttr {
    Span name, value;
  };
  struct PendingNode {
    Span name, text;
  };

  Span store(const char* data, std::size_t size, bool lower) {
    Span s{bytes_.size(), size};
    if (size == 0) return s;
    bytes_.append(data, size);
    if (lower)
      for (std::size_t i = s.offset; i < bytes_.size(); ++i)
        if (bytes_[i] >= 'A' && bytes_[i] <= 'Z') bytes_[i] = static_cast<char>(bytes_[i] - 'A' + 'a');
    return s;
  }

  void add_node(myhtml_tree_t* tree, myhtml_tree_node_t* src, NodeId parent, NodeId& last_element_child) {
    const myhtml_tag_id_t tag = myhtml_node_tag_id(src);
    HtmlNode n;
    PendingNode p;
    n.parent = parent;
    if (tag == MyHTML_TAG__TEXT) {
      n.kind = NodeKind::Text;
      std::size_t len = 0;
      const char* t = myhtml_node_text(src, &len);
      if (t != nullptr) p.text = store(t, len, false);
    } else {
      n.kind = NodeKind::Element;
      n.html_namespace = myhtml_node_namespace(src) == MyHTML_NAMESPACE_HTML;
      std::size_t len = 0;
      const char* name = myhtml_tag_name_by_id(tree, tag, &len);
      if (name != nullptr) p.name = store(name, len, true);
      n.attr_begin = static_cast<std::uint32_t>(attrs_.size());
      for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(src); a != nullptr; a = myhtml_attribute_next(a)) {
        std::size_t klen = 0, vlen = 0;
        const char* k = myhtml_attribute_key(a, &klen);
        const char* v = myhtml_attribute_value(a, &vlen);
        PendingAttr pa;
        if (k != nullptr) pa.name = store(k, klen, false);
        if (v != nullptr) pa.value = store(v, vlen, false);
        attrs_.push_back(pa);
      }
      n.attr_count = static_cast<std::uint32_t>(attrs_.size()) - n.attr_begin;
      const NodeId self = static_cast<NodeId>(nodes_.size());
      if (last_element_child != kNoNode) {
        n.prev_element = last_element_child;
        nodes_[last_element_child].next_element = self;
      }
      last_element_child = self;
    }
    nodes_.push_back(n);
    pending_.push_back(p);
  }

  void walk(myhtml_tree_t* tree) {
    nodes_.push_back(HtmlNode{});
    pending_.push_back(PendingNode{});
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
    doc.storage_ = std::make_unique<char[]>(bytes_.size() + 1);
    std::memcpy(doc.storage_.get(), bytes_.data(), bytes_.size());
    const char* base = doc.storage_.get();
    auto view = [base](Span s) { return std::string_view(base + s.offset, s.size); };
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      nodes_[i].name = view(pending_[i].name);
      nodes_[i].text = view(pending_[i].text);
    }
    doc.attrs_.reserve(attrs_.size());
    for (const PendingAttr& a : attrs_) doc.attrs_.push_back({view(a.name), view(a.value)});
    doc.nodes_ = std::move(nodes_);
    return doc;
  }

  std::vector<HtmlNode> nodes_;
  std::vector<PendingNode> pending_;
  std::vector<PendingAttr> attrs_;
  std::string bytes_;
};

HtmlDocument parse_html(std::string_view html) {
  myhtml_tree_t* tree = thread_parser().parse(html);
  if (tree == nullptr) return HtmlDocument();
  return HtmlDocumentBuilder::build(tree);
}

}  // namespace pellark
