// Guards applied to markup before it reaches the HTML parser library: a cut
// that bounds the depth of open elements (the library's cost per tag grows
// with that depth, so a deeply nested page would hold a worker for hours)
// and a rewrite of the input the library is known to mishandle.
// Thread-safety: pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellark {

// Open-element depth past which a document is cut.
inline constexpr std::size_t MAX_HTML_OPEN_ELEMENTS = 2048;

// The longest prefix of `html` whose estimated open-element depth stays at
// or below `max_depth`: the document is cut just before the start tag that
// would pass it. The estimate follows start and end tags the way the parser
// does in the common cases: void elements, self-closing tags and elements
// that close themselves when a sibling of their kind opens (p, li, td, ...)
// add no depth; an end tag closes its most recent open element of the same
// name with everything opened after it, and is ignored when none is open;
// comments, declarations and the content of raw-text elements (script,
// style, title, textarea, ...) hold no tags, except in svg and math outside
// their HTML integration points, where those names open ordinary elements.
// Everything after a <plaintext> start tag is text. A page within the bound
// comes back whole.
std::string_view cut_html_at_depth(std::string_view html, std::size_t max_depth = MAX_HTML_OPEN_ELEMENTS);

// The markup to hand to the parser: `html` flattened past the depth bound,
// with a start or end tag left open at the end dropped, and with no NUL byte
// left (in `storage`, when anything changed). Both are what the HTML parser
// does anyway: the tokenizer drops a tag that the input ends in; a NUL in
// text is ignored by the tree builder (dropped here), except in foreign
// content (svg, math) outside its HTML integration points, where it becomes
// U+FFFD, as it does in tags, attribute values, raw text (script, style,
// title, textarea, ...) and comments. The parser library itself garbles the
// text around a NUL.
// Text that the parser library trims of its leading white space (the first
// text before the body opens, and text in a column group) gets an empty
// comment between that white space and the rest: the library trims a text
// by moving its start without shrinking its recorded capacity, so text
// appended to it later (an adjacent text after an ignored tag) is written
// past its buffer. With the white space a token of its own, nothing is
// trimmed; the document gains one comment node and no text changes.
// Flattening: where cut_html_at_depth would cut, the start tags that would
// pass the bound are dropped instead, with the end tags that close them, so
// the text, links and images after the cut stay in the document, attached to
// the deepest element kept. Raw-text and plaintext elements keep their tags
// (their content opens nothing), and so do a link or a template for a few
// levels more (a link keeps its address; a template's content stays out of
// the page). The depth the parser meets stays within a few levels of the
// bound.
// When `tags` is given, it receives the number of tags the scan passed (a
// size hint for the document built from the markup).
std::string_view html_parser_input(std::string_view html, std::string& storage,
                                   std::size_t max_depth = MAX_HTML_OPEN_ELEMENTS, std::size_t* tags = nullptr);

}  // namespace pellark
