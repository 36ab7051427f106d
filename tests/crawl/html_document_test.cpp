#include "crawl/html_document.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pellark {
namespace {

// "&nGt;" decodes to six bytes (U+226B U+20D2): text made of it outgrows the
// markup, so the document's byte buffer must grow while nodes and attributes
// already view it.
TEST(HtmlDocument, DecodedTextLongerThanTheMarkupStaysIntact) {
  std::string refs, decoded;
  for (int i = 0; i < 3000; ++i) {
    refs += "&nGt;";
    decoded += "\u226B\u20D2";
  }
  const std::string html = "<html lang=en><head><title>" + refs + "</title></head><body><p id=first title=\"" + refs +
                           "\">" + refs + "</p><a href=/next>next</a><p id=last>end</p></body></html>";
  ASSERT_GT(decoded.size() * 3, html.size());
  // Parsed on a fresh thread: no buffer kept from an earlier, larger page.
  HtmlDocument doc;
  std::thread([&] { doc = parse_html(html); }).join();

  const auto titles = doc.elements_named("title");
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(doc.descendant_text(titles[0], ""), decoded);
  const auto paragraphs = doc.elements_named("p");
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_EQ(doc.attribute(paragraphs[0], "title"), decoded);
  EXPECT_EQ(doc.descendant_text(paragraphs[0], ""), decoded);
  EXPECT_EQ(doc.attribute(paragraphs[1], "id"), "last");
  EXPECT_EQ(doc.descendant_text(paragraphs[1], ""), "end");
  const auto links = doc.elements_named("a");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(doc.node(links[0]).name, "a");
  EXPECT_EQ(doc.attribute(links[0], "href"), "/next");
  EXPECT_EQ(doc.attribute(doc.root_element(), "lang"), "en");
}

// What a browser's DOM holds for markup the parser library reads otherwise:
// NULs (ignored in text, U+FFFD elsewhere; the library garbled the text
// around them), attributes in the XLink namespace, template contents.
TEST(HtmlDocument, MatchesTheBrowsersDocumentTree) {
  using namespace std::string_literals;
  struct Case {
    std::string html;
    std::string tag;       // the first element of this name
    std::string expected;  // its descendant text joined by "|", or the attribute below
    std::string attribute = {};
  } cases[] = {
      {"<h1>ab\0\0cd\0ef ghij</h1>"s, "h1", "abcdef ghij"},
      {"<title>a\0b</title>"s, "title", "a\uFFFDb"},
      {"<textarea>a\0b</textarea>"s, "textarea", "a\uFFFDb"},
      {"<script>a\0b</script>"s, "script", "a\uFFFDb"},
      {"<table><tr><td>a\0b</td></tr></table>"s, "td", "ab"},
      {"<p title='a\0b'>x</p>"s, "p", "a\uFFFDb", "title"},
      {"<svg><text>a\0b</text></svg>"s, "text", "a\uFFFDb"},
      {"<svg><foreignObject>a\0b</foreignObject></svg>"s, "foreignobject", "ab"},
      {"<math><mi>a\0b</mi></math>"s, "mi", "ab"},
      // The tree keeps the template element, without its contents.
      {"<div>a<template><p>hidden</p>words</template>b</div>", "div", "a|b"},
      {"<svg><a xlink:href='/x'>x</a></svg>", "a", "/x", "xlink:href"},
  };
  for (const Case& c : cases) {
    const HtmlDocument doc = parse_html(c.html);
    const auto found = doc.elements_named(c.tag);
    ASSERT_FALSE(found.empty()) << c.html;
    if (c.attribute.empty()) {
      EXPECT_EQ(doc.descendant_text(found[0], "|"), c.expected) << c.html;
    } else {
      EXPECT_EQ(doc.attribute(found[0], c.attribute), c.expected) << c.html;
    }
  }

  // Only attributes in no namespace answer to their local name.
  const HtmlDocument svg = parse_html(
      "<svg xmlns:xlink='http://www.w3.org/1999/xlink' xml:lang=en><a xlink:href='/x'>x</a><a href='/y'>y</a></svg>");
  const auto links = svg.elements_named("a");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_FALSE(svg.attribute(links[0], "href").has_value());
  EXPECT_EQ(svg.attribute(links[1], "href"), "/y");
  const NodeId root = svg.elements_named("svg")[0];
  EXPECT_EQ(svg.attribute(root, "xmlns:xlink"), "http://www.w3.org/1999/xlink");
  EXPECT_EQ(svg.attribute(root, "xml:lang"), "en");
  EXPECT_FALSE(svg.attribute(root, "lang").has_value());
  EXPECT_TRUE(parse_html("<template><a href=/t>t</a></template>").elements_named("a").empty());
}

// Text is read from the markup where the parser would only have copied it
// (the content of raw-text elements, text in the body without a character
// reference): it must come out as the parser would have made it (line
// breaks normalised; in raw text nothing decoded, "<" kept), in every place
// such text can stand, next to text the parser decodes itself, and the text
// the parser does examine (first newlines, table text, foreign content)
// unchanged.
TEST(HtmlDocument, TextReadFromTheMarkupIsWhatTheParserMakes) {
  struct Case {
    std::string html;
    std::string tag;       // the first element of this name
    std::string expected;  // its descendant text joined by "|"
  } cases[] = {
      {"<script>a\r\nb\rc\n\r\r\nd</script>", "script", "a\nb\nc\n\n\nd"},
      {"<style>p>b{x:y}\r</style>", "style", "p>b{x:y}\n"},
      {"<script>if (a<b) x('</div>') &amp;</script>", "script", "if (a<b) x('</div>') &amp;"},
      {"<script><!--<script>x</script>y--></script>", "script", "<!--<script>x</script>y-->"},
      {"<table><script>t\r\n</script><tr><td>c</td></tr></table>", "script", "t\n"},
      {"<table><style>s</style>x</table>", "style", "s"},
      {"<p><b>b<style>s\r</style></p>c</b>", "style", "s\n"},
      {"<xmp>a<b>&amp;\r\n</xmp>", "xmp", "a<b>&amp;\n"},
      {"<iframe>x<y>\r</iframe>", "iframe", "x<y>\n"},
      {"<noembed>a\r\n</noembed>", "noembed", "a\n"},
      {"<noframes>n<p></noframes>", "noframes", "n<p>"},
      {"<svg><style>a &amp; b\r\n</style></svg>", "style", "a & b\n"},
      {"<title>a &amp;\r\nb</title>", "title", "a &\nb"},
      {"<textarea>\r\na &lt;\r</textarea>", "textarea", "a <\n"},
      {"<script>unterminated\r", "script", "unterminated\n"},
      {"<style>", "style", ""},
      {"<frameset><style>x</style></frameset>", "frameset", ""},
      {"<head><style> </style><script>\r\n</script></head>", "head", " |\n"},
      {"<plaintext>a\r\n<b>&amp;", "plaintext", "a\n<b>&amp;"},
      {"<p>one\r\ntwo\rthree</p>", "p", "one\ntwo\nthree"},
      {"<p>a &amp; b<x-y></x-y>c</p>", "p", "a & b|c"},
      {"<p>plain<br>more &lt;decoded&gt; text</p>", "p", "plain|more <decoded> text"},
      // Text after an ignored tag joins the text node before it.
      {"<div>first</span>second &amp; third</div>", "div", "firstsecond & third"},
      {"<div>first<frame>second</div>", "div", "firstsecond"},
      {"<pre>\nkept\r\nlines</pre>", "pre", "kept\nlines"},
      {"<pre>\r\n\nsecond</pre>", "pre", "\nsecond"},
      {"<listing>\ntext</listing>", "listing", "text"},
      {"<table>foster<tr><td>cell</td></tr></table>", "body", "foster|cell"},
      {"<div>a<table>b<tr><td>c</table></div>", "div", "ab|c"},
      {"<p><b>bold<i>both</b>italic</i> after</p>", "p", "bold|both|italic| after"},
      {"<svg><text>svg \r\ntext</text></svg>", "text", "svg \ntext"},
      {"<math><mi>x\r</mi></math>", "mi", "x\n"},
      {"<select><option>o\r\n1</option></select>", "option", "o\n1"},
      {"<ul><li>one<li>two\r</ul>", "ul", "one|two\n"},
  };
  for (const Case& c : cases) {
    const HtmlDocument doc = parse_html(c.html);
    const auto found = doc.elements_named(c.tag);
    ASSERT_FALSE(found.empty()) << c.html;
    EXPECT_EQ(doc.descendant_text(found[0], "|"), c.expected) << ::testing::PrintToString(c.html);
  }
}

// Bytes malloc has handed out and not had back, in every arena and mapping.
std::size_t bytes_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// What a thread keeps of a page of links once the page's document is gone:
// the parser's tree, which it reuses for the next page below 1 MiB. Per link
// (<a href="/lN">x</a>: an element, its attribute, a text node) that is two
// parser tokens (start tag and text; the end tag's is reused), two tree nodes,
// one parser attribute and their strings: 626 bytes measured, set-up
// included; with every end tag kept it was 737, and a staged copy of the
// document kept per thread adds about 190.
TEST(HtmlDocument, ParserTreeKeptPerLinkStaysBounded) {
  constexpr int LINKS = 40000;
  std::string html = "<html><title>Links</title>";
  for (int i = 0; i < LINKS; ++i) html += "<a href=\"/l" + std::to_string(i) + "\">x</a>";
  html += "</html>";
  ASSERT_LT(html.size(), std::size_t{1} << 20);

  std::size_t kept = 0, links = 0;
  // A fresh thread: its own parser, and no document buffers kept from
  // earlier tests.
  std::thread([&] {
    const std::size_t before = bytes_in_use();
    HtmlDocument doc = parse_html(html);
    links = doc.elements_named("a").size();
    // Destroyed on a thread that never parsed, the document frees its
    // buffers instead of keeping them for that thread's next page.
    std::thread([gone = std::move(doc)] {}).join();
    kept = bytes_in_use() - before;
  }).join();

  ASSERT_EQ(links, static_cast<std::size_t>(LINKS));
  EXPECT_LE(kept / LINKS, 680u) << kept << " bytes kept";
}

// The deepest element below the body, counted from the body's children.
std::size_t depth_below_body(const HtmlDocument& doc) {
  std::vector<std::size_t> depth(doc.size(), 0);
  std::size_t deepest = 0;
  for (NodeId i = 1; i < doc.size(); ++i) {
    depth[i] = depth[doc.node(i).parent] + 1;
    if (doc.node(i).kind == NodeKind::Element) deepest = std::max(deepest, depth[i]);
  }
  return deepest > 2 ? deepest - 2 : 0;  // html and body
}

// Past the depth bound (3 here) start tags are dropped with their end tags;
// the depth is the tree builder's own, so what it closes by itself (an open
// link, a list item, a paragraph) never counts. The text on either side of a
// dropped tag stays two texts, headings and links are still read, and no
// nesting gets the tree past the bound by more than the few levels kept.
TEST(HtmlDocument, FlattenedPastTheDepthBoundTheTreeBuilderReaches) {
  struct Case {
    std::string html;
    std::string tag;       // every element of this name
    std::string expected;  // their descendant texts joined by "|", each in []
  } cases[] = {
      {"<div><div><div><div>x</div><a href=y>l</a></div></div></div>", "div", "[x|l][x|l][x|l]"},
      // Raw text keeps its tags (dropped, its content would be read as markup).
      {"<div><div><div><span><script>s<b></script>t</span>", "script", "[s<b>]"},
      // Closing a kept element closes the dropped ones inside it.
      {"<div><div><div><i><b>x</div>y<div>z", "div", "[x|y|z][x|y|z][x][z]"},
      // An <a> closes the open one: every link is one level deep.
      {"<div><div><div><a>1<a>2<a>3<a>4<a>5<a>6", "a", "[1][2][3][4][5][6]"},
      {"<ul><li><a href=/1>one</li>\n<li><a href=/2>two</li>\n<li><a href=/3>three</li></ul>", "li",
       "[one][two][three]"},
      {"<p>a<p>b<p>c<p>d<p>e", "p", "[a][b][c][d][e]"},
      // Elements past the bound leave their texts apart.
      {"<div><div><div><span>alpha</span><span>beta</span>", "div", "[alpha|beta][alpha|beta][alpha|beta]"},
      {"<b><i><u><s>one</s><s>two</s>", "u", "[one|two]"},
      // Headings, void elements and templates past the bound.
      {"<div><div><div><div><h1>Title</h1>text<img alt=i><br>", "h1", "[Title]"},
      {"<div><div><div><div><h2>Sub</h2><template>hidden</template>text", "div", "[Sub|text][Sub|text][Sub|text]"},
  };
  for (const Case& c : cases) {
    const HtmlDocument doc = parse_html(c.html, 3);
    std::string found;
    for (NodeId id : doc.elements_named(c.tag)) found += "[" + doc.descendant_text(id, "|") + "]";
    EXPECT_EQ(found, c.expected) << c.html;
  }

  // Nesting of every kind the tree builder builds deep stays within the
  // bound and the few levels kept past it.
  for (const std::string unit :
       {"<div>", "<ul><li>", "<table><tr><td>", "<b><i><u>", "<a><table><td>", "<object><a>", "<svg><title>",
        "<math><mi><svg><desc>", "<h1><span>", "<select><option>", "<div>x<span>y", "<a><h2><a><h3>",
        "<svg><g><foreignObject><a href=x>", "<a href=x><object>", "<a href=x><template>", "<a href=x><td><table>",
        "<svg><a href=x>", "<math><mi><mtext><svg><title>"}) {
    std::string html;
    for (int i = 0; i < 200; ++i) html += unit;
    EXPECT_LE(depth_below_body(parse_html(html, 3)), 3u + 4u + 2u) << unit;
  }
  // Formatting elements closed by another element's end tag stay listed,
  // and the tree builder makes new ones of them at every tag: as many as the
  // page's budget allows (unbounded, 5,000 of them made 12.5 million
  // nodes). The row says how many were not.
  std::string reopening;
  for (int i = 0; i < 5000; ++i) reopening += "<div><b id=" + std::to_string(i) + "></div>";
  const HtmlDocument reopened = parse_html(reopening);
  EXPECT_LT(reopened.size(), 2 * 5000u + 16384u + reopening.size() / 8 + 16);
  EXPECT_GT(reopened.limits().formatting_not_reopened, 1000u);
  EXPECT_EQ(reopened.limits().flattened, 0u);
  EXPECT_EQ(parse_html("<p><b>bold<p>still bold").limits().formatting_not_reopened, 0u);
}

// Unguarded, 100,000 nested elements keep the parser busy for many seconds;
// inside an svg <title> too, which holds markup, not raw text. Past the
// bound the elements no longer nest, but their text, headings and links are
// read, and the page's own end tags close what was kept.
TEST(HtmlDocument, DeepPagesParseFlattenedPastTheBound) {
  for (const std::string prefix : {"", "<svg><title>"}) {
    std::string deep = prefix;
    for (int i = 0; i < 100000; ++i) deep += "<div><span>";
    deep += "<h1 id=x>deep</h1><a href='/after'>after</a>";
    for (int i = 0; i < 100000; ++i) deep += "</span></div>";
    deep += "<b>closed</b>";
    const HtmlDocument doc = parse_html(deep);
    EXPECT_EQ(doc.elements_named("div").size() + doc.elements_named("span").size(),
              MAX_HTML_OPEN_ELEMENTS - (prefix.empty() ? 0 : 2))
        << prefix;
    ASSERT_EQ(doc.elements_named("h1").size(), 1u) << prefix;
    EXPECT_EQ(doc.descendant_text(doc.elements_named("h1")[0], ""), "deep") << prefix;
    ASSERT_EQ(doc.elements_named("a").size(), 1u) << prefix;
    EXPECT_EQ(doc.attribute(doc.elements_named("a")[0], "href"), "/after") << prefix;
    ASSERT_EQ(doc.elements_named("b").size(), 1u) << prefix;
    EXPECT_EQ(doc.node(doc.node(doc.elements_named("b")[0]).parent).name, prefix.empty() ? "body" : "title") << prefix;
  }
}

// Pages of the real bound's size: unclosed links, forgotten </a> in a list,
// text and headings past the bound.
TEST(HtmlDocument, EveryLinkAndWordOfLargeUnclosedPages) {
  std::string bare, listing;
  for (int i = 0; i < 3000; ++i) bare += "<a href=/u" + std::to_string(i) + ">link" + std::to_string(i) + " ";
  listing = "<ul>";
  for (int i = 0; i < 2500; ++i)
    listing += "<li><a href=/u" + std::to_string(i) + ">entry" + std::to_string(i) + "</li>\n";
  for (const auto& [html, count] : {std::pair{bare, 3000u}, std::pair{listing, 2500u}}) {
    const HtmlDocument doc = parse_html(html);
    std::set<std::string> hrefs;
    for (NodeId id : doc.elements_named("a")) {
      const std::string href(*doc.attribute(id, "href"));
      hrefs.insert(href);
      // Each link holds its own text, not a later one's ("link12" or
      // "entry12" in /u12; a link the tree builder reopened holds white
      // space).
      std::string digits;
      for (const char c : doc.descendant_text(id, ""))
        if (c >= '0' && c <= '9') digits += c;
      if (!digits.empty()) {
        EXPECT_EQ(href, "/u" + digits);
      }
    }
    EXPECT_EQ(hrefs.size(), count);
    EXPECT_LE(depth_below_body(doc), 4u);
  }
}

}  // namespace
}  // namespace pellark
