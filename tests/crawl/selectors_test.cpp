/*
 * Checks CSS selector compilation and matching on documents from parse_html, along with parser
 * properties of HtmlDocument. The matches helper compiles a selector, runs select_all and renders
 * the result as one space-separated string of ids, so each table row is a single comparison. Later
 * tests cover refused syntax, nesting limits, element reconstruction and documents parsed on
 * worker threads.
 */
#include "crawl/selectors.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "crawl/html_document.hpp"
#include "crawl/html_guard.hpp"

namespace pellark {
namespace {

// The fixture mixes letter case on purpose: two description metas that differ only in name case, a
// Canonical rel, an upper-case checkbox type, a custom element spelled both My-Widget and
// my-widget, and a camel-case foreignObject inside svg.
constexpr std::string_view FIXTURE = R"(<!DOCTYPE html><html lang="en-GB"><head><title>T</title>
<meta name="description" content="D"><meta name="Description" content="upper">
<link rel="Canonical" href="/c"><meta HTTP-EQUIV="Content-Type" content="text/html">
</head><body>
<div id="main" class="box Wide" data-x="Alpha Beta">
  <p id="p1" class="lead">One <b id="b1">bold</b></p>
  <p id="p2" lang="fr">Two</p>
  <span id="s1"></span>
  <p id="p3" title="x-y">Three</p>
</div>
<ul id="list"><li id="l1">a</li><li id="l2">b</li><li id="l3">c</li><li id="l4">d</li></ul>
<a id="a1" href="/x">x</a><a id="a2">no href</a>
<input id="i1" type="CHECKBOX" checked><input id="i2" disabled>
<script id="js" type="Application/LD+JSON">{}</script>
<My-Widget id="w1"><svg id="g"><foreignObject id="f1"></foreignObject></svg></My-Widget><my-widget id="w2"></my-widget>
</body></html>)";

// Matches as "id id ..." (the tag name for elements without id).
std::string matches(const HtmlDocument& doc, std::string_view selector) {
  auto compiled = Selector::compile(selector);
  // A refused selector returns "error: " plus the message, which can never equal an expected id
  // list, so a wrong refusal fails visibly.
  if (!compiled.ok()) return "error: " + compiled.error();
  std::string out;
  for (NodeId id : compiled->select_all(doc)) {
    if (!out.empty()) out += ' ';
    // Elements without an id fall back to their name, which is why :root yields "html" and the
    // metas show as "meta".
    out += doc.attribute(id, "id").value_or(doc.node(id).name);
  }
  return out;
}

TEST(Selectors, MatchInDocumentOrder) {
  const HtmlDocument doc = parse_html(FIXTURE);
  struct Case {
    std::string_view selector, expected;
  };
  // Type selectors ignore case, while class names and data attribute values do not unless flagged
  // i. With "of S", only siblings matching S are counted. Excluding l1 leaves l2, l3 and l4 at
  // positions 1, 2 and 3, so odd picks l2 and l4, and 2n picks l3. In "#p\33 ", the hex escape \33
  // plus its ending space stands for "3".
  const Case cases[] = {
      {"p", "p1 p2 p3"},
      {"P", "p1 p2 p3"},
      {"DIV > p", "p1 p2 p3"},
      {"body p b", "b1"},
      {"#main > *:first-child", "p1"},
      {"p + span", "s1"},
      {"p ~ p", "p2 p3"},
      {"ul>li:last-child", "l4"},
      {".lead b", "b1"},
      {".LEAD", ""},
      {".box.Wide", "main"},
      {"[data-x~='Beta']", "main"},
      {"[data-x~='beta']", ""},
      {"[data-x~='beta' i]", "main"},
      {"[DATA-X^=Al]", "main"},
      {"[data-x$=\"ta\"]", "main"},
      {"[data-x*='ha B']", "main"},
      {"[data-x*='']", ""},
      {"[title|='x']", "p3"},
      {"[title|='x-y']", "p3"},
      {"[class|=bo]", ""},
      {"li:nth-child(2n+1)", "l1 l3"},
      {"li:nth-child( 2n + 1 )", "l1 l3"},
      {"li:nth-child(even)", "l2 l4"},
      {"li:nth-child(-n+2)", "l1 l2"},
      {"li:nth-child(3)", "l3"},
      {"li:nth-last-child(1)", "l4"},
      {"li:nth-child(odd of :not(#l1))", "l2 l4"},
      {"li:nth-child(2n of :not(#l1))", "l3"},  // B omitted before "of S"
      {"li:nth-child(n of :not(#l1))", "l2 l3 l4"},
      {"li:nth-child(-n of li)", ""},
      {"li:nth-child(2n )", "l2 l4"},
      {"p:nth-of-type(2)", "p2"},
      {"#main :first-of-type", "p1 b1 s1"},
      {"#main :last-of-type", "b1 s1 p3"},
      {"#main :only-of-type", "b1 s1"},
      {"b:only-child", "b1"},
      {"span:empty", "s1"},
      {":root", "html"},
      {"p:not(.lead, [lang])", "p3"},
      {"p:not(:not(#p2))", "p2"},
      {":where(li):nth-child(2)", "l2"},
      {"p:lang(fr)", "p2"},
      {"p:LANG(en)", "p1 p3"},
      {"a:link", "a1"},
      {"a:hover", ""},
      {"input:checked", "i1"},
      {"input:disabled", "i2"},
      {"input:enabled", "i1"},
      {"*|li:first-child", "l1"},
      {"my-widget", "w1 w2"},
      {"MY-WIDGET > svg > foreignObject", "f1"},
      {"foreignobject, svg", "g f1"},
      {"#p\\33 ", "p3"},
      {"#\\70 1", "p1"},
      // Groups: every element once, in document order, whatever the order of
      // the parts.
      {"#p3, p, #p1", "p1 p2 p3"},
      {"#b1, :is(#p2, #p1)", "p1 b1 p2"},
      {"li, ul, #l2", "list l1 l2 l3 l4"},
  };
  for (const Case& c : cases) EXPECT_EQ(matches(doc, c.selector), c.expected) << c.selector;
}

TEST(Selectors, DisabledFollowsOptgroupAndFieldset) {
  const HtmlDocument doc = parse_html(R"(<select id="s"><optgroup id="g" disabled><option id="o1">
    <option id="o2" disabled></optgroup><option id="o3"></select>
    <fieldset id="f" disabled><legend id="l1"><input id="in1"></legend><legend><input id="in2"></legend>
    <fieldset id="f2"><button id="b"></button></fieldset></fieldset><textarea id="t"></textarea>)");
  // A disabled fieldset spares its first legend: in1 stays enabled, while in2 in the second legend
  // is disabled. An optgroup passes its state to its options, and the optgroup and fieldsets match
  // :disabled themselves. Legends match neither state.
  EXPECT_EQ(matches(doc, ":disabled"), "g o1 o2 f in2 f2 b");
  EXPECT_EQ(matches(doc, ":enabled"), "s o3 in1 t");
}

TEST(Selectors, AttributeValueCaseFollowsHtmlRules) {
  const HtmlDocument doc = parse_html(FIXTURE);
  struct Case {
    std::string_view selector, expected;
  };
  // With the i flag both metas match, printed "meta meta" because neither has an id.
  const Case cases[] = {
      // rel, http-equiv and type values compare without regard to case ...
      {"link[rel='canonical']", "link"},
      {"meta[http-equiv='content-type']", "meta"},
      {"script[type='application/ld+json']", "js"},
      // ... unless the s flag asks for an exact match.
      {"link[rel='canonical' s]", ""},
      {"script[type='Application/LD+JSON' s]", "js"},
      // name, id and data attributes are case-sensitive.
      {"meta[name='description']", "meta"},
      {"meta[name='DESCRIPTION']", ""},
      {"meta[name='DESCRIPTION' i]", "meta meta"},
      {"[id='P1']", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(matches(doc, c.selector), c.expected) << c.selector;
}

TEST(Selectors, RefusesInvalidSelectors) {
  // Besides plain syntax errors, the list pins down features that are refused. These include :has
  // even when well formed, pseudo-elements, named namespaces (only *| passes), unquoted values
  // starting with a digit, and "of S" on nth-of-type.
  const std::string_view invalid[] = {
      "",
      "   ",
      "a:not(",
      ":has(",
      ":has(a)",
      ":not(:not(",
      "div[",
      "p >",
      "> p",
      "a,",
      ",a",
      "a,,b",
      "a b)",
      "[a=]",
      "[a='b",
      "[a='b']]",
      "[a=b c]",
      "[a=b i x]",
      "[a=1]",
      "#",
      ".",
      "#1a",
      "a::before",
      ":nth-child()",
      ":nth-child(2n+)",
      ":nth-child(+ 2n)",
      ":nth-child(2 n)",
      ":nth-of-type(odd of p)",
      ":foo",
      ":first-child()",
      ":not",
      "p:not()",
      "ns|a",
      "|a",
      "*|",
      "a!",
      "p > > a",
      "p:is(a,)",
  };
  for (std::string_view selector : invalid) EXPECT_FALSE(Selector::compile(selector).ok()) << "accepted: " << selector;
  // Deep nesting is refused instead of exhausting the stack.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += ":not(";
  deep += "a";
  for (int i = 0; i < 10000; ++i) deep += ")";
  EXPECT_FALSE(Selector::compile(deep).ok());
}

TEST(HtmlDocument, NoscriptContentIsMarkupAndDeepTreesParse) {
  const HtmlDocument doc = parse_html(
      "<head><noscript><link rel=x></noscript></head>"
      "<body><noscript><p>No <b>JS</b></p></noscript></body>");
  // Noscript children are parsed as elements, not raw text, in head and body alike.
  EXPECT_EQ(matches(doc, "noscript > link"), "link");
  EXPECT_EQ(matches(doc, "noscript > p > b"), "b");

  // As deep as a page may nest (deeper ones are cut before parsing).
  std::string deep;
  // One span fewer than MAX_HTML_OPEN_ELEMENTS, followed by the p.
  for (std::size_t i = 1; i < MAX_HTML_OPEN_ELEMENTS; ++i) deep += "<span>";
  deep += "<p id=x>deep</p>";
  const HtmlDocument deep_doc = parse_html(deep);
  EXPECT_EQ(matches(deep_doc, "span > p"), "x");
  EXPECT_EQ(matches(deep_doc, "body span span p"), "x");
  // A failing leftmost part must not re-walk the ancestors of every ancestor.
  EXPECT_EQ(matches(deep_doc, "article span span p"), "");
  // Article never appears, so the answer is empty. What is checked is that matching completes at
  // this depth, including inside a group with sibling combinators.
  EXPECT_EQ(matches(deep_doc, "article span > span ~ p, article span span"), "");
}

TEST(HtmlDocument, AttributesCopiedOntoReconstructedElementsStayIntact) {
  // Every paragraph reopens the <b> closed by the previous one, with a copy
  // of its attribute: the strings outgrow the markup many times over.
  const std::string title(5000, 't');
  // The <b> is never closed, so each of the 40 paragraphs reopens it. That gives 41 elements, each
  // holding its own 5000-character title, 205000 characters in all.
  std::string html = "<p><b title=\"" + title + "\">first</p>";
  for (int i = 0; i < 40; ++i) html += "<p>x" + std::to_string(i) + "</p>";
  const HtmlDocument doc = parse_html(html);
  const auto bolds = doc.elements_named("b");
  ASSERT_EQ(bolds.size(), 41u);
  for (NodeId b : bolds) {
    EXPECT_EQ(doc.attribute(b, "title").value_or(""), title);
    EXPECT_EQ(doc.node(b).name, "b");
  }
  // The last reopened b holds its paragraph's "x39", while the first keeps only "first".
  EXPECT_EQ(doc.descendant_text(bolds.back(), ""), "x39");
  EXPECT_EQ(doc.descendant_text(bolds.front(), ""), "first");
}

TEST(HtmlDocument, ParsesOnSeveralThreadsAndOutlivesTheParsingThread) {
  std::vector<HtmlDocument> kept(4);
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (int t = 0; t < 4; ++t) {
    // Each thread writes only its own slot of results and kept, so the pre-sized vectors need no
    // lock.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        HtmlDocument doc = parse_html(std::string(FIXTURE) + "<p id=t" + std::to_string(t) + ">");
        // The fixture's paragraphs sit inside #main, so only the appended <p id=tN> is a direct
        // child of body.
        results[t] = matches(doc, "body > p");
        if (i == 29) kept[t] = std::move(doc);  // destroyed later, on the main thread
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // After the join, the kept documents are queried and later destroyed on the main thread.
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(results[t], "t" + std::to_string(t));
    EXPECT_EQ(matches(kept[t], "li:last-child"), "l4");
  }
}

}  // namespace
}  // namespace pellark
