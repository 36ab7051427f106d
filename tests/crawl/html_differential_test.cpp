// Every page read as a browser builds it: the generated pages of
// tests/crawl/html_differential.mjs (malformed markup of the kinds found in
// the wild, and pages around the parser's bounds), read by the core and by
// an HTML Standard parser (parse5), must read the same: links in order with
// their text, headings, title, link and meta elements, and words.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "crawl/html_document.hpp"
#include "crawl/page_extraction.hpp"
#include "lib/json.hpp"

namespace pellark {
namespace {

// Text as one line: the texts joined by a space, runs of white space one
// space, trimmed (as the script's `line`).
std::string line(const HtmlDocument& doc, NodeId id) {
  std::string out;
  bool space = false;
  doc.for_each_descendant_text(id, [&](std::string_view text) {
    space = true;
    for (const char c : text) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
        space = true;
        continue;
      }
      if (space && !out.empty()) out += ' ';
      space = false;
      out += c;
    }
  });
  return out;
}

void add(std::string& list, const std::string& item) {
  if (!list.empty()) list += '\n';
  list += item;
}

struct Reads {
  std::string links, headings, title, heads, words;
};

Reads read_page(const HtmlDocument& doc) {
  Reads r;
  bool titled = false;
  const auto value = [&](NodeId id, std::string_view name) {
    return std::string(doc.attribute(id, name).value_or(""));
  };
  for (NodeId id = 0; id < doc.size(); ++id) {
    const HtmlNode& n = doc.node(id);
    if (n.kind != NodeKind::Element || !n.html_namespace) continue;
    if (n.name == "a" && doc.attribute(id, "href")) add(r.links, value(id, "href") + "\t" + line(doc, id));
    if (n.name.size() == 2 && n.name[0] == 'h' && n.name[1] >= '1' && n.name[1] <= '6')
      add(r.headings, std::string(n.name) + "\t" + line(doc, id));
    if (n.name == "title" && !titled) {
      r.title = line(doc, id);
      titled = true;
    }
    if (n.name == "link") add(r.heads, value(id, "rel") + "\t" + value(id, "href") + "\t" + value(id, "hreflang"));
    if (n.name == "meta" && doc.attribute(id, "name")) add(r.heads, value(id, "name") + "\t" + value(id, "content"));
  }
  r.words = std::string(page_content_summary(doc, nullptr, {}).text);
  return r;
}

// Texts of a failure, cut short unless pages were given to check.
std::string excerpt(const std::string& html) {
  if (html.size() <= 400 || std::getenv("PELLARK_DIFFERENTIAL_PAGES") != nullptr) return html;
  return html.substr(0, 400) + "… (" + std::to_string(html.size()) + " bytes)";
}

TEST(HtmlDifferential, EveryGeneratedPageReadsAsTheHtmlStandardBuildsIt) {
  const std::filesystem::path script =
      std::filesystem::path(PELLARK_TEST_DATA_DIR).parent_path() / "crawl" / "html_differential.mjs";
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("html_differential_" + std::to_string(::getpid()) + ".jsonl");
  std::string command = "node '" + script.string() + "' '" + out.string() + "'";
  if (const char* files = std::getenv("PELLARK_DIFFERENTIAL_PAGES")) {
    std::stringstream list(files);
    for (std::string file; std::getline(list, file, ':');)
      if (!file.empty()) command += " '" + file + "'";
  }
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out);
  std::string json;
  std::size_t pages = 0, differing = 0;
  while (std::getline(in, json)) {
    auto page = parse_json(json);
    ASSERT_TRUE(page.ok()) << json.substr(0, 200);
    const std::string& family = page->find("family")->string();
    const std::string& html = page->find("html")->string();
    const JsonValue& expected = *page->find("reads");
    const HtmlDocument doc = parse_html(html);
    const Reads got = read_page(doc);
    ++pages;
    const HtmlParseLimits& limits = doc.limits();
    // Only the pages past the depth bound leave elements out.
    if (family != "deep") {
      EXPECT_EQ(limits.flattened + limits.formatting_not_reopened + limits.walks_cut_short, 0u)
          << family << " page " << *page->find("index")->to_u64() << ": " << excerpt(html);
    }
    bool same = true;
    for (const auto& [name, value] :
         {std::pair{"links", &got.links}, std::pair{"headings", &got.headings}, std::pair{"title", &got.title},
          std::pair{"heads", &got.heads}, std::pair{"words", &got.words}}) {
      const std::string& want = expected.find(name)->string();
      if (want == *value) continue;
      same = false;
      if (differing < 12) {
        ADD_FAILURE() << family << " page " << *page->find("index")->to_u64() << ", " << name
                      << ":\n  parse5: " << excerpt(want) << "\n  core:   " << excerpt(*value)
                      << "\n  page: " << excerpt(html);
      }
    }
    if (!same) ++differing;
  }
  std::filesystem::remove(out);
  EXPECT_GT(pages, 1000u);
  EXPECT_EQ(differing, 0u) << "of " << pages << " pages";
}

}  // namespace
}  // namespace pellark
