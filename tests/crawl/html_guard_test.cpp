#include "crawl/html_guard.hpp"

#include <gtest/gtest.h>

#include "crawl/html_document.hpp"

namespace pellark {
namespace {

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
      // No tags in comments, declarations or raw text; ">" in a quoted value;
      // an svg <title> holds markup.
      {"<!-- <p --><!DOCTYPE html><script>\0<p</SCRIPT >\0<p title='>'>\0"sv,
       "<!-- <p --><!DOCTYPE html><script>\uFFFD<p</SCRIPT ><p title='>'>"sv},
      {"<svg><title>\0<p>\0</p></title><text>\0"sv, "<svg><title><p></p></title><text>\uFFFD"sv},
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
  for (const Case& c : cases) EXPECT_EQ(html_parser_input(c.html, storage), c.input) << c.html;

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
