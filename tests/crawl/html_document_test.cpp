#include "crawl/html_document.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <thread>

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
  constexpr int kLinks = 40000;
  std::string html = "<html><title>Links</title>";
  for (int i = 0; i < kLinks; ++i) html += "<a href=\"/l" + std::to_string(i) + "\">x</a>";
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

  ASSERT_EQ(links, static_cast<std::size_t>(kLinks));
  EXPECT_LE(kept / kLinks, 680u) << kept << " bytes kept";
}

}  // namespace
}  // namespace pellark
