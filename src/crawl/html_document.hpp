// A parsed HTML document held in our own flat node view, independent of the
// parser that built it. Nodes are stored in document (pre-)order, so the
// descendants of node i are exactly the nodes i+1 .. subtree_end-1 and "document
// order" is plain index order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellark {

using NodeId = std::uint32_t;
inline constexpr NodeId NO_NODE = 0xFFFFFFFFu;

enum class NodeKind : std::uint8_t { Document, Element, Text };

struct HtmlAttribute {
  // Lower case for HTML elements, as the parser adjusted it otherwise; an
  // attribute in the XLink, XML or XMLNS namespace under its qualified name
  // ("xlink:href"), so only attributes in no namespace answer to "href".
  std::string_view name;
  std::string_view value;  // exactly as decoded by the parser
};

// The members are ordered so that no padding is needed: 64 bytes a node.
struct HtmlNode {
  NodeKind kind = NodeKind::Document;
  bool html_namespace = false;  // element in the HTML namespace (not SVG/MathML)
  NodeId parent = NO_NODE;
  NodeId subtree_end = 0;         // one past the last descendant
  NodeId prev_element = NO_NODE;  // previous / next element sibling
  NodeId next_element = NO_NODE;
  std::uint32_t attr_begin = 0;
  std::uint32_t attr_count = 0;
  std::uint32_t tag = 0;  // element: index of its name in the document's tag index
  std::string_view name;  // element local name, ASCII lower case
  std::string_view text;  // text of a text node
};
static_assert(sizeof(HtmlNode) <= 64, "a node of a large page costs its size once per element and text");

// What a parse left out of the tree to stay within its bounds (see
// parse_html): past the depth bound no text, link, image or heading, but the
// elements around them; past the cost budget, formatting elements not made
// anew and searches of the open elements cut short, after which later
// misnested end tags may read otherwise.
struct HtmlParseLimits {
  std::size_t flattened = 0;                // start tags dropped past the depth bound
  std::size_t links_dropped = 0;            // of those, links (their text is read)
  std::size_t formatting_not_reopened = 0;  // formatting elements left open and never reopened
  std::size_t walks_cut_short = 0;          // searches of the open elements that stopped near the top
};

class HtmlDocument;
HtmlDocument parse_html(std::string_view html, std::size_t max_depth);

class HtmlDocument {
 public:
  HtmlDocument();
  ~HtmlDocument();
  HtmlDocument(HtmlDocument&&) noexcept = default;
  HtmlDocument& operator=(HtmlDocument&&) noexcept = default;
  HtmlDocument(const HtmlDocument&) = delete;
  HtmlDocument& operator=(const HtmlDocument&) = delete;

  std::size_t size() const { return nodes_.size(); }
  const HtmlNode& node(NodeId id) const { return nodes_[id]; }
  std::span<const HtmlNode> nodes() const { return nodes_; }
  std::span<const HtmlAttribute> attributes(NodeId id) const {
    const HtmlNode& n = nodes_[id];
    return {attrs_.data() + n.attr_begin, n.attr_count};
  }
  // The named attribute (ASCII case-insensitive name), or nothing.
  std::optional<std::string_view> attribute(NodeId id, std::string_view name) const;
  // All elements with the given (lower-case) local name, in document order.
  std::span<const NodeId> elements_named(std::string_view lower_name) const;
  // The root element (<html>), or NO_NODE for an empty document.
  NodeId root_element() const;

  // Appends the text nodes below `id` in document order to `out`, each but
  // the very first (tracked through `first`, shared across calls) preceded
  // by `separator`.
  void append_descendant_text(NodeId id, std::string& out, std::string_view separator, bool& first) const;
  // Calls f(text) for every text node below `id`, in document order.
  template <typename F>
  void for_each_descendant_text(NodeId id, F&& f) const {
    const NodeId end = nodes_[id].subtree_end;
    for (NodeId i = id + 1; i < end; ++i)
      if (nodes_[i].kind == NodeKind::Text) f(nodes_[i].text);
  }
  // All descendant text nodes joined by `separator`.
  std::string descendant_text(NodeId id, std::string_view separator) const;

  const HtmlParseLimits& limits() const { return limits_; }

 private:
  friend class HtmlDocumentBuilder;
  friend HtmlDocument parse_html(std::string_view html, std::size_t max_depth);
  HtmlParseLimits limits_;
  std::vector<HtmlNode> nodes_;
  std::vector<HtmlAttribute> attrs_;
  // Tag index: distinct element names, and for name i the elements
  // tag_elements_[tag_offsets_[i] .. tag_offsets_[i + 1]).
  std::vector<std::string_view> tag_names_;
  std::vector<std::uint32_t> tag_offsets_;
  std::vector<NodeId> tag_elements_;
  // Owns the bytes every string_view above points at; never reallocated
  // once the document is built.
  std::vector<char> storage_;
};

// Open-element depth past which a document is flattened.
inline constexpr std::size_t MAX_HTML_OPEN_ELEMENTS = 2048;

// Parses an HTML text into a document. Never fails: the HTML parsing rules
// accept any input; an internal parser failure gives an empty document.
//
// A document nested deeper than `max_depth` open elements (the root and the
// body not counted) is flattened past that depth as it is parsed: the depth
// is the tree builder's own (an <a> closes the open one, a list item the
// one before it, an end tag what it closes), and a start tag that would
// pass it is dropped, with the end tags that close it, so its text and
// links join the deepest element kept. The text on either side of a dropped
// tag stays two texts, as below the bound. Void and raw-text elements are
// kept past the bound, and so are links by the HTML rules (a link closes the
// one open), and the svg and MathML elements whose content the HTML rules
// read; templates, forms, headings and svg links for a few levels more: a
// heading there is still read as one. A tag the tree builder
// ignores where it stands (a <td> outside a table) is left to it, and joins
// the texts on either side as it does below the bound. The depth counts the
// formatting elements the tree builder would reopen before the next element.
// Beyond the bound the parser's cost grows with the square of the depth, and
// no real page nests that deep.
//
// Formatting elements closed by another element's end tag (a <b> left open
// in a list item) stay listed and are made anew at every later text or tag,
// as the HTML Standard builds the tree (see html_tree_rules.hpp, which also
// holds the Standard's adoption agency in place of the parser library's).
// A list of such items builds a tree growing with the square of its
// length: a page may make 16,384 elements anew, and one more per 8 bytes of
// markup (a legacy page leaving three open in its header before a list of
// short links makes one per 10 to 16 bytes); past that,
// nothing more is made anew except a link, which is a link of the page each
// time. Walks down the stack of open elements get 4,194,304 steps and 128
// more per byte of markup; past that, a walk looks at the innermost 64
// elements only. Below both budgets the document is the HTML Standard's
// tree; the limits() say what a page over them left out, and later
// misnested end tags of such a page may read otherwise.
//
// <noscript> is read the way a parser with scripting disabled reads it: its
// content becomes ordinary elements and text nodes (a <noscript> in <head>
// follows the "in head noscript" rules). So words and links inside
// <noscript> count towards the page's text, word count and hashes.
//
// The contents of a <template> (in the HTML namespace) are left out, as a
// browser keeps them in a fragment outside the document: their text and
// links are not the page's.
//
// NUL characters reach the parser library only as the HTML tokenizer and
// tree builder would leave them (see html_parser_input): the library
// garbles the text around them.
HtmlDocument parse_html(std::string_view html, std::size_t max_depth = MAX_HTML_OPEN_ELEMENTS);

}  // namespace pellark
