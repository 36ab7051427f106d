/*
 * Tests for the page checks: each case parses a page, hands the raw text and its parsed tree to
 * validate_html_and_amp, and compares the resulting htmlIssues or ampIssues with the expected
 * messages, order included. AMP detection is tested on its own through is_amp_document, which
 * reads the raw markup only.
 */
#include "crawl/html_validation.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace pellark {
namespace {

using Issues = std::vector<std::string>;

// Parses the text once and passes both the raw markup and its tree, so a check may use either; the
// audit starts empty, so each case sees only its own findings.
TechnicalAudit validate(std::string_view html) {
  TechnicalAudit findings;
  validate_html_and_amp(html, parse_html(html), findings);
  return findings;
}

// The smallest head that meets both the title check and the character encoding check, so cases
// built on it expect no finding from either.
constexpr std::string_view HEAD = "<meta charset=utf-8><title>T</title>";

TEST(HtmlChecks, DocumentFindings) {
  struct Case {
    std::string html;
    Issues expected;
  };
  // Four plus 33 plus three bytes make 40. The expected finding shows that a comment before the
  // doctype makes it count as missing, while leading white space (the second case) does not.
  const std::string comment40 = "<!--" + std::string(33, '-') + "-->";  // 40 bytes
  // An http-equiv Content-Type meta counts as an encoding declaration, rel=CANONICAL is counted
  // with rel=canonical, and an empty page gets all three findings in this order.
  const Case cases[] = {
      {"<!DOCTYPE HTML><html><head>" + std::string(HEAD) + "</head></html>", {}},
      {"\n\n  \t<!doctype html>" + std::string(HEAD), {}},
      {comment40 + "<!doctype html>" + std::string(HEAD), {"Missing HTML5 doctype"}},
      {"<html>" + std::string(HEAD), {"Missing HTML5 doctype"}},
      {"<!doctype html><meta charset=utf-8>", {"Missing title element"}},
      {"<!doctype html><meta charset=utf-8><title>a</title><title>b</title>", {"Multiple title elements (2)"}},
      {"<!doctype html><title>T</title>", {"Missing character encoding declaration"}},
      {"<!doctype html><title>T</title><meta http-equiv='Content-Type' content='text/html'>", {}},
      {"<!doctype html>" + std::string(HEAD) + "<link rel=canonical href=/a><link rel=CANONICAL href=/b>",
       {"Multiple canonical links (2)"}},
      {"", {"Missing HTML5 doctype", "Missing title element", "Missing character encoding declaration"}},
  };
  for (const Case& c : cases) {
    const TechnicalAudit f = validate(c.html);
    EXPECT_EQ(f.htmlIssues, c.expected) << c.html;
    // None of these pages has an AMP html tag, so the AMP list must stay empty.
    EXPECT_TRUE(f.ampIssues.empty()) << c.html;
  }
}

TEST(HtmlChecks, DuplicateIdsNamedOnce) {
  // Here "a" appears three times, "b" twice, the empty id twice and "c" once; only "a" and "b" are
  // reported, in a single message.
  const TechnicalAudit f = validate(
      "<!doctype html><meta charset=utf-8><title>T</title><p id=a><p id=b><p id=a><p id=b><p id=a>"
      "<p id=''><p id=''><p id=c>");
  ASSERT_EQ(f.htmlIssues.size(), 1u);
  const std::string& text = f.htmlIssues[0];
  // The order of the names is not fixed, so either one is accepted.
  EXPECT_TRUE(text == "Duplicate element IDs: a, b" || text == "Duplicate element IDs: b, a") << text;
}

TEST(AmpChecks, Detection) {
  struct Case {
    std::string_view html;
    bool amp;
  };
  // "amp" must be a whole word on the html start tag, in any case and inside attribute values too;
  // the lightning bolt character also counts.
  const Case cases[] = {
      {"<!doctype html><html amp lang=en>", true}, {"<!doctype html><HTML AMP>", true}, {"<html \u26A1>", true},
      {"<html class=\"page amp\">", true},                                               // attribute values count
      {"<html class=\"page-amp\">", false},        {"<html lang=en><body amp>", false},  // only the html start tag
      {"<body>no html tag</body>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_amp_document(c.html), c.amp) << c.html;
}

TEST(AmpChecks, Findings) {
  const std::string runtime = "<script async src=\"https://cdn.ampproject.org/v0.js\"></script>";
  const std::string boilerplate = "<style amp-boilerplate>body{}</style>";
  const std::string head = "<!doctype html><html amp><head><meta charset=utf-8><title>T</title>";
  struct Case {
    std::string html;
    Issues expected;
  };
  // The first case passes because ld+json and the carousel extension are not counted as custom
  // scripts, but application/json is. An img count comes before the script count, and the three
  // missing-part findings come first, in a fixed order. A runtime URL on another host, or with an
  // upper-case scheme, is not the runtime and counts as a custom script.
  const Case cases[] = {
      {head + "<link rel=canonical href=/c>" + runtime + boilerplate +
           "<script async custom-element=amp-carousel src=\"https://cdn.ampproject.org/v0/amp-carousel-0.1.js\">"
           "</script><script type=application/ld+json>{}</script></head><body><amp-img src=a.png></amp-img>",
       {}},
      {head + "<link rel=canonical href=/c>" + runtime + boilerplate +
           "<script type=application/json>{\"vars\":{}}</script></head><body><img src=a.png><img src=b.png>",
       {"2 img elements should use amp-img", "1 custom scripts are not allowed in AMP"}},
      {head + "</head><body><script src=\"https://cdn.example.com/v0.js\"></script>",
       {"AMP document is missing a canonical link", "AMP runtime script is missing", "AMP boilerplate style is missing",
        "1 custom scripts are not allowed in AMP"}},
      {head + "<script src=\"HTTPS://cdn.ampproject.org/v0.js\"></script>",
       {"AMP document is missing a canonical link", "AMP runtime script is missing", "AMP boilerplate style is missing",
        "1 custom scripts are not allowed in AMP"}},
  };
  for (const Case& c : cases) EXPECT_EQ(validate(c.html).ampIssues, c.expected) << c.html;
  // A page that is not AMP never gets AMP findings.
  EXPECT_TRUE(validate("<!doctype html><html><img src=a.png><script>x</script>").ampIssues.empty());
}

}  // namespace
}  // namespace pellark
