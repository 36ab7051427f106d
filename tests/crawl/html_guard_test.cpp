#include "crawl/html_guard.hpp"

#include <gtest/gtest.h>

#include "crawl/html_document.hpp"

namespace pellark {
namespace {

TEST(HtmlGuard, CutsWhereTheOpenElementDepthWouldPassTheBound) {
  struct Case {
    std::string_view html, kept;  // kept "" means the whole input
  } cases[] = {
      {"<div><div><div><div>x", "<div><div><div>"},
      {"<div></div><div></div><div></div><div></div>", ""},
      // Void, self-closing and sibling-closed elements add no depth.
      {"<div><p><p><li><LI><br><img><svg/><div><div>x", ""},
      // An end tag closes what was opened after its element; a stray one is ignored.
      {"<div><span><span></DIV><div><div>x", ""},
      {"</div></div><div><div><div><div>x", "</div></div><div><div><div>"},
      // No tags in comments, declarations or raw text; ">" in a quoted value.
      {"<!-- <div><div><div><div> --><!DOCTYPE html><script><div><div><div><div></SCRIPT ><b>", ""},
      {"<div title='>'><div a=\"<b>\"><div><div>", "<div title='>'><div a=\"<b>\"><div>"},
      {"<plaintext><div><div><div><div>", ""},
      // In svg and math a <title> or <style> holds markup, except at an HTML
      // integration point (foreignObject, desc, title; mi, mtext, ...).
      {"<svg><title><div><div><div><div>x", "<svg><title><div>"},
      {"<svg><style><div><div></style><div><div>", "<svg><style><div>"},
      {"<svg><foreignObject><style><div><div><div></style>", ""},
      {"<math><mi><title><b><b><b><b></title>", ""},
      {"<div><div><div><!--", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut_html_at_depth(c.html, 3), c.kept.empty() ? c.html : c.kept) << c.html;
  }
}

TEST(HtmlGuard, DeepPagesParseFlattenedPastTheBound) {
  // Unguarded, 100,000 nested elements keep the parser busy for many seconds;
  // inside an svg <title> too, which holds markup, not raw text. Past the
  // bound the elements no longer nest, but their text and links are read.
  for (const std::string prefix : {"", "<svg><title>"}) {
    std::string deep = prefix;
    for (int i = 0; i < 100000; ++i) deep += "<div><span>";
    deep += "<p id=x>deep</p><a href='/after'>after</a>";
    for (int i = 0; i < 100000; ++i) deep += "</span></div>";
    deep += "<b>closed</b>";
    const HtmlDocument doc = parse_html(deep);
    EXPECT_EQ(doc.elements_named("div").size() + doc.elements_named("span").size(),
              MAX_HTML_OPEN_ELEMENTS - (prefix.empty() ? 0 : 2))
        << prefix;
    ASSERT_EQ(doc.elements_named("p").size(), 1u) << prefix;
    EXPECT_EQ(doc.descendant_text(doc.elements_named("p")[0], ""), "deep") << prefix;
    ASSERT_EQ(doc.elements_named("a").size(), 1u) << prefix;
    EXPECT_EQ(doc.attribute(doc.elements_named("a")[0], "href"), "/after") << prefix;
    // Every dropped start tag's end tag went with it: the page's own end
    // tags close what was kept, and what follows sits at the top again.
    ASSERT_EQ(doc.elements_named("b").size(), 1u) << prefix;
    EXPECT_EQ(doc.node(doc.node(doc.elements_named("b")[0]).parent).name, prefix.empty() ? "body" : "title") << prefix;
  }
}

TEST(HtmlGuard, ParserInputFlattensPastTheBound) {
  std::string storage;
  struct Case {
    std::string_view html, input;
  } cases[] = {
      // A dropped start tag takes its end tag along; a link keeps its tags.
      {"<div><div><div><div>x</div><a href=y>l</a></div></div></div>",
       "<div><div><div>x<a href=y>l</a></div></div></div>"},
      // Raw text keeps its tags (its content is no markup).
      {"<div><div><div><span><script>s<b></script>t</span>", "<div><div><div><script>s<b></script>t"},
      // Closing a kept element closes the dropped ones inside it.
      {"<div><div><div><i><b>x</div>y<div>z", "<div><div><div>x</div>y<div>z"},
      // A link past the bound opens at most a few levels.
      {"<div><div><div><a>1<a>2<a>3<a>4<a>5", "<div><div><div><a>1<a>2<a>3<a>45"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_parser_input(c.html, storage, 3), c.input) << c.html;
}

TEST(HtmlGuard, ParserInputDropsAnOpenLastTagAndNulsAsTheParserWould) {
  using namespace std::string_view_literals;
  std::string storage;
  const std::string_view plain = "<p id=a>text</p>";
  EXPECT_EQ(html_parser_input(plain, storage).data(), plain.data());
  struct Case {
    std::string_view html, input;
  } cases[] = {
      // NULs: dropped from text, U+FFFD in tags, raw text, comments and
      // foreign content outside its HTML integration points.
      {"a\0b<p\0 x='\0'>c\0</p\0>"sv, "ab<p\uFFFD x='\uFFFD'>c</p\uFFFD>"sv},
      {"<title>\0</title><script>\0</script><!--\0-->\0"sv,
       "<title>\uFFFD</title><script>\uFFFD</script><!--\uFFFD-->"sv},
      {"<svg><text>\0</text><desc>\0</desc></svg>\0"sv, "<svg><text>\uFFFD</text><desc></desc></svg>"sv},
      {"\0\0"sv, ""},
      {"text<h\xC3\xA9tml", "text"},
      {"text<p a='>", "text"},
      {"text</di", "text"},
      {"a < b <", "a < b <"},  // no tag was opened
      {"<script>x<h", "<script>x<h"},
      {"<div><div><div><div>", "<div><div><div>"},
      // Leading white space of text the library would trim goes into a
      // token of its own.
      {"\n\n}</t>le<>ysp><\n", "\n\n<!---->}</t>le<>ysp><\n"},
      {"<!doctype html>\n<html><head><title> t </title></head>\n x",
       "<!doctype html>\n<html><head><title> t </title></head>\n <!---->x"},
      {"<table><colgroup>\n x</table>", "<table><colgroup>\n <!---->x</table>"},
      {"<body>\n x\n y", "<body>\n x\n y"},
      {"x\n<p> y", "x\n<p> y"},
      // A NUL the tree builder ignores counts with the white space around it.
      {"\0\n\r x"sv, "\n\r <!---->x"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_parser_input(c.html, storage, 3), c.input) << c.html;

  // Pages on which the parser library wrote past a text's buffer (reported
  // under AddressSanitizer): trimmed leading white space, then more text.
  const std::string pages[] = {
      std::string(11, '\n') + "}</t>le<>ysp><\n",
      "<!doctype html>" + std::string(11, '\n') + "}</t>le<>ysp><\n",
      "<table><colgroup>" + std::string(40, ' ') + "x</t>yy</t>zzzzzzzzzzzz",
      "\n" + std::string(10, '\r') + std::string("\xff<h\0\0\0\x04tmlml", 12),
      std::string(17, ' ') + "x<h\uFFFD\uFFFD\uFFFD\x04tmlml",
      std::string(11, ' ') + "x<h\u00e9\u00e9tmlml",
      std::string("\0\n", 2) + std::string(10, '\r') + std::string("\xff<\0titl\x01@\xb9\xb9\xb9\xb9", 13),
  };
  for (const std::string& page : pages) {
    const HtmlDocument doc = parse_html(page);
    EXPECT_NE(doc.root_element(), NO_NODE);
  }
}

}  // namespace
}  // namespace pellark
