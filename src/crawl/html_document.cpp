#include "crawl/html_document.hpp"

#include <myhtml/callback.h>
#include <myhtml/myhtml.h>
#include <myhtml/token.h>
#include <myhtml/tree.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <absl/container/flat_hash_map.h>

#include "crawl/html_guard.hpp"
#include "crawl/html_tree_rules.hpp"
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

// A kept buffer, emptied.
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
    if (a.name.size() == name.size() && ascii_iequals(a.name, name)) return a.value;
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
  return NO_NODE;
}

void HtmlDocument::append_descendant_text(NodeId id, std::string& out, std::string_view separator, bool& first) const {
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

// Which of "&", NUL and CR the n bytes at p hold. Bytes up to
// `readable_end` may be read (and are ignored) past the n.
enum SpecialBytes : unsigned { AMPERSAND = 1, NUL = 2, CR = 4 };
unsigned special_bytes(const char* p, std::size_t n, const char* readable_end) {
  unsigned found = 0;
#if defined(__SSE2__)
  unsigned ampersand = 0, nul = 0, cr = 0;  // one bit per byte that is one
  const auto block = [&](const char* at, unsigned keep) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    ampersand |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')))) & keep;
    nul |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()))) & keep;
    cr |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')))) & keep;
  };
  for (; n >= 16; p += 16, n -= 16) block(p, 0xFFFFu);
  if (n > 0 && readable_end - p >= 16) {
    block(p, (1u << n) - 1);
    n = 0;
  }
  if (ampersand != 0) found |= AMPERSAND;
  if (nul != 0) found |= NUL;
  if (cr != 0) found |= CR;
#else
  (void)readable_end;
#endif
  for (; n > 0; ++p, --n) {
    if (*p == '&') found |= AMPERSAND;
    if (*p == '\0') found |= NUL;
    if (*p == '\r') found |= CR;
  }
  return found;
}

// The HTML formatting elements (kept on the list of active formatting
// elements).
bool is_formatting(myhtml_tag_id_t tag) {
  switch (tag) {
    case MyHTML_TAG_A:
    case MyHTML_TAG_B:
    case MyHTML_TAG_BIG:
    case MyHTML_TAG_CODE:
    case MyHTML_TAG_EM:
    case MyHTML_TAG_FONT:
    case MyHTML_TAG_I:
    case MyHTML_TAG_NOBR:
    case MyHTML_TAG_S:
    case MyHTML_TAG_SMALL:
    case MyHTML_TAG_STRIKE:
    case MyHTML_TAG_STRONG:
    case MyHTML_TAG_TT:
    case MyHTML_TAG_U:
      return true;
    default:
      return false;
  }
}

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
//
// Most text is not copied by the parser either: it would copy it byte by
// byte into its own string (decoding character references and normalising
// line breaks on the way), and the document builder then copies it again.
// Two kinds of text token are taken when handed over: the content of
// raw-text elements (script, style, iframe, xmp, noembed, noframes: a third
// of a typical page's bytes, inline CSS and script), handed over in the text
// insertion mode, and text in the body without a character reference. In
// both cases the tree inserts the token unexamined (see take_raw_text and
// take_data_text for the conditions). The parser is told the token is empty
// and its place in the markup is kept here instead; the builder copies those
// bytes from the markup with the normalisation the parser does per token
// (CR LF and lone CR become LF, NUL becomes U+FFFD), followed by whatever
// text the parser appended to the node itself.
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
    std::vector<TakenText>().swap(taken_texts_);
    make_tree();
  }
  MyHtmlParser(const MyHtmlParser&) = delete;
  MyHtmlParser& operator=(const MyHtmlParser&) = delete;

  // A text token the parser was told is empty: its bytes in the markup,
  // and the token of the text node they belong to.
  struct TakenText {
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
    const myhtml_token_node_t* owner;
    std::size_t begin, length;
    std::uint32_t next = NONE;  // the node's next taken token
    bool first = true;          // the node's first taken token
    bool plain = true;          // no CR and no NUL: copied as it is
  };
  // The text tokens taken during the last parse, in the order handed
  // over.
  const std::vector<TakenText>& taken_texts() const { return taken_texts_; }
  // What the last parse left out of the tree to stay within its bounds.
  const HtmlParseLimits& limits() const { return limits_; }
  // Elements the last parse made anew (or by the adoption agency): they
  // have no tag of their own in the markup.
  std::size_t elements_made() const { return budget_.elements_made; }

  // Parses into the thread's tree, flattened past `max_depth` open elements
  // (see parse_html); nullptr on failure. The tree stays valid until the
  // next parse on this thread.
  myhtml_tree_t* parse(std::string_view html, std::size_t max_depth) {
    if (tree_ == nullptr) return nullptr;
    // The root and the body are not counted.
    max_open_ = max_depth + 2;
    mystatus_t status = parse_once(html, true);
    if (status == MyHTML_STATUS_OK && data_text_lost_) status = parse_once(html, false);
    if (status != MyHTML_STATUS_OK) return nullptr;
    return tree_;
  }

 private:
  // One parse into the cleaned tree, taking text tokens (see the class
  // comment) when `take` is set.
  mystatus_t parse_once(std::string_view html, bool take) {
    myhtml_tree_clean(tree_);
    previous_ = nullptr;
    previous_taken_ = false;
    taken_texts_.clear();
    input_ = html;
    take_ = take;
    pending_data_ = nullptr;
    data_text_lost_ = false;
    clear_flattened();
    text_since_boundary_ = false;
    previous_dropped_ = false;
    reopen_ = 0;
    budget_ = {};
    budget_.made_anew_allowed = MADE_ANEW_BASE + html.size() / MARKUP_BYTES_PER_MADE_ANEW;
    budget_.walk_steps_allowed = WALK_STEPS_BASE + html.size() * WALK_STEPS_PER_MARKUP_BYTE;
    limits_ = {};
    // Scripting stays disabled (the tree's script flag is never set), so
    // <noscript> content is parsed as markup.
    const char* data = html.empty() ? "" : html.data();
    set_tree_build_budget(&budget_);
    const mystatus_t status = myhtml_parse(tree_, MyENCODING_UTF_8, data, html.size());
    set_tree_build_budget(nullptr);
    limits_.formatting_not_reopened = budget_.not_reopened;
    limits_.walks_cut_short = budget_.walks_cut_short;
    previous_ = nullptr;
    check_pending_data();
    return status;
  }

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
        ((previous->type & MyHTML_TOKEN_TYPE_CLOSE) != 0 || parser.previous_dropped_) &&
        previous->attr_first == nullptr) {
      myhtml_token_delete(tree->token, previous);
    }
    parser.previous_ = token;
    parser.previous_taken_ = false;
    parser.check_pending_data();
    parser.previous_dropped_ = parser.flatten(tree, token);
    if (parser.take_ && token->tag_id == MyHTML_TAG__TEXT) {
      if (tree->insert_mode == MyHTML_INSERTION_MODE_TEXT) {
        parser.take_raw_text(tree, token);
      } else if (tree->insert_mode == MyHTML_INSERTION_MODE_IN_BODY) {
        parser.take_data_text(tree, token);
      }
    }
    return self;
  }

  // Flattening past the depth bound, decided for each token as it is handed
  // over, from the open elements of the tree built so far: the depth the
  // tree builder itself reaches (an <a> closes the open one, an <li> the
  // list item before it, and so on). Past the bound a start tag is dropped,
  // with the end tags that close it, so its text and links join the deepest
  // element kept. Kept past the bound, where the HTML rules take the tag:
  // void elements (they never stay open) and raw-text elements (their
  // content opens nothing, and dropped, their content would be read as
  // markup); a link, a template, a form or a heading for a few levels more
  // (a link keeps its address, a template's content stays out of the page,
  // a form makes the tree builder ignore another inside it, a heading is
  // still read as one). A dropped tag becomes an empty comment
  // where text came before it since the last one, so that the text on
  // either side stays two texts, as it is below the bound; otherwise the
  // tree builder is handed a token it ignores (a misplaced doctype).
  // Returns whether the token was dropped.
  bool flatten(myhtml_tree_t* tree, myhtml_token_node_t* token) {
    const myhtml_tag_id_t tag = token->tag_id;
    if (tag == MyHTML_TAG__TEXT) {
      text_since_boundary_ = true;
      return false;
    }
    if (tag == MyHTML_TAG__COMMENT) {
      text_since_boundary_ = false;
      return false;
    }
    if (tag == MyHTML_TAG__DOCTYPE || tag == MyHTML_TAG__END_OF_FILE || tag == MyHTML_TAG__UNDEF) return false;
    // The depth a start tag may take the tree to: the open elements, and the
    // formatting elements the tree builder reopens before it inserts an
    // element or a text (those closed by another end tag stay listed).
    // Those are looked for only when the listed ones could pass the bound,
    // and not again after a dropped token (the tree did not change).
    const std::size_t listed = tree->active_formatting->length;
    if (!previous_dropped_) {
      const bool look = tree->open_elements->length + listed >= max_open_;
      reopen_ = look ? formatting_awaiting_reopening(tree) : 0;
    }
    const std::size_t open = tree->open_elements->length + reopen_;
    const bool within = open < max_open_;
    // Back within the bound: the element the dropped ones sat in is closed,
    // and they with it.
    if (within && !flattened_.empty()) clear_flattened();
    if ((token->type & MyHTML_TOKEN_TYPE_CLOSE) != 0) {
      if (tag >= flattened_count_.size() || flattened_count_[tag] == 0) {
        if (!ignored_end_tag(tree, tag)) return false;
        // Left out where the tree builder would ignore it: it walks no
        // stack, and the texts on either side stay one, as they are.
        token->attr_first = token->attr_last = nullptr;
        token->raw_length = 0;
        token->type = MyHTML_TOKEN_TYPE_OPEN;
        token->tag_id = MyHTML_TAG__DOCTYPE;
        return true;
      }
      for (;;) {
        const myhtml_tag_id_t last = flattened_.back();
        flattened_.pop_back();
        --flattened_count_[last];
        if (last == tag) break;
      }
    } else {
      if (within || kept_past_bound(tree, tag, open) || passes_past_bound(tree, tag)) return false;
      if (tag >= flattened_count_.size()) flattened_count_.resize(tag + 1, 0);
      ++flattened_count_[tag];
      ++limits_.flattened;
      if (tag == MyHTML_TAG_A && has_href(token)) ++limits_.links_dropped;
      flattened_.push_back(tag);
    }
    token->attr_first = token->attr_last = nullptr;
    token->raw_length = 0;
    token->type = text_since_boundary_ ? MyHTML_TOKEN_TYPE_COMMENT : MyHTML_TOKEN_TYPE_OPEN;
    token->tag_id = text_since_boundary_ ? MyHTML_TAG__COMMENT : MyHTML_TAG__DOCTYPE;
    text_since_boundary_ = false;
    return true;
  }

  // Whether the tree builder ignores an end tag that the body's rules read
  // as "any other end tag" (see any_other_end_tag_is_ignored): then it is
  // left out before the tree builder walks the stack of open elements for
  // it, which a page kept thousands deep makes costly. The end tags with
  // rules of their own are left to the tree builder, and so is a
  // formatting element's while one of its name is listed (the adoption
  // agency runs for it).
  static bool ignored_end_tag(myhtml_tree_t* tree, myhtml_tag_id_t tag) {
    switch (tree->insert_mode) {
      case MyHTML_INSERTION_MODE_IN_BODY:
      case MyHTML_INSERTION_MODE_IN_CELL:
      case MyHTML_INSERTION_MODE_IN_CAPTION:
        break;
      default:
        return false;
    }
    if (tree->open_elements->length == 0 || myhtml_tree_current_node(tree)->ns != MyHTML_NAMESPACE_HTML) return false;
    if (has_end_tag_rule(tag)) return false;
    if (is_formatting(tag)) {
      myhtml_tree_list_t* listed = tree->active_formatting;
      for (std::size_t i = listed->length; i > 0; --i) {
        myhtml_tree_node_t* entry = listed->list[i - 1];
        if (myhtml_tree_active_formatting_is_marker(tree, entry)) break;
        if (entry->tag_id == tag) return false;
      }
    }
    return any_other_end_tag_is_ignored(tree, tag);
  }

  // End tags the body's rules (and those of a table cell or caption) read
  // by rules of their own.
  static bool has_end_tag_rule(myhtml_tag_id_t tag) {
    if (is_heading(tag)) return true;
    switch (tag) {
      case MyHTML_TAG_TEMPLATE:
      case MyHTML_TAG_BODY:
      case MyHTML_TAG_HTML:
      case MyHTML_TAG_ADDRESS:
      case MyHTML_TAG_ARTICLE:
      case MyHTML_TAG_ASIDE:
      case MyHTML_TAG_BLOCKQUOTE:
      case MyHTML_TAG_BUTTON:
      case MyHTML_TAG_CENTER:
      case MyHTML_TAG_DETAILS:
      case MyHTML_TAG_DIALOG:
      case MyHTML_TAG_DIR:
      case MyHTML_TAG_DIV:
      case MyHTML_TAG_DL:
      case MyHTML_TAG_FIELDSET:
      case MyHTML_TAG_FIGCAPTION:
      case MyHTML_TAG_FIGURE:
      case MyHTML_TAG_FOOTER:
      case MyHTML_TAG_HEADER:
      case MyHTML_TAG_HGROUP:
      case MyHTML_TAG_LISTING:
      case MyHTML_TAG_MAIN:
      case MyHTML_TAG_MENU:
      case MyHTML_TAG_NAV:
      case MyHTML_TAG_OL:
      case MyHTML_TAG_PRE:
      case MyHTML_TAG_SECTION:
      case MyHTML_TAG_SUMMARY:
      case MyHTML_TAG_UL:
      case MyHTML_TAG_FORM:
      case MyHTML_TAG_P:
      case MyHTML_TAG_LI:
      case MyHTML_TAG_DD:
      case MyHTML_TAG_DT:
      case MyHTML_TAG_APPLET:
      case MyHTML_TAG_MARQUEE:
      case MyHTML_TAG_OBJECT:
      case MyHTML_TAG_BR:
      case MyHTML_TAG_TD:
      case MyHTML_TAG_TH:
      case MyHTML_TAG_TR:
      case MyHTML_TAG_TBODY:
      case MyHTML_TAG_TFOOT:
      case MyHTML_TAG_THEAD:
      case MyHTML_TAG_TABLE:
      case MyHTML_TAG_CAPTION:
      case MyHTML_TAG_COL:
      case MyHTML_TAG_COLGROUP:
        return true;
      default:
        return tag == MyHTML_TAG__UNDEF || tag == MyHTML_TAG__TEXT || tag == MyHTML_TAG__COMMENT ||
               tag == MyHTML_TAG__DOCTYPE || tag == MyHTML_TAG__END_OF_FILE;
    }
  }

  // How many levels past the depth bound a template, a heading or a link in
  // foreign content may still open.
  static constexpr std::size_t KEPT_PAST_BOUND = 4;
  // A page's budget for the tree builder's costly steps (see
  // html_tree_rules.hpp): formatting elements made anew, and elements of the
  // stack of open elements visited by walks. An ordinary page makes one
  // element anew per 10 to 16 bytes of markup at most (three formatting
  // elements left open in a header, and a list of short links), and walks a
  // few elements per byte; a page past either budget has its limits() say so.
  // An element made anew costs about 190 bytes while the page is read (the
  // library's node, ours, and its place in the index), so the budget keeps
  // such a page near 64 MB per MB of markup.
  static constexpr std::size_t MADE_ANEW_BASE = 16384;
  static constexpr std::size_t MARKUP_BYTES_PER_MADE_ANEW = 8;
  static constexpr std::size_t WALK_STEPS_BASE = std::size_t{1} << 22;
  static constexpr std::size_t WALK_STEPS_PER_MARKUP_BYTE = 128;

  // Whether a start tag carries an href attribute, read from the markup (a
  // token's names are not decoded yet when it is handed over).
  bool has_href(const myhtml_token_node_t* token) const {
    for (const myhtml_token_attr_t* a = token->attr_first; a != nullptr; a = a->next) {
      if (a->raw_key_length != 4 || a->raw_key_begin + 4 > input_.size()) continue;
      if (ascii_iequals(input_.substr(a->raw_key_begin, 4), "href")) return true;
    }
    return false;
  }

  static bool is_heading(myhtml_tag_id_t tag) { return tag >= MyHTML_TAG_H1 && tag <= MyHTML_TAG_H6; }

  bool kept_past_bound(myhtml_tree_t* tree, myhtml_tag_id_t tag, std::size_t open) const {
    if (is_heading(tag)) return open < max_open_ + KEPT_PAST_BOUND;
    switch (tag) {
      case MyHTML_TAG_A:
        // A link by the HTML rules closes the one open (only across a
        // table cell, an object or a template do links nest, and those are
        // dropped here, templates a few levels past): it never takes the
        // tree much deeper, and is always kept.
        return html_rules_take(tree, tag) || open < max_open_ + KEPT_PAST_BOUND;
      case MyHTML_TAG_TEMPLATE:
      case MyHTML_TAG_FORM:  // one is open at a time (outside templates): a second is ignored
        return open < max_open_ + KEPT_PAST_BOUND;
      case MyHTML_TAG_AREA:
      case MyHTML_TAG_BASE:
      case MyHTML_TAG_BASEFONT:
      case MyHTML_TAG_BGSOUND:
      case MyHTML_TAG_BR:
      case MyHTML_TAG_COL:
      case MyHTML_TAG_EMBED:
      case MyHTML_TAG_FRAME:
      case MyHTML_TAG_HR:
      case MyHTML_TAG_IMAGE:
      case MyHTML_TAG_IMG:
      case MyHTML_TAG_INPUT:
      case MyHTML_TAG_KEYGEN:
      case MyHTML_TAG_LINK:
      case MyHTML_TAG_META:
      case MyHTML_TAG_PARAM:
      case MyHTML_TAG_SOURCE:
      case MyHTML_TAG_TRACK:
      case MyHTML_TAG_WBR:
      case MyHTML_TAG_SCRIPT:
      case MyHTML_TAG_STYLE:
      case MyHTML_TAG_TITLE:
      case MyHTML_TAG_TEXTAREA:
      case MyHTML_TAG_XMP:
      case MyHTML_TAG_IFRAME:
      case MyHTML_TAG_NOEMBED:
      case MyHTML_TAG_NOFRAMES:
      case MyHTML_TAG_PLAINTEXT:
        return html_rules_take(tree, tag);
      default:
        return false;
    }
  }

  // Whether a start tag opens nothing where it stands, so that past the
  // bound it is left to the tree builder rather than dropped (dropped, it
  // would part the texts on either side, which the tree builder joins):
  // - by the HTML rules, a tag the tree builder ignores: table parts
  //   outside a table, a second <head>, a <frame>, a <form> in an open form;
  //   <html> and <body> only lend their attributes to the elements open, and
  //   a <frameset> is ignored once text was read (before, it takes the
  //   body's place). In a table those are read by the body's rules too;
  // - in foreign content (svg, math), a tag that leaves it: the tree builder
  //   closes the foreign elements and reads the tag again by the HTML rules,
  //   where it is checked anew;
  // - in foreign content, an element whose content the HTML rules read (an
  //   svg <foreignObject>): dropped, the links and headings in it would be
  //   read as foreign elements. It opens one level at most: in it a <svg> or
  //   <math> past the bound is dropped, so foreign content does not start
  //   again below it.
  static bool passes_past_bound(myhtml_tree_t* tree, myhtml_tag_id_t tag) {
    if (!html_rules_take(tree, tag)) return leaves_foreign_content(tag) || opens_html_content(tag);
    switch (tag) {
      case MyHTML_TAG_FORM:
        // Ignored inside an open form (outside a template); else it opens.
        if (tree->node_form == nullptr || myhtml_tree_template_insertion_length(tree) != 0) return false;
        [[fallthrough]];
      case MyHTML_TAG_HTML:
      case MyHTML_TAG_HEAD:
      case MyHTML_TAG_BODY:
      case MyHTML_TAG_FRAME:
      case MyHTML_TAG_FRAMESET:  // ignored once text was read, else it takes the body's place
        switch (tree->insert_mode) {
          case MyHTML_INSERTION_MODE_IN_BODY:
          case MyHTML_INSERTION_MODE_IN_TABLE:
          case MyHTML_INSERTION_MODE_IN_TABLE_BODY:
          case MyHTML_INSERTION_MODE_IN_ROW:
          case MyHTML_INSERTION_MODE_IN_CELL:
          case MyHTML_INSERTION_MODE_IN_CAPTION:
            return true;
          default:
            return false;
        }
      case MyHTML_TAG_CAPTION:
      case MyHTML_TAG_COL:
      case MyHTML_TAG_COLGROUP:
      case MyHTML_TAG_TBODY:
      case MyHTML_TAG_TD:
      case MyHTML_TAG_TFOOT:
      case MyHTML_TAG_TH:
      case MyHTML_TAG_THEAD:
      case MyHTML_TAG_TR:
        return tree->insert_mode == MyHTML_INSERTION_MODE_IN_BODY;
      default:
        return false;
    }
  }

  // Foreign elements whose content the HTML rules read (HTML integration
  // points and MathML text integration points).
  static bool opens_html_content(myhtml_tag_id_t tag) {
    switch (tag) {
      case MyHTML_TAG_FOREIGNOBJECT:
      case MyHTML_TAG_DESC:
      case MyHTML_TAG_TITLE:
      case MyHTML_TAG_MI:
      case MyHTML_TAG_MO:
      case MyHTML_TAG_MN:
      case MyHTML_TAG_MS:
      case MyHTML_TAG_MTEXT:
        return true;
      default:
        return false;
    }
  }

  // The start tags that end foreign content (a <font> only with some
  // attributes: left out).
  static bool leaves_foreign_content(myhtml_tag_id_t tag) {
    if (is_heading(tag)) return true;
    switch (tag) {
      case MyHTML_TAG_B:
      case MyHTML_TAG_BIG:
      case MyHTML_TAG_BLOCKQUOTE:
      case MyHTML_TAG_BODY:
      case MyHTML_TAG_BR:
      case MyHTML_TAG_CENTER:
      case MyHTML_TAG_CODE:
      case MyHTML_TAG_DD:
      case MyHTML_TAG_DIV:
      case MyHTML_TAG_DL:
      case MyHTML_TAG_DT:
      case MyHTML_TAG_EM:
      case MyHTML_TAG_EMBED:
      case MyHTML_TAG_HEAD:
      case MyHTML_TAG_HR:
      case MyHTML_TAG_I:
      case MyHTML_TAG_IMG:
      case MyHTML_TAG_LI:
      case MyHTML_TAG_LISTING:
      case MyHTML_TAG_MENU:
      case MyHTML_TAG_META:
      case MyHTML_TAG_NOBR:
      case MyHTML_TAG_OL:
      case MyHTML_TAG_P:
      case MyHTML_TAG_PRE:
      case MyHTML_TAG_RUBY:
      case MyHTML_TAG_S:
      case MyHTML_TAG_SMALL:
      case MyHTML_TAG_SPAN:
      case MyHTML_TAG_STRONG:
      case MyHTML_TAG_STRIKE:
      case MyHTML_TAG_SUB:
      case MyHTML_TAG_SUP:
      case MyHTML_TAG_TABLE:
      case MyHTML_TAG_TT:
      case MyHTML_TAG_U:
      case MyHTML_TAG_UL:
      case MyHTML_TAG_VAR:
        return true;
      default:
        return false;
    }
  }

  // Whether the tree builder takes a start tag by the HTML rules, not as
  // foreign content (where an svg <title> or <link> is an ordinary element
  // that may nest).
  static bool html_rules_take(myhtml_tree_t* tree, myhtml_tag_id_t tag) {
    if (tree->open_elements->length == 0) return true;
    myhtml_tree_node_t* adjusted = myhtml_tree_adjusted_current_node(tree);
    return adjusted == nullptr || adjusted->ns == MyHTML_NAMESPACE_HTML ||
           myhtml_tree_is_html_integration_point(tree, adjusted) ||
           (myhtml_tree_is_mathml_integration_point(tree, adjusted) && tag != MyHTML_TAG_MGLYPH &&
            tag != MyHTML_TAG_MALIGNMARK);
  }

  void clear_flattened() {
    for (const myhtml_tag_id_t tag : flattened_) flattened_count_[tag] = 0;
    flattened_.clear();
  }

  // Whether the bytes of a token lie in the markup.
  bool in_input(const myhtml_token_node_t* token) const {
    return token->raw_begin <= input_.size() && token->raw_length <= input_.size() - token->raw_begin;
  }

  // Takes a token of text in the body (see the class comment) when the tree
  // is certain to insert it as a new text node without reading it: a text
  // token of the data state (no end-tag flag, no NUL, no character
  // reference in its bytes), handed over in the in-body insertion mode with
  // an HTML current node, no foster parenting, no pending first-newline check
  // (after <pre>, <listing>, <textarea>), and no text node as the current
  // node's last child (so it is not appended to one; reopened formatting
  // elements only put it into a new element). Text the parser appends to
  // that node later stays in the parser's string and is copied after it. A
  // taken token that did not become a node of its own would lose its text:
  // should one ever, the page is parsed again without taking any.
  void take_data_text(myhtml_tree_t* tree, myhtml_token_node_t* token) {
    constexpr unsigned OTHER = MyHTML_TOKEN_TYPE_CLOSE | MyHTML_TOKEN_TYPE_CLOSE_SELF | MyHTML_TOKEN_TYPE_RAWTEXT |
                               MyHTML_TOKEN_TYPE_SCRIPT | MyHTML_TOKEN_TYPE_RCDATA | MyHTML_TOKEN_TYPE_CDATA |
                               MyHTML_TOKEN_TYPE_PLAINTEXT | MyHTML_TOKEN_TYPE_NULL;
    const auto type = static_cast<unsigned>(token->type);
    if (token->tag_id != MyHTML_TAG__TEXT || (type & MyHTML_TOKEN_TYPE_DATA) == 0 || (type & OTHER) != 0) return;
    if (tree->insert_mode != MyHTML_INSERTION_MODE_IN_BODY || tree->foster_parenting || tree->fragment != nullptr ||
        (tree->flags & MyHTML_TREE_FLAGS_PARSE_FLAG) != 0 || token->raw_length == 0 || !in_input(token))
      return;
    const myhtml_tree_node_t* current = myhtml_tree_current_node(tree);
    if (current == nullptr || current->ns != MyHTML_NAMESPACE_HTML) return;
    if (current->last_child != nullptr && current->last_child->tag_id == MyHTML_TAG__TEXT) return;
    const unsigned found =
        special_bytes(input_.data() + token->raw_begin, token->raw_length, input_.data() + input_.size());
    if ((found & (AMPERSAND | NUL)) != 0) return;
    TakenText& taken = taken_texts_.emplace_back();
    taken.owner = token;
    taken.begin = token->raw_begin;
    taken.length = token->raw_length;
    taken.plain = (found & CR) == 0;
    token->raw_length = 0;
    pending_data_ = token;
    pending_data_has_node_ = false;
  }

  // Whether the text token taken last became a node of its own.
  void check_pending_data() {
    if (pending_data_ != nullptr && !pending_data_has_node_) data_text_lost_ = true;
    pending_data_ = nullptr;
  }

  // Takes a token of raw text (script data or RAWTEXT, not PLAINTEXT)
  // handed over in the text insertion mode: the tree appends it to the
  // current element's text (a new text node, or the text node it already
  // has) without reading it. A token that would be appended to a text node
  // whose text the parser holds is left to it.
  void take_raw_text(myhtml_tree_t* tree, myhtml_token_node_t* token) {
    constexpr unsigned RAW = MyHTML_TOKEN_TYPE_RAWTEXT | MyHTML_TOKEN_TYPE_SCRIPT;
    constexpr unsigned OTHER = MyHTML_TOKEN_TYPE_CLOSE | MyHTML_TOKEN_TYPE_CLOSE_SELF | MyHTML_TOKEN_TYPE_DATA |
                               MyHTML_TOKEN_TYPE_RCDATA | MyHTML_TOKEN_TYPE_CDATA | MyHTML_TOKEN_TYPE_PLAINTEXT;
    const auto type = static_cast<unsigned>(token->type);
    if (token->tag_id != MyHTML_TAG__TEXT || (type & RAW) == 0 || (type & OTHER) != 0) return;
    if (tree->insert_mode != MyHTML_INSERTION_MODE_TEXT || token->raw_length == 0 || !in_input(token)) return;
    const myhtml_tree_node_t* current = myhtml_tree_current_node(tree);
    if (current == nullptr) return;
    const myhtml_token_node_t* owner = token;
    const myhtml_tree_node_t* last = current->last_child;
    if (last != nullptr && last->tag_id == MyHTML_TAG__TEXT && last->token != nullptr) {
      // Appended to the node of the token taken last (the tail of its list).
      if (taken_texts_.empty() || taken_texts_.back().owner != last->token) return;
      owner = last->token;
      taken_texts_.back().next = static_cast<std::uint32_t>(taken_texts_.size());
    }
    TakenText& taken = taken_texts_.emplace_back();
    taken.owner = owner;
    taken.begin = token->raw_begin;
    taken.length = token->raw_length;
    taken.first = owner == token;
    taken.plain = (special_bytes(input_.data() + token->raw_begin, token->raw_length, input_.data() + input_.size()) &
                   (CR | NUL)) == 0;
    token->raw_length = 0;
  }

  static void node_inserted(myhtml_tree_t*, myhtml_tree_node_t* node, void* self) {
    auto& parser = *static_cast<MyHtmlParser*>(self);
    if (parser.previous_ != nullptr && myhtml_node_token(node) == parser.previous_) parser.previous_taken_ = true;
    if (parser.pending_data_ != nullptr && myhtml_node_token(node) == parser.pending_data_)
      parser.pending_data_has_node_ = true;
  }

  void release() {
    if (tree_ != nullptr) myhtml_tree_destroy(tree_);
    if (engine_ != nullptr) myhtml_destroy(engine_);
    tree_ = nullptr;
    engine_ = nullptr;
  }
  myhtml_t* engine_ = nullptr;
  myhtml_tree_t* tree_ = nullptr;
  // The token handed over last, whether a node took it and whether it was
  // dropped past the depth bound.
  myhtml_token_node_t* previous_ = nullptr;
  bool previous_taken_ = false;
  bool previous_dropped_ = false;

  // Flattening (see flatten): open elements allowed, the tags dropped and
  // not closed yet (innermost last) with their number per tag id, and
  // whether text was handed over since the last comment.
  std::size_t max_open_ = 0;
  std::size_t reopen_ = 0;  // formatting elements awaiting reopening, as last looked for
  TreeBuildBudget budget_;
  HtmlParseLimits limits_;
  std::vector<myhtml_tag_id_t> flattened_;
  std::vector<std::uint32_t> flattened_count_;
  bool text_since_boundary_ = false;

  // The text tokens taken during the last parse, in the order handed over.
  std::vector<TakenText> taken_texts_;
  std::string_view input_;
  bool take_ = true;
  // The text token (of the in-body kind) taken last, until the next token is
  // handed over, and whether a node took it; set when one did not.
  const myhtml_token_node_t* pending_data_ = nullptr;
  bool pending_data_has_node_ = false;
  bool data_text_lost_ = false;
};

MyHtmlParser& thread_parser() {
  thread_local MyHtmlParser parser;
  return parser;
}

}  // namespace

// Copies a MyHTML tree into the flat node view in one walk. Strings are
// copied into one byte buffer sized from the markup and viewed at once; in
// the rare document whose strings outgrow it (attributes copied onto many
// reconstructed elements), the buffer is replaced by a larger one and the
// views made so far are moved onto it.
class HtmlDocumentBuilder {
 public:
  using TakenText = MyHtmlParser::TakenText;

  // `taken_texts`: the text tokens the parser took no copy of (see
  // MyHtmlParser), read from `html`.
  static HtmlDocument build(myhtml_tree_t* tree, std::string_view html, std::size_t tags, std::size_t made,
                            const std::vector<TakenText>& taken_texts) {
    HtmlDocumentBuilder b;
    b.reserve(html, tags, made);
    b.index_taken_texts(html, taken_texts);
    b.walk(tree);
    return b.finish();
  }

 private:
  // Sizes the buffers from the markup so that they rarely grow: about one
  // element and one text node per tag, the elements made with no tag of
  // their own, and never more text than markup.
  void reserve(std::string_view html, std::size_t tags, std::size_t made) {
    BufferPool& pool = buffer_pool();
    nodes_ = take_buffer(pool.nodes);
    attributes_ = take_buffer(pool.attributes);
    bytes_ = take_buffer(pool.bytes);
    elements_.clear();
    tag_names_.clear();
    nodes_.reserve(2 * tags + made + 16);
    attributes_.reserve(tags + 16);
    elements_.reserve(tags + made + 16);
    shared_attributes_.clear();
    share_attributes_ = made > 0;
    // Reserved, not sized: only the pages the strings fill are touched.
    bytes_.reserve(html.size() + 4096);
  }

  // A hash table from a node's token to its first taken token.
  void index_taken_texts(std::string_view html, const std::vector<TakenText>& taken_texts) {
    html_ = html;
    taken_texts_ = &taken_texts;
    taken_slots_.clear();
    if (taken_texts.empty()) return;
    int bits = 4;
    while ((std::size_t{1} << bits) < 2 * taken_texts.size()) ++bits;
    taken_shift_ = 64 - bits;
    taken_slots_.assign(std::size_t{1} << bits, TakenText::NONE);
    const std::size_t mask = taken_slots_.size() - 1;
    for (std::uint32_t i = 0; i < taken_texts.size(); ++i) {
      if (!taken_texts[i].first) continue;
      std::size_t k = taken_slot(taken_texts[i].owner);
      while (taken_slots_[k] != TakenText::NONE) k = (k + 1) & mask;
      taken_slots_[k] = i;
    }
  }

  std::size_t taken_slot(const myhtml_token_node_t* owner) const {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(owner) * 0x9E3779B97F4A7C15ull) >> taken_shift_);
  }

  // The text of a node whose first token was taken: the bytes of its taken
  // tokens, each normalised as the parser would have (CR LF and lone CR to
  // LF, NUL to U+FFFD), one after the other, then `appended` (the text the
  // parser holds for the node). nullopt when the token was not taken.
  std::optional<std::string_view> store_taken_text(const myhtml_token_node_t* owner, const char* appended,
                                                   std::size_t appended_size) {
    const std::vector<TakenText>& all = *taken_texts_;
    const std::size_t mask = taken_slots_.size() - 1;
    std::uint32_t first = TakenText::NONE;
    for (std::size_t k = taken_slot(owner); taken_slots_[k] != TakenText::NONE; k = (k + 1) & mask) {
      if (all[taken_slots_[k]].owner == owner) {
        first = taken_slots_[k];
        break;
      }
    }
    if (first == TakenText::NONE) return std::nullopt;
    std::size_t room = appended_size;
    for (std::uint32_t i = first; i != TakenText::NONE; i = all[i].next) {
      const TakenText& t = all[i];
      room += t.length;
      if (t.plain) continue;
      for (const char *p = html_.data() + t.begin, *end = p + t.length;
           (p = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
        room += 2;
    }
    if (room > bytes_.capacity() - bytes_.size()) grow(room);
    const std::size_t at = bytes_.size();
    for (std::uint32_t i = first; i != TakenText::NONE; i = all[i].next) {
      const TakenText& t = all[i];
      const char* p = html_.data() + t.begin;
      const char* const end = p + t.length;
      if (t.plain) {
        bytes_.insert(bytes_.end(), p, end);
        continue;
      }
      const auto find = [end](const char* from, char c) {
        const void* at = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return at != nullptr ? static_cast<const char*>(at) : end;
      };
      const char* cr = find(p, '\r');
      const char* nul = find(p, '\0');
      for (;;) {
        const char* stop = std::min(cr, nul);
        bytes_.insert(bytes_.end(), p, stop);
        if (stop == end) break;
        if (stop == cr) {
          bytes_.push_back('\n');
          p = cr + 1;
          if (p < end && *p == '\n') ++p;
          cr = find(p, '\r');
        } else {
          static constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";
          bytes_.insert(bytes_.end(), REPLACEMENT, REPLACEMENT + 3);
          p = nul + 1;
          nul = find(p, '\0');
        }
      }
    }
    bytes_.insert(bytes_.end(), appended, appended + appended_size);
    return std::string_view(bytes_.data() + at, bytes_.size() - at);
  }

  std::string_view store(const char* data, std::size_t size) {
    if (size > bytes_.capacity() - bytes_.size()) grow(size);
    const std::size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), data, data + size);
    return {bytes_.data() + at, size};
  }

  // A name stored as `prefix` followed by `size` bytes at `data`.
  std::string_view store_name(std::string_view prefix, const char* data, std::size_t size) {
    if (prefix.empty()) return store(data, size);
    if (prefix.size() + size > bytes_.capacity() - bytes_.size()) grow(prefix.size() + size);
    const std::size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), prefix.begin(), prefix.end());
    bytes_.insert(bytes_.end(), data, data + size);
    return {bytes_.data() + at, prefix.size() + size};
  }

  // The prefix of an attribute's qualified name. The parser gives the local
  // name of the attributes foreign elements carry in the XLink, XML and
  // XMLNS namespaces ("href" for xlink:href); they are kept under their
  // qualified names, as a DOM's getAttribute sees them, so that a lookup or
  // a selector for "href" finds only the attribute in no namespace.
  static std::string_view attribute_prefix(myhtml_namespace_t ns, std::string_view local) {
    switch (ns) {
      case MyHTML_NAMESPACE_XLINK:
        return "xlink:";
      case MyHTML_NAMESPACE_XML:
        return "xml:";
      case MyHTML_NAMESPACE_XMLNS:
        return local == "xmlns" ? std::string_view() : std::string_view("xmlns:");
      default:
        return {};
    }
  }

  // Replaces the byte buffer by one with room for `more` bytes, moving every
  // view made so far onto it.
  void grow(std::size_t more) {
    std::vector<char> bigger;
    bigger.reserve(std::max(2 * bytes_.capacity(), bytes_.size() + more + 4096));
    bigger.insert(bigger.end(), bytes_.begin(), bytes_.end());
    const auto old_begin = reinterpret_cast<std::uintptr_t>(bytes_.data());
    const std::uintptr_t old_end = old_begin + bytes_.size();
    char* const new_begin = bigger.data();
    auto move = [&](std::string_view& v) {
      const auto at = reinterpret_cast<std::uintptr_t>(v.data());
      if (at >= old_begin && at <= old_end) v = std::string_view(new_begin + (at - old_begin), v.size());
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
    bytes_.swap(bigger);
  }

  // The document's number for a parser tag id, storing its lower-case name
  // on first sight.
  std::uint32_t local_tag(myhtml_tree_t* tree, myhtml_tag_id_t tag) {
    if (tag >= tag_local_.size()) tag_local_.resize(tag + 1, -1);
    if (tag_local_[tag] >= 0) return static_cast<std::uint32_t>(tag_local_[tag]);
    std::size_t len = 0;
    const char* name = myhtml_tag_name_by_id(tree, tag, &len);
    if (name == nullptr) len = 0;
    std::string_view stored = store(name, len);
    char* lower = bytes_.data() + (bytes_.size() - len);
    for (std::size_t i = 0; i < len; ++i)
      if (lower[i] >= 'A' && lower[i] <= 'Z') lower[i] = static_cast<char>(lower[i] - 'A' + 'a');
    std::size_t local = 0;
    while (local < tag_names_.size() && tag_names_[local] != stored) ++local;
    if (local == tag_names_.size()) {
      tag_names_.push_back(stored);
    } else {
      bytes_.resize(bytes_.size() - len);  // two parser ids for one name share the entry
    }
    tag_local_[tag] = static_cast<std::int32_t>(local);
    used_tags_.push_back(tag);
    return static_cast<std::uint32_t>(local);
  }

  void add_node(myhtml_tree_t* tree, myhtml_tree_node_t* src, myhtml_tag_id_t tag, NodeId parent,
                NodeId& last_element_child) {
    const NodeId self = static_cast<NodeId>(nodes_.size());
    HtmlNode& n = nodes_.emplace_back();
    n.parent = parent;
    if (tag == MyHTML_TAG__TEXT) {
      n.kind = NodeKind::Text;
      n.subtree_end = self + 1;
      std::size_t len = 0;
      const char* t = myhtml_node_text(src, &len);
      std::optional<std::string_view> taken;
      if (!taken_slots_.empty()) taken = store_taken_text(myhtml_node_token(src), t != nullptr ? t : "", len);
      n.text = taken ? *taken : t != nullptr ? store(t, len) : std::string_view(bytes_.data(), 0);
      return;
    }
    n.kind = NodeKind::Element;
    n.html_namespace = myhtml_node_namespace(src) == MyHTML_NAMESPACE_HTML;
    n.tag = local_tag(tree, tag);
    n.name = tag_names_[n.tag];
    // Elements made anew share their token, so their attributes are stored
    // once (a page reopening thousands of elements would copy them each
    // time).
    const myhtml_token_node_t* token = myhtml_node_token(src);
    const bool shares = share_attributes_ && token != nullptr && token->attr_first != nullptr && is_formatting(tag);
    if (shares) {
      const auto [at, fresh] = shared_attributes_.try_emplace(token, 0, 0);
      if (!fresh) {
        n.attr_begin = at->second.first;
        n.attr_count = at->second.second;
        finish_element(self, last_element_child);
        return;
      }
    }
    n.attr_begin = static_cast<std::uint32_t>(attributes_.size());
    for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(src); a != nullptr; a = myhtml_attribute_next(a)) {
      std::size_t klen = 0, vlen = 0;
      const char* k = myhtml_attribute_key(a, &klen);
      const char* v = myhtml_attribute_value(a, &vlen);
      HtmlAttribute& stored = attributes_.emplace_back();
      stored.name = k != nullptr ? store_name(attribute_prefix(myhtml_attribute_namespace(a), {k, klen}), k, klen)
                                 : std::string_view(bytes_.data(), 0);
      stored.value = v != nullptr ? store(v, vlen) : std::string_view(bytes_.data(), 0);
    }
    // Views taken before a store() may have moved with the buffer: `n` is
    // looked up again.
    HtmlNode& element = nodes_[self];
    element.attr_count = static_cast<std::uint32_t>(attributes_.size()) - element.attr_begin;
    if (shares) shared_attributes_[token] = {element.attr_begin, element.attr_count};
    finish_element(self, last_element_child);
  }

  // Links an element to its previous sibling and indexes it.
  void finish_element(NodeId self, NodeId& last_element_child) {
    HtmlNode& element = nodes_[self];
    if (last_element_child != NO_NODE) {
      element.prev_element = last_element_child;
      nodes_[last_element_child].next_element = self;
    }
    last_element_child = self;
    elements_.push_back({self, element.tag});
  }

  void walk(myhtml_tree_t* tree) {
    nodes_.emplace_back();  // the document
    nodes_[0].name = nodes_[0].text = std::string_view(bytes_.data(), 0);
    myhtml_tree_node_t* document = myhtml_tree_get_document(tree);
    if (document == nullptr) {
      nodes_[0].subtree_end = 1;
      return;
    }
    // Iterative pre-order walk: deep documents must not exhaust the stack.
    std::vector<Frame>& stack = scratch_frames();
    stack.clear();
    stack.push_back({myhtml_node_child(document), 0, NO_NODE});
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
      add_node(tree, child, tag, top.id, top.last_element_child);
      if (tag == MyHTML_TAG__TEXT) continue;
      // A template's contents belong to a fragment of their own, outside the
      // document tree: the element stays, empty.
      const bool template_contents = tag == MyHTML_TAG_TEMPLATE && nodes_[id].html_namespace;
      stack.push_back({template_contents ? nullptr : myhtml_node_child(child), id, NO_NODE});
    }
  }

  HtmlDocument finish() {
    HtmlDocument doc;
    // Tag index in one flat array: count, prefix sums, fill in document order.
    const std::size_t tags = tag_names_.size();
    doc.tag_names_.assign(tag_names_.begin(), tag_names_.end());
    doc.tag_offsets_.assign(tags + 1, 0);
    for (const ElementTag& e : elements_) ++doc.tag_offsets_[e.tag + 1];
    for (std::size_t i = 0; i < tags; ++i) doc.tag_offsets_[i + 1] += doc.tag_offsets_[i];
    doc.tag_elements_.resize(doc.tag_offsets_[tags]);
    std::vector<std::uint32_t>& next = scratch_offsets();
    next.assign(doc.tag_offsets_.begin(), doc.tag_offsets_.end() - 1);
    for (const ElementTag& e : elements_) doc.tag_elements_[next[e.tag]++] = e.id;
    for (myhtml_tag_id_t tag : used_tags_) tag_local_[tag] = -1;
    used_tags_.clear();
    // A large page's element list is not kept for the thread's next page.
    if (elements_.capacity() > (std::size_t{1} << 16)) std::vector<ElementTag>().swap(elements_);
    if (taken_slots_.capacity() > (std::size_t{1} << 16)) std::vector<std::uint32_t>().swap(taken_slots_);
    if (shared_attributes_.capacity() > (std::size_t{1} << 12)) {
      absl::flat_hash_map<const myhtml_token_node_t*, std::pair<std::uint32_t, std::uint32_t>>().swap(
          shared_attributes_);
    }
    doc.storage_ = std::move(bytes_);
    doc.attrs_ = std::move(attributes_);
    doc.nodes_ = std::move(nodes_);
    return doc;
  }

  struct Frame {
    myhtml_tree_node_t* next_child;
    NodeId id;
    NodeId last_element_child;
  };
  struct ElementTag {
    NodeId id;
    std::uint32_t tag;
  };

  std::vector<HtmlNode> nodes_;
  std::vector<HtmlAttribute> attributes_;
  std::vector<char> bytes_;  // the strings; its capacity is the room
  std::string_view html_;    // the markup parsed
  const std::vector<TakenText>* taken_texts_ = nullptr;
  // Per-thread scratch, reused from parse to parse.
  std::vector<std::uint32_t>& taken_slots_ = scratch<std::uint32_t, 2>();  // first taken token by node
  int taken_shift_ = 64;
  std::vector<ElementTag>& elements_ = scratch_elements();  // every element with its tag number
  std::vector<std::string_view>& tag_names_ = scratch_tag_names();
  std::vector<std::int32_t>& tag_local_ = scratch_tag_map();  // MyHTML tag id -> number, -1 unset
  std::vector<myhtml_tag_id_t>& used_tags_ = scratch_used_tags();
  // The attributes stored for a formatting element's token (begin, count),
  // when the parse made elements anew.
  bool share_attributes_ = false;
  absl::flat_hash_map<const myhtml_token_node_t*, std::pair<std::uint32_t, std::uint32_t>>& shared_attributes_ =
      scratch_shared_attributes();
  static absl::flat_hash_map<const myhtml_token_node_t*, std::pair<std::uint32_t, std::uint32_t>>&
  scratch_shared_attributes() {
    thread_local absl::flat_hash_map<const myhtml_token_node_t*, std::pair<std::uint32_t, std::uint32_t>> map;
    return map;
  }

  template <typename T, int N = 0>
  static std::vector<T>& scratch() {
    thread_local std::vector<T> v;
    return v;
  }
  static std::vector<ElementTag>& scratch_elements() { return scratch<ElementTag>(); }
  static std::vector<std::string_view>& scratch_tag_names() { return scratch<std::string_view>(); }
  static std::vector<std::int32_t>& scratch_tag_map() { return scratch<std::int32_t>(); }
  static std::vector<myhtml_tag_id_t>& scratch_used_tags() { return scratch<myhtml_tag_id_t>(); }
  static std::vector<Frame>& scratch_frames() { return scratch<Frame>(); }
  static std::vector<std::uint32_t>& scratch_offsets() { return scratch<std::uint32_t, 1>(); }
};

HtmlDocument parse_html(std::string_view html, std::size_t max_depth) {
  std::string rewritten;
  std::size_t tags = 0;
  const std::string_view input = html_parser_input(html, rewritten, &tags);
  MyHtmlParser& parser = thread_parser();
  myhtml_tree_t* tree = parser.parse(input, max_depth);
  if (tree == nullptr) return HtmlDocument();
  HtmlDocument document = HtmlDocumentBuilder::build(tree, input, tags, parser.elements_made(), parser.taken_texts());
  document.limits_ = parser.limits();
  // The tree of a large page costs hundreds of bytes per element: it is not
  // kept for the thread's next page.
  constexpr std::size_t KEEP_TREE_BELOW_BYTES = std::size_t{1} << 20;
  if (input.size() >= KEEP_TREE_BELOW_BYTES) parser.shrink();
  return document;
}

}  // namespace pellark
