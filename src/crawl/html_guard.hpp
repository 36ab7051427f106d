// A guard applied to markup before it reaches the HTML parser library: a
// rewrite of the input the library is known to mishandle. (The depth of
// open elements is bounded as the document is parsed: see parse_html.)
// Thread-safety: pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellark {

// The markup to hand to the parser: `html` with a start or end tag left open
// at the end dropped, and with no NUL byte left (in `storage`, when anything
// changed). Both are what the HTML parser does anyway: the tokenizer drops a
// tag that the input ends in; a NUL in text is ignored by the tree builder
// (dropped here), except in foreign content (svg, math) outside its HTML
// integration points, where it becomes U+FFFD, as it does in tags,
// attribute values, raw text (script, style, title, textarea, ...) and
// comments. The parser library itself garbles the text around a NUL.
// Text that the parser library trims of its leading white space (the first
// text before the body opens, and text in a column group) gets an empty
// comment between that white space and the rest: the library trims a text
// by moving its start without shrinking its recorded capacity, so text
// appended to it later (an adjacent text after an ignored tag) is written
// past its buffer. With the white space a token of its own, nothing is
// trimmed; the document gains one comment node and no text changes.
// The scan follows start and end tags the way the parser does in the common
// cases, to tell foreign content and raw text: comments, declarations and
// the content of raw-text elements (script, style, title, textarea, ...)
// hold no tags, except in svg and math outside their HTML integration
// points, where those names open ordinary elements. Everything after a
// <plaintext> start tag is text.
// When `tags` is given, it receives the number of tags the scan passed (a
// size hint for the document built from the markup).
std::string_view html_parser_input(std::string_view html, std::string& storage, std::size_t* tags = nullptr);

}  // namespace pellark
