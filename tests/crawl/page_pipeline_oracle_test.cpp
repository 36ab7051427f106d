// Pins everything the page pipeline produces from a page (the parser's
// input after the guard, the whole document view, also flattened past a
// small depth, the extracted fields of a crawl row) over generated pages and
// the committed page fuzz corpus, against digests recorded from an earlier,
// simpler build of the same code.
// Speed work on the pipeline must leave every digest as it is.
//
// PELLARK_RECORD_PIPELINE_DIGESTS=1 rewrites the digest file (only for a
// deliberate change of the pipeline's results).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crawl/html_document.hpp"
#include "crawl/html_guard.hpp"
#include "crawl/html_validation.hpp"
#include "crawl/page_extraction.hpp"
#include "crawl/page_fields.hpp"
#include "crawl/rich_results.hpp"
#include "crawl/selectors.hpp"
#include "crawl/siphash.hpp"
#include "records/crawl_row.hpp"

namespace pellark {
namespace {

namespace fs = std::filesystem;

using namespace std::string_view_literals;

// Fragments joined at random to reach unusual parser paths: malformed tags, raw-text elements,
// entities, NULs, truncated UTF-8 and mixed scripts. Entries holding NULs use sv literals so the
// bytes after the NUL are kept.
const std::string_view PIECES[] = {
    "<div>",
    "</div>",
    "<DIV class=\"a b\">",
    "<p>",
    "</p>",
    "<P id=x>",
    "<li>",
    "<ul>",
    "</ul>",
    "<span>",
    "</span>",
    "<b>",
    "</b>",
    "<i>",
    "</I>",
    "<a href=\"/x?y=1#f\">",
    "<a href='https://other.example/z'>",
    "</a>",
    "<a href=\"HTTP://EXAMPLE.COM/Caps\" aria-label=\"n\">",
    "</a>",
    "<br>",
    "<br/>",
    "<img src=\"/i.png\">",
    "<img src=x alt=''>",
    "<img alt=\"a>b\" src='/j.png'/>",
    "<table>",
    "<tr>",
    "<td>",
    "</table>",
    "<colgroup>",
    "<col>",
    "<svg><path d='M0'/></svg>",
    "<math><mi>x</mi></math>",
    "<select><optgroup disabled><option>o",
    "</select>",
    "<!-- c <div> -->",
    "<!---->",
    "<!doctype html>",
    "<!DOCTYPE HTML PUBLIC>",
    "<?xml x?>",
    "<script>if (a<b && c>d) x('</div>')</script>",
    "<SCRIPT type='application/ld+json'>",
    "{\"@context\":\"https://schema.org\",\"@type\":\"Product\",\"name\":\"W\"}",
    "</script>",
    "<script type=\"application/ld+json\">{\"@type\":\"FAQPage\"",
    "<style>p>b{x:y}</style>",
    "<title>Some &amp; title</title>",
    "<TITLE>Second</TITLE>",
    "<textarea><b>not</b></textarea>",
    "<noscript><p>ns</p></noscript>",
    "<template><p>t</p></template>",
    "<plaintext>",
    "<meta name=description content=\"Desc &quot;q&quot;\">",
    "<meta charset=utf-8>",
    "<meta name='robots' content='NOINDEX, nofollow'>",
    "<meta name=viewport content='w'>",
    "<link rel=canonical href=\"/canon\">",
    "<link rel=alternate hreflang=x-default href=/>",
    "<link rel='alternate' hreflang='en_US' href='/en'>",
    "<html lang=en amp>",
    "<html>",
    "<head>",
    "</head>",
    "<body>",
    "</body>",
    "<h1>Head &lt;one&gt;</h1>",
    "<h2> two  words </h2>",
    "<main>",
    "</main>",
    "<article>",
    "<nav>nav words</nav>",
    "<footer>foot</footer>",
    "<section itemscope>",
    "<x-custom-element data-k=v>",
    "</x-custom-element>",
    "<My:Tag>",
    "<input disabled>",
    "<source src=/v.mp4>",
    "<frameset>",
    "<form>",
    " ",
    "  \n\t ",
    "\r\n",
    "\r",
    "\n\n\n",
    "text ",
    "More Words, here. ",
    "Straße ÜBER ",
    "ΣΊΣΥΦΟΣ ",
    "İstanbul ",
    "東京 ",
    "ǅemal ",
    "１２３ ",
    "&nbsp;",
    "&#x1F600;",
    "&nGt;",
    "&amp",
    "&bogus;",
    "<",
    ">",
    "< b",
    "a<>b",
    "</>",
    "</ p>",
    "<p\0x>"sv,
    "\0"sv,
    "<p\0 x='\0'>"sv,
    "\xff\xfe",
    "\xC3",
    "\xE2\x82",
    "<h\0\0tml>"sv,
    "<div title='unterminated",
    "<a href=\"",
    "=",
    "/>",
    "'",
    "\"",
    "<br/ >",
    "<p a=b/>",
    "<b a = 'c'>",
};

// Picks each fragment by rng() modulo the array size. The same rng state gives the same page,
// which the recorded digests rely on.
std::string random_page(std::mt19937& rng, std::size_t pieces) {
  std::string html;
  for (std::size_t i = 0; i < pieces; ++i) html += PIECES[rng() % std::size(PIECES)];
  return html;
}

// A well-formed page like the crawl meets most, in the way of the page
// pipeline benchmark.
std::string ordinary_page(std::mt19937& rng) {
  const char* const words[] = {"search", "Engine",  "crawl", "page",  "résumé",
                               "ÜBER",   "données", "東京",  "ΣΟΦΊΑ", "the"};
  auto word = [&] { return std::string(words[rng() % std::size(words)]); };
  std::string html =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>T " + word() +
      "</title><meta name=\"description\" content=\"d\"><link rel=\"canonical\" href=\"https://example.com/p\">"
      "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"Offer\"}</script>"
      "</head><body><nav><a href=\"/n\">" +
      word() + "</a></nav><main id=\"content\">";
  // Each page has 1 to 20 sections of 60 word slots. The link test runs before the strong test, so
  // w=3 and w=14 become links and w=4 becomes strong. Ids repeat after s6.
  const int sections = 1 + static_cast<int>(rng() % 20);
  for (int s = 0; s < sections; ++s) {
    html += "<section id=\"s" + std::to_string(s % 7) + "\"><h2>" + word() + "</h2><div><p>";
    for (int w = 0; w < 60; ++w) {
      if (w % 11 == 3)
        html += "<a href=\"/" + word() + "/" + std::to_string(rng() % 50) + "\">" + word() + "</a> ";
      else if (w % 13 == 4)
        html += "<strong>" + word() + "</strong>";
      else
        html += word() + (w % 7 == 6 ? ". " : " ");
    }
    // The list items are left unclosed, and the image path takes one of 9 numbers.
    html += "</p><ul><li>" + word() + "<li>" + word() + "</ul><img src=\"/i/" + std::to_string(rng() % 9) + ".png\">";
    html += "</div></section>";
  }
  html += "</main><footer>" + word() + "</footer></body></html>";
  return html;
}

// The pages by name: "generated N" and "corpus FILE".
std::vector<std::pair<std::string, std::string>> oracle_pages() {
  std::vector<std::pair<std::string, std::string>> pages;
  // The seed is fixed and names are numbered by position. Any change in the number or order of
  // rng() calls changes every generated page and so every digest.
  std::mt19937 rng(20261214);
  for (int i = 0; i < 40; ++i) pages.emplace_back("generated " + std::to_string(pages.size()), ordinary_page(rng));
  for (int i = 0; i < 1500; ++i)
    pages.emplace_back("generated " + std::to_string(pages.size()), random_page(rng, 1 + rng() % 300));
  // The corpus directory is found relative to the test data directory.
  const fs::path corpus = fs::path(PELLARK_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus" / "page";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(corpus)) files.push_back(entry.path());
  // Sorted because directory_iterator order is unspecified, which keeps the corpus entries in a
  // stable order.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    // Read in binary mode, so every byte, including NULs and CR, reaches the pipeline unchanged.
    std::ifstream in(file, std::ios::binary);
    pages.emplace_back("corpus " + file.filename().string(),
                       std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  return pages;
}

// A length prefix keeps adjacent fields apart: "ab","c" gives "2:ab1:c" while "a","bc" gives
// "1:a2:bc".
void put(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out.push_back(':');
  out.append(field);
}

// Writes one line per node: kind, namespace, parent, subtree end, neighbouring element ids, name,
// text and attributes. The root element id is appended last.
std::string document_text(const HtmlDocument& doc) {
  std::string out;
  for (NodeId id = 0; id < doc.size(); ++id) {
    const HtmlNode& n = doc.node(id);
    out += std::to_string(static_cast<int>(n.kind)) + "," + std::to_string(n.html_namespace) + "," +
           std::to_string(n.parent) + "," + std::to_string(n.subtree_end) + "," + std::to_string(n.prev_element) + "," +
           std::to_string(n.next_element) + ",";
    put(out, n.name);
    put(out, n.text);
    for (const HtmlAttribute& a : doc.attributes(id)) {
      put(out, a.name);
      put(out, a.value);
    }
    if (n.kind == NodeKind::Element) {
      // The tag index: this element is listed under its own name.
      const auto named = doc.elements_named(n.name);
      // The count is how many times this id appears among the elements of its name, followed by
      // that list's size.
      out += std::to_string(std::count(named.begin(), named.end(), id)) + ";" + std::to_string(named.size());
    }
    out.push_back('\n');
  }
  out += std::to_string(doc.root_element());
  return out;
}

std::string extraction_text(std::string_view html, const HtmlDocument& doc) {
  // The selectors are compiled once and dereferenced unchecked, so they must compile.
  static const Selector area = *Selector::compile("main, article");
  static const std::vector<Selector> exclusions = {*Selector::compile("nav, footer"), *Selector::compile("h2")};
  std::string out;
  for (const char* q : {"title", "h1", "h2", "p > a", "li:nth-child(2n+1)", "ul li span"}) put(out, text(doc, q));
  // The "content" attribute is read even where it is usually absent, which pins the result for a
  // missing attribute too.
  for (const char* q : {"meta[name='description']", "html[lang]", "[id]"}) put(out, attr(doc, q, "content"));
  for (const char* q : {"a[href]", "img:not([alt]), img[alt='']", "[itemscope], [typeof], script", "div p", "p ~ p",
                        "option:disabled", "*"})
    out += std::to_string(count_matches(doc, q)) + ",";
  // Four content summaries: the whole document or the main/article area, each with no exclusions
  // and then with the nav/footer and h2 exclusions.
  for (const Selector* a : {static_cast<const Selector*>(nullptr), &area}) {
    for (std::span<const Selector> ex : {std::span<const Selector>(), std::span<const Selector>(exclusions)}) {
      const ContentSummary c = page_content_summary(doc, a, ex);
      out += std::to_string(c.word_count) + "," + c.hash + "," + c.fingerprint + ",";
      put(out, c.text);
    }
  }
  std::vector<std::string> html_issues, amp_issues, structured;
  validate_html_and_amp(html, doc, html_issues, amp_issues);
  validate_json_ld_blocks(doc, structured);
  for (const auto* list : {&html_issues, &amp_issues, &structured})
    for (const std::string& s : *list) put(out, s);
  return out;
}

std::string row_text(std::string_view html) {
  // The URL, host, link cap of 25 and depth 2 are fixed, and the other facts are left at their
  // defaults, so only the html varies between pages.
  static const Url url = Url::parse("http://example.com/dir/page?q=1").value();
  PageCheckSettings settings;
  settings.crawl_host = "example.com";
  settings.max_links_per_page = 25;
  PageFacts facts;
  facts.url = &url;
  facts.depth = 2;
  CrawlRow row;
  std::vector<QueueOffer> offers;
  extract_page_fields(settings, facts, html, row, offers);
  // The row is serialised as JSON, then each offer's href is appended with a length prefix.
  std::string out = to_json(row);
  for (const QueueOffer& o : offers) put(out, o.url.href());
  return out;
}

// One digest per page: the guard's output with the document view flattened
// past a depth of 4, the document view, the extraction and a crawl row's
// fields.
std::string page_digests(const std::string& html) {
  // storage is passed to html_parser_input and stays in scope until put has appended the result.
  std::string storage;
  std::string parts;
  put(parts, html_parser_input(html, storage));
  put(parts, document_text(parse_html(html, 4)));
  const HtmlDocument doc = parse_html(html);
  std::ostringstream line;
  // Four hex hashes separated by spaces make up the value stored after the tab.
  line << std::hex << text_hash(parts) << ' ' << text_hash(document_text(doc)) << ' '
       << text_hash(extraction_text(html, doc)) << ' ' << text_hash(row_text(html));
  return line.str();
}

TEST(PagePipelineOracle, EveryPageGivesItsRecordedResults) {
  const fs::path file = fs::path(PELLARK_TEST_DATA_DIR) / "page_pipeline_digests.txt";
  const auto pages = oracle_pages();
  // With the variable set to any value, the file is rewritten as one "name<TAB>digests" line per
  // page, and the comparison is skipped.
  if (std::getenv("PELLARK_RECORD_PIPELINE_DIGESTS") != nullptr) {
    std::ofstream out(file, std::ios::trunc);
    for (const auto& [name, html] : pages) out << name << '\t' << page_digests(html) << '\n';
    GTEST_SKIP() << "recorded " << pages.size() << " digests";
  }
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  std::map<std::string, std::string> recorded;
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    // A later duplicate name would overwrite an earlier one in the map.
    recorded[line.substr(0, tab)] = line.substr(tab + 1);
  }
  // Corpus inputs added since the recording have no digest yet; every
  // generated page has one.
  std::size_t compared = 0;
  for (const auto& [name, html] : pages) {
    const auto found = recorded.find(name);
    if (found == recorded.end()) {
      // Only corpus names may lack a recorded digest.
      EXPECT_FALSE(name.starts_with("generated")) << name;
      continue;
    }
    // Columns: guard, document, extraction, crawl row.
    EXPECT_EQ(page_digests(html), found->second) << name << " (" << html.size() << " bytes)";
    ++compared;
  }
  // 1540 is 40 ordinary plus 1500 random generated pages, so every generated page must have been
  // compared.
  EXPECT_GE(compared, 1540u);
}

}  // namespace
}  // namespace pellark
