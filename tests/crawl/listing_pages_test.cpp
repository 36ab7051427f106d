// Listing pages whose items each leave a formatting element open (legacy
// shop and article templates): the tree builder reopens every one of them
// at every later text or tag, a tree that grows with the square of the
// items, until the page has spent its budget of elements made anew.
// Whatever it leaves out, the page's links (in order, with their text), headings and words
// are the HTML Standard's, and so are those of text past the depth bound
// around tags the tree builder ignores.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "crawl/html_document.hpp"
#include "crawl/page_extraction.hpp"
#include "crawl/page_fields.hpp"

namespace pellark {
namespace {

// The shapes of tests/crawl/html_standard_listings.mjs, which derived the
// expected values below from an HTML Standard parser (parse5).
struct Shape {
  std::string_view name, before, item, after;  // "%d" in `item`: the item's number
};
constexpr Shape SHAPES[] = {
    {"shop", "<h1>Shop</h1><ul>",
     "<li class=product><a href=/item%d>Item %d</a> <strong id=\"price-%d\">%d.99 EUR</li>",
     "</ul><h2>Pages</h2><p><a href=/page2>Next</a> <a href=/page3>Last</a></p>"},
    {"bold_in_divs", "", "<div><b id=b%d>t%d</div>", "<a href=/after>after</a>"},
    {"font_in_paragraphs", "", "<p><font color=%d>para %d</p>", "<h2>End</h2><a href=/after>after</a>"},
    {"bold_in_links", "", "<p><a href=/l%d><b class=c%d>Link %d</a>", "<a href=/after>after</a>"},
    {"italic_headings", "", "<h2><i class=h%d>Heading %d</h2><p>text %d", "<a href=/after>after</a>"},
    {"reopened_links", "", "<p><b id=r%d><a href=/r%d>x%d</p>", "<p><a href=/after>after</a>"},
    {"font_in_items", "<ul>", "<li><a href=/f%d><font size=%d>Item %d</li>", "</ul><a href=/after>after</a>"},
};

std::string listing_page(std::string_view shape, int count) {
  for (const Shape& s : SHAPES) {
    if (s.name != shape) continue;
    std::string html(s.before);
    for (int i = 0; i < count; ++i) {
      for (std::size_t at = 0;;) {
        const std::size_t mark = s.item.find("%d", at);
        html.append(s.item.substr(at, mark == std::string_view::npos ? std::string_view::npos : mark - at));
        if (mark == std::string_view::npos) break;
        html += std::to_string(i);
        at = mark + 2;
      }
    }
    return html.append(s.after);
  }
  ADD_FAILURE() << "no shape " << shape;
  return {};
}

// 64-bit FNV-1a, as the script computes it.
std::uint64_t fnv(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return h;
}

struct Measured {
  std::size_t links = 0;
  std::string link_list, headings, words;
};

// The page's links ("href\ttext\n", text nodes joined by a space) and
// headings ("h2\ttext\n") in document order, and its normalised words.
Measured measure(std::string_view html) {
  const HtmlDocument doc = parse_html(html);
  Measured m;
  for (NodeId id = 0; id < doc.size(); ++id) {
    const HtmlNode& n = doc.node(id);
    if (n.kind != NodeKind::Element || !n.html_namespace) continue;
    if (n.name == "a") {
      if (const auto href = doc.attribute(id, "href")) {
        ++m.links;
        m.link_list.append(*href).append("\t").append(doc.descendant_text(id, " ")).append("\n");
      }
    } else if (n.name.size() == 2 && n.name[0] == 'h' && n.name[1] >= '1' && n.name[1] <= '6') {
      m.headings.append(n.name).append("\t").append(doc.descendant_text(id, " ")).append("\n");
    }
  }
  m.words = std::string(page_content_summary(doc, nullptr, {}).text);
  return m;
}

TEST(ListingPages, LinksHeadingsAndWordsAreTheHtmlStandards) {
  struct Case {
    std::string_view shape;
    int items;
    std::size_t links, words;
    std::uint64_t link_list, headings, text;
  } cases[] = {
      {"shop", 10, 12, 54, 0x2386afb57ceb8e0f, 0x0898da6146b7226c, 0xde4feea0f731a2ae},
      {"shop", 63, 65, 319, 0x28c574c320e5c42b, 0x0898da6146b7226c, 0x2c7bfa4be1866d05},
      {"shop", 64, 66, 324, 0x8e00e5a9c6cc692b, 0x0898da6146b7226c, 0xd1e346b8e97fc0ac},
      {"shop", 65, 67, 329, 0x8cf246ef48f132ff, 0x0898da6146b7226c, 0xbfe4640c142c3a77},
      {"shop", 100, 102, 504, 0x487636d8283acc0b, 0x0898da6146b7226c, 0xa05db0e2248f6190},
      {"shop", 500, 502, 2504, 0xfe64c3142a418dfb, 0x0898da6146b7226c, 0xedd54caeedeb00b0},
      {"shop", 2000, 2002, 10004, 0x91ccfd1ad5c7cf73, 0x0898da6146b7226c, 0xace18488eb6f41ec},
      {"bold_in_divs", 10, 1, 11, 0xbe0f5e99b06514ff, 0xcbf29ce484222325, 0x06d83bcb8c22ab86},
      {"bold_in_divs", 63, 1, 64, 0xbe0f5e99b06514ff, 0xcbf29ce484222325, 0x0731ef92d10121aa},
      {"bold_in_divs", 64, 1, 65, 0xbe0f5e99b06514ff, 0xcbf29ce484222325, 0x92ec1eac7573f609},
      {"bold_in_divs", 65, 1, 66, 0xbe0f5e99b06514ff, 0xcbf29ce484222325, 0x52724787c640983b},
      {"bold_in_divs", 100, 1, 101, 0xbe0f5e99b06514ff, 0xcbf29ce484222325, 0x37d0ad9693859371},
      {"bold_in_divs", 500, 1, 501, 0xbe0f5e99b06514ff, 0xcbf29ce484222325, 0x866521e4569554c9},
      {"bold_in_divs", 2000, 1, 2001, 0xbe0f5e99b06514ff, 0xcbf29ce484222325, 0x6a0cacbc9bfe49f7},
      {"font_in_paragraphs", 10, 1, 22, 0xbe0f5e99b06514ff, 0x2bd9900fbe3ccebf, 0x278fb61b9139f863},
      {"font_in_paragraphs", 63, 1, 128, 0xbe0f5e99b06514ff, 0x2bd9900fbe3ccebf, 0x0b3e3a8064e6d145},
      {"font_in_paragraphs", 64, 1, 130, 0xbe0f5e99b06514ff, 0x2bd9900fbe3ccebf, 0x0588320b6dd2a9c8},
      {"font_in_paragraphs", 65, 1, 132, 0xbe0f5e99b06514ff, 0x2bd9900fbe3ccebf, 0x2af494b30b48ca14},
      {"font_in_paragraphs", 100, 1, 202, 0xbe0f5e99b06514ff, 0x2bd9900fbe3ccebf, 0xa739a7b28f503bf8},
      {"font_in_paragraphs", 500, 1, 1002, 0xbe0f5e99b06514ff, 0x2bd9900fbe3ccebf, 0xd8ac28a4d16d3af8},
      {"font_in_paragraphs", 2000, 1, 4002, 0xbe0f5e99b06514ff, 0x2bd9900fbe3ccebf, 0x088faa2276185be2},
      {"bold_in_links", 10, 11, 21, 0x91da5677d36c5ecd, 0xcbf29ce484222325, 0x61a9458d4acec4d6},
      {"bold_in_links", 63, 64, 127, 0xfe2b311f1116979f, 0xcbf29ce484222325, 0x2a26f726f14b7e02},
      {"bold_in_links", 64, 65, 129, 0x963af58835109871, 0xcbf29ce484222325, 0x1f901e7a4a66f565},
      {"bold_in_links", 65, 66, 131, 0xcc5927d157f0b84f, 0xcbf29ce484222325, 0x21f5015ca07ae98f},
      {"bold_in_links", 100, 101, 201, 0x35c2784c03f298f1, 0xcbf29ce484222325, 0x418b9dbe3aa44a8d},
      {"bold_in_links", 500, 501, 1001, 0x12c5616cc3d04cd9, 0xcbf29ce484222325, 0x75ee232b873994d5},
      {"bold_in_links", 2000, 2001, 4001, 0xfa2a5a7a60c4e815, 0xcbf29ce484222325, 0x263eb83bb628c75f},
      {"italic_headings", 10, 1, 41, 0xbe0f5e99b06514ff, 0xe94d3187e12f42ae, 0x1f2c68cef864fef9},
      {"italic_headings", 63, 1, 253, 0xbe0f5e99b06514ff, 0x1962c7cfe535555d, 0xcdf5011a78122b9c},
      {"italic_headings", 64, 1, 257, 0xbe0f5e99b06514ff, 0x0a5e32569408e1a7, 0xd2dafdc86bb36503},
      {"italic_headings", 65, 1, 261, 0xbe0f5e99b06514ff, 0x74c60964d7052ea2, 0x9a9027256abdffd2},
      {"italic_headings", 100, 1, 401, 0xbe0f5e99b06514ff, 0x8407ff937a11bb4b, 0xcc0078e64b76e25f},
      {"italic_headings", 500, 1, 2001, 0xbe0f5e99b06514ff, 0xd5a8f622d375a4eb, 0x5434a18c130543cf},
      {"italic_headings", 2000, 1, 8001, 0xbe0f5e99b06514ff, 0xd3247b402c282dcd, 0x5f770b95821c7a3b},
      {"reopened_links", 10, 20, 11, 0x1e15c38968f3347b, 0xcbf29ce484222325, 0x220b4a738f41d63e},
      {"reopened_links", 63, 126, 64, 0x56d0b19150d73538, 0xcbf29ce484222325, 0x816c1c7edc0c00e6},
      {"reopened_links", 64, 128, 65, 0x83a6af683154102c, 0xcbf29ce484222325, 0xfd35b6da17ddd559},
      {"reopened_links", 65, 130, 66, 0xfa6c32ff020279c3, 0xcbf29ce484222325, 0x4853fac20e5a3e77},
      {"reopened_links", 100, 200, 101, 0x52a901ef60b30bb3, 0xcbf29ce484222325, 0x0ea4184d7f60b049},
      {"reopened_links", 500, 1000, 501, 0x97980af57b2ab7f7, 0xcbf29ce484222325, 0x8834df0c2dda6c21},
      {"reopened_links", 2000, 4000, 2001, 0xf23130d20ded6001, 0xcbf29ce484222325, 0x7f048a39719d232f},
      {"font_in_items", 10, 11, 21, 0xc8df1713ca0b0083, 0xcbf29ce484222325, 0x2209a030412a7d98},
      {"font_in_items", 63, 64, 127, 0x6329a7a5b4083e5e, 0xcbf29ce484222325, 0x9c677c751b8bee79},
      {"font_in_items", 64, 65, 129, 0x1db9564a9be792c9, 0xcbf29ce484222325, 0x420a83b5ae691e4f},
      {"font_in_items", 65, 66, 131, 0x81e479d7d51fba18, 0xcbf29ce484222325, 0x33d897df8100fe6c},
      {"font_in_items", 100, 101, 201, 0x9cd71035271012b5, 0xcbf29ce484222325, 0xe529bd501b11a1b3},
      {"font_in_items", 500, 501, 1001, 0x5cedf5633a2370ed, 0xcbf29ce484222325, 0xff42338669e3d9ab},
      {"font_in_items", 2000, 2001, 4001, 0x66098509fe91ae9d, 0xcbf29ce484222325, 0xec513fe8eee5a921},
  };
  for (const Case& c : cases) {
    const Measured m = measure(listing_page(c.shape, c.items));
    const std::string name = std::string(c.shape) + " x " + std::to_string(c.items);
    EXPECT_EQ(m.links, c.links) << name;
    EXPECT_EQ(fnv(m.link_list), c.link_list) << name;
    EXPECT_EQ(fnv(m.headings), c.headings) << name << "\n" << m.headings.substr(0, 300);
    EXPECT_EQ(word_count(m.words), c.words) << name;
    EXPECT_EQ(fnv(m.words), c.text) << name;
  }
  // Spelled out for one: every item, then the pagination after the list.
  const Measured shop = measure(listing_page("shop", 2000));
  EXPECT_NE(shop.link_list.find("/item0\tItem 0\n/item1\tItem 1\n"), std::string::npos);
  EXPECT_TRUE(shop.link_list.ends_with("/item1999\tItem 1999\n/page2\tNext\n/page3\tLast\n"));
}

// The tree builder ignores some start tags where they stand (table parts
// outside a table, <head>, <body>, <html>, <frame>; in svg, a tag that ends
// it): they part no text, past the depth bound as anywhere else. Expected
// texts from parse5.
TEST(ListingPages, IgnoredTagsPartNoWordsAtAnyDepth) {
  const std::string tail = "alpha<td>beta gamma<body>delta eps</tbody>ilon zeta<head>eta theta<html>iota";
  const auto times = [](std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
  };
  struct Case {
    std::string html, words;
  } cases[] = {
      {tail, "alphabeta gammadelta epsilon zetaeta thetaiota"},
      {times("<div>", 2100) + tail, "alphabeta gammadelta epsilon zetaeta thetaiota"},
      {times("<span>", 3000) + tail, "alphabeta gammadelta epsilon zetaeta thetaiota"},
      {"<ul><li>" + times("<b><i><u>", 3000) + tail, "alphabeta gammadelta epsilon zetaeta thetaiota"},
      // In a table cell <td> and </tbody> close the cell and the table; the
      // table's text is put before it.
      {"<table><tr><td>" + times("<div>", 2100) + tail, "ilon zetaeta thetaiota alpha beta gammadelta eps"},
      {"<svg>" + times("<g>", 3000) + tail, "alpha beta gamma delta epsilon zetaeta thetaiota"},
      {times("<div>", 2100) +
           "one<tr>two<caption>three<col>four<colgroup>five<th>six<thead>seven<tfoot>eight<frame>nine",
       "onetwothreefourfivesixseveneightnine"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(measure(c.html).words, c.words) << c.html.substr(c.html.size() > 120 ? c.html.size() - 120 : 0);
  }
}

// Past the depth bound a link by the HTML rules is always read (it closes
// the one open, so links do not nest deep), also in the HTML content of svg
// (a <foreignObject> is kept, or its links would be svg elements); an svg
// link deeper still is not, and the row says so (below).
TEST(ListingPages, LinksPastTheDepthBound) {
  std::string deep_divs, in_svg;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    deep_divs += "<div><span><a href=/d" + n + ">d" + n + " ";
    in_svg += "<svg><a href=/s" + n + "><foreignObject><a href=/h" + n + ">f" + n + " ";
  }
  const auto html_links = [](const std::string& html, std::string_view prefix) {
    const HtmlDocument doc = parse_html(html);
    std::size_t found = 0;
    for (NodeId id : doc.elements_named("a")) {
      const auto href = doc.attribute(id, "href");
      if (doc.node(id).html_namespace && href && href->starts_with(prefix) &&
          *href == std::string(prefix) + std::to_string(found))
        ++found;
    }
    return found;
  };
  EXPECT_EQ(html_links(deep_divs, "/d"), 3000u);
  EXPECT_EQ(html_links(in_svg, "/h"), 3000u);
}

// The crawl row says what the parser left out of the tree: formatting
// elements never reopened, elements past the depth bound read unnested.
TEST(ListingPages, TheRowSaysWhatTheParserLeftOut) {
  const Url url = *Url::parse("http://127.0.0.1/list");
  PageCheckSettings settings;
  settings.crawl_host = "127.0.0.1";
  settings.max_links_per_page = 10000;
  PageFacts facts{&url, 0, 200, "", false, false};
  const auto row_for = [&](const std::string& html) {
    CrawlRow row;
    std::vector<QueueOffer> offers;
    extract_page_fields(settings, facts, html, row, offers);
    return row;
  };
  const CrawlRow shop = row_for(listing_page("shop", 2000));
  ASSERT_EQ(shop.outgoingUrls.size(), 2002u);
  EXPECT_EQ(std::string_view(shop.outgoingUrls.back()), "http://127.0.0.1/page3");
  ASSERT_EQ(shop.audit.crawlLimitIssues.size(), 1u);
  EXPECT_TRUE(shop.audit.crawlLimitIssues[0].ends_with(" formatting elements left open were not reopened"))
      << shop.audit.crawlLimitIssues[0];

  std::string deep;
  for (int i = 0; i < 2100; ++i) deep += "<div>";
  const CrawlRow flattened = row_for(deep + "<a href=/deep>deep</a>");
  ASSERT_EQ(flattened.outgoingUrls.size(), 1u);
  EXPECT_EQ(flattened.audit.crawlLimitIssues,
            std::vector<std::string>{"Nested deeper than 2048 elements: 52 elements past that depth read unnested"});

  // Links of svg nest; 2,100 of them in one another, under the svg and the
  // body's 2,048 levels, the deepest 49 are dropped.
  std::string nested_svg_links = "<svg>";
  for (int i = 0; i < 2100; ++i) nested_svg_links += "<a href=/s" + std::to_string(i) + ">s";
  const CrawlRow svg_links = row_for(nested_svg_links);
  EXPECT_EQ(svg_links.outgoingUrls.size(), 2100u - 49u);
  EXPECT_EQ(svg_links.audit.crawlLimitIssues,
            (std::vector<std::string>{"Nested deeper than 2048 elements: 49 elements past that depth read unnested",
                                      "Nested deeper than 2048 elements: 49 links past that depth not read"}));

  // End tags that walk a stack held just under the bound: past the page's
  // budget of steps, a walk looks at the innermost 64 elements only.
  std::string walked;
  for (int i = 0; i < 2040; ++i) walked += "<span>";
  for (int i = 0; i < 20000; ++i) walked += "</li>";
  const CrawlRow costly = row_for(walked + "<a href=/after>after</a>");
  EXPECT_EQ(costly.outgoingUrls.size(), 1u);
  ASSERT_EQ(costly.audit.crawlLimitIssues.size(), 1u);
  EXPECT_TRUE(costly.audit.crawlLimitIssues[0].starts_with("Too costly to read in full: "));
  EXPECT_TRUE(
      costly.audit.crawlLimitIssues[0].ends_with(" searches for an open element looked among the innermost 64 only"))
      << costly.audit.crawlLimitIssues[0];

  EXPECT_TRUE(row_for(listing_page("shop", 8)).audit.crawlLimitIssues.empty());
}

}  // namespace
}  // namespace pellark
