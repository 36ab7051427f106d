#include "crawl/page_extraction.hpp"

#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/uchar.h>

#include <random>

#include "crawl/siphash.hpp"
#include "lib/json.hpp"
#include "lib/text.hpp"
#include "records/crawl_options.hpp"

namespace pellark {
namespace {

TEST(SipHash, MatchesPublishedSipHash24Vectors) {
  // Key 00..0f; messages 00, 01, .. of the given length.
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  struct Case {
    std::size_t length;
    std::uint64_t expected;
  };
  for (const Case& c : {Case{0, 0x726fdb47dd0e0e31ULL}, Case{15, 0xa129ca6149be45e5ULL}}) {
    std::string message;
    for (std::size_t i = 0; i < c.length; ++i) message.push_back(static_cast<char>(i));
    SipHasher24 one_shot(k0, k1);
    one_shot.write(message);
    EXPECT_EQ(one_shot.finish(), c.expected) << c.length;
    SipHasher24 streamed(k0, k1);  // fed byte by byte across block boundaries
    for (char ch : message) streamed.write(&ch, 1);
    EXPECT_EQ(streamed.finish(), c.expected) << c.length;
  }
}

TEST(SipHash, OneShotMatchesStreaming) {
  std::string text;
  for (int length = 0; length <= 24; ++length) {
    SipHasher13 streamed;
    streamed.write(text);
    streamed.write_byte(0xFF);
    EXPECT_EQ(text_hash(text), streamed.finish()) << length;
    text.push_back(static_cast<char>(0xA0 + length));
  }
}

TEST(ContentFingerprints, KnownAnswers) {
  struct Case {
    std::string text, hash, fingerprint;
  };
  const Case cases[] = {
      {"", "30406ea523c53def", "ffffffffffffffff"},
      {"hello world", "7161eb5598bec7cf", "e037d76bab1beefd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_hash(c.text), c.hash) << c.text;
    EXPECT_EQ(simhash(c.text), c.fingerprint) << c.text;
  }
}

TEST(ContentFingerprints, WordsDecideTheFingerprintTheirOrderTheHash) {
  EXPECT_EQ(content_hash("alpha beta gamma"), content_hash("alpha beta gamma"));
  EXPECT_NE(content_hash("alpha beta gamma"), content_hash("gamma alpha beta"));
  EXPECT_EQ(simhash("alpha beta gamma"), simhash("gamma alpha beta"));
  // With two words every bit set in either word's hash ties or wins: a tie
  // sets the bit.
  char expected[17];
  std::snprintf(expected, sizeof expected, "%016llx",
                static_cast<unsigned long long>(text_hash("alpha") | text_hash("beta")));
  EXPECT_EQ(simhash("alpha beta"), expected);
  // The hash is not zero-padded, the fingerprint is.
  for (std::string_view t : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p"}) {
    const std::uint64_t h = text_hash(t);
    char buf[17];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(h));
    EXPECT_EQ(content_hash(t), buf);
    EXPECT_EQ(simhash(t).size(), 16u);
  }
  // Many words (past the packed counters' flush point) against the plain
  // definition with 64 signed counters.
  std::string many;
  std::int32_t counters[64] = {};
  for (int i = 0; i < 1000; ++i) {
    const std::string word = "w" + std::to_string(i % 37) + (i % 3 ? "x" : "");
    many += word + (i % 5 ? " " : "\n\t");
    const std::uint64_t h = text_hash(word);
    for (int b = 0; b < 64; ++b) counters[b] += ((h >> b) & 1) ? 1 : -1;
  }
  std::uint64_t naive = 0;
  for (int b = 0; b < 64; ++b)
    if (counters[b] >= 0) naive |= std::uint64_t{1} << b;
  std::snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(naive));
  EXPECT_EQ(simhash(many), expected);
  EXPECT_EQ(word_count(many), 1000u);
  EXPECT_EQ(word_count(""), 0u);
  EXPECT_EQ(word_count(" one\u00a0two\tthree \u3000"), 3u);
}

TEST(PageText, TextAndAttrOfTheFirstMatch) {
  const HtmlDocument doc = parse_html(
      "<html><head><title>  Hello \n  <x>World</x>&nbsp;! </title>"
      "<meta name=description><meta name=description content='later'>"
      "<meta name=robots content='  NoIndex '></head>"
      "<body><h1>Big<b>Bold</b></h1><h1>second</h1><div id=s><script>var x = 1;</script><style>p{}</style>Hi</div>"
      "</body></html>");
  EXPECT_EQ(text(doc, "h1"), "Big Bold");  // text nodes joined by a space
  EXPECT_EQ(text(doc, "#s"), "var x = 1; p{} Hi");
  EXPECT_EQ(text(doc, "title"), "Hello <x>World</x> !");  // title is raw text; NBSP collapses
  EXPECT_EQ(text(doc, "h2"), "");
  EXPECT_EQ(text(doc, "h1["), "");
  // Only the first match counts, even without the attribute.
  EXPECT_EQ(attr(doc, "meta[name='description']", "content"), "");
  EXPECT_EQ(attr(doc, "meta[name='robots']", "content"), "  NoIndex ");
  EXPECT_EQ(attr(doc, "meta[name='robots']", "CONTENT"), "  NoIndex ");
  EXPECT_EQ(attr(doc, "meta[", "content"), "");
}

TEST(PageText, NormalizeContent) {
  struct Case {
    std::string_view input, expected;
  };
  const Case cases[] = {
      {"Hello-World", "hello world"},
      {"  A.B,c!  d?? ", "a b c d"},
      {"\u00c9COLE \u00e9t\u00e9 Stra\u00dfe", "\u00e9cole \u00e9t\u00e9 stra\u00dfe"},
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
      {"\u0661\u0662\u0663 \u6f22\u5b57 \u00bd \u216b", "\u0661\u0662\u0663 \u6f22\u5b57 \u00bd \u217b"},
      {"emoji\U0001F600here \u00a9 2024", "emoji here 2024"},
      // U+0130 lower-cases to "i" and a combining dot, which stays in the
      // word; a dot written after a capital I is a mark of its own.
      {"\u0130stanbul D\u0130YARBAKIR", "i\u0307stanbul di\u0307yarbakir"},
      {"I\u0307stanbul \u0130\u0307x", "i stanbul i\u0307 x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_content(c.input), c.expected) << c.input;
}

// The straightforward form of the content text: the whole text lower-cased
// by ICU at once, then every character that is not a letter or number turned
// into a separator, except what lower-casing made of a kept character (the
// dot of U+0130's "i\u0307", found through ICU's record of its edits). The
// crawl's table-driven form must agree with it.
std::string reference_normalize(std::string_view input) {
  std::string lower;
  icu::StringByteSink<std::string> sink(&lower);
  icu::Edits edits;
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(input.data(), static_cast<int32_t>(input.size())), sink, &edits,
                            status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::vector<bool> from_letter(lower.size(), false);
  for (auto it = edits.getFineIterator(); it.next(status);) {
    if (!it.hasChange() || it.oldLength() != 2 || input.substr(it.sourceIndex(), 2) != "\u0130") continue;
    for (int32_t k = 0; k < it.newLength(); ++k) from_letter[it.destinationIndex() + k] = true;
  }
  std::string out;
  bool pending = false;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const std::size_t at = pos;
    const auto c = static_cast<UChar32>(next_code_point(lower, pos));
    const int8_t type = u_charType(c);
    if (!from_letter[at] && !u_hasBinaryProperty(c, UCHAR_ALPHABETIC) && type != U_DECIMAL_DIGIT_NUMBER &&
        type != U_LETTER_NUMBER && type != U_OTHER_NUMBER) {
      pending = true;
      continue;
    }
    if (pending && !out.empty()) out.push_back(' ');
    pending = false;
    out.append(lower, at, pos - at);
  }
  return out;
}

// Casing that is not one character to one character, contexts across ASCII
// and non-ASCII, and ill-formed bytes.
const std::vector<std::string> MIXED_TEXTS = {
    "\u0130stanbul D\u0130YARBAKIR \u0131i I\u0307",                                 // Turkish dotted and dotless I
    "STRASSE Stra\u00dfe \u1e9e GRO\u1e9e",                                          // German sharp s, capital sharp s
    "\u039f\u0394\u039f\u03a3 \u039f\u0394\u039f\u03a3. \u03a3\u0391\u03a3 \u03a3",  // final sigma
    "A\u03a3 A'\u03a3 \u03a3A A\u03a3B x\u0301\u03a3 \u0391\u03a3\u0301 \u0388\u03a3-\u0388\u03a3",
    "\u6771\u4eac\u30bf\u30ef\u30fc\u3002\u6f22\u5b57\uff0cABC\uff21\uff22",  // CJK, full-width
    "Hello W\u00f6rld \u00c9COLE caf\u00e9 e\u0301t\u00e9 \u01c5 \u01c4",
    "\u212a\u212b \u216b \u00bd \u0661\u0662 \u13a0\u13a1 \U00010400\U00010428 \U0001F600x",
    "\xc3( ab\xff"
    "cd \xe6\x9d tail\xe6\x9d",  // ill-formed UTF-8
    "",
    "   ",
    "plain ascii, only: Words 123 and-more!",
};

TEST(PageText, TableDrivenFormMatchesWholeTextLowerCasing) {
  for (const std::string& text : MIXED_TEXTS) EXPECT_EQ(normalize_content(text), reference_normalize(text)) << text;
  // Random mixes of the same pieces, glued with and without separators.
  std::vector<std::string> pieces;
  for (const std::string& text : MIXED_TEXTS) {
    for (std::size_t i = 0; i < text.size();) {
      std::size_t len = 1 + (i * 7 + text.size()) % 5;
      pieces.push_back(text.substr(i, len));
      i += len;
    }
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Every other text long enough for whole sixteen-byte blocks.
    const int n = 1 + static_cast<int>(rng() % (round % 2 == 0 ? 12 : 80));
    for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    ASSERT_EQ(normalize_content(text), reference_normalize(text)) << text;
  }
}

TEST(PageText, SummaryMatchesTheSeparateFunctions) {
  std::string html = "<body>";
  for (const std::string& text : MIXED_TEXTS) html += "<p>" + text + "</p><div class=x>" + text + " z</div>";
  html += "<p>A</p><p>\u03a3</p></body>";
  const HtmlDocument doc = parse_html(html);
  auto check = [&](const Selector* area, std::span<const Selector> exclusions) {
    std::string joined;
    bool first = true;
    if (area != nullptr) {
      for (NodeId id : area->select_all(doc)) doc.append_descendant_text(id, joined, " ", first);
    } else {
      doc.append_descendant_text(Selector::compile("body").value().select_first(doc), joined, " ", first);
    }
    const std::string text = page_content_text(doc, area, exclusions);
    if (exclusions.empty()) {
      EXPECT_EQ(text, reference_normalize(joined));
    }
    const ContentSummary summary = page_content_summary(doc, area, exclusions);
    EXPECT_EQ(summary.text, text);
    EXPECT_EQ(summary.word_count, word_count(text));
    EXPECT_EQ(summary.hash, content_hash(text));
    EXPECT_EQ(summary.fingerprint, simhash(text));
  };
  check(nullptr, {});
  const Selector area = Selector::compile(".x").value();
  check(&area, {});
  const std::vector<Selector> exclusions = {Selector::compile("p").value()};
  check(nullptr, exclusions);
  const Selector nothing = Selector::compile("article").value();
  check(&nothing, {});
}

// The fingerprint by its definition: 64 signed counters, each word's hash
// adding one for every set bit and taking one away for every clear bit.
std::string reference_simhash(std::string_view text) {
  std::int32_t counters[64] = {};
  bool any = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ' ') continue;
    if (i > start) {
      any = true;
      const std::uint64_t h = text_hash(text.substr(start, i - start));
      for (int b = 0; b < 64; ++b) counters[b] += ((h >> b) & 1) ? 1 : -1;
    }
    start = i + 1;
  }
  if (!any) return "ffffffffffffffff";
  std::uint64_t bits = 0;
  for (int b = 0; b < 64; ++b)
    if (counters[b] >= 0) bits |= std::uint64_t{1} << b;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(bits));
  return out;
}

// Pieces for the character paths: ASCII runs of kept and dropped bytes,
// two- and three-byte letters whose lower case is themselves, a fixed
// offset, another length or nothing kept, four-byte characters, and every
// kind of ill-formed sequence (overlong, surrogate, lone continuation,
// truncated, bytes never used).
// clang-format off
const std::vector<std::string> CHARACTER_PIECES = {
    // ASCII (the first twelve)
    "a", "Z", "7", " ", ".", ", ", "  \n\t ", "--", "Word", "MiXeD", "x.y", "0-9",
    // Cyrillic, Greek (with sigma), Latin-1 (with the dropped signs), Polish
    "\u0430\u0431\u0432", "\u0410\u0411\u0412\u042f", "\u0401\u0451\u040f", "\u0391\u0392\u03b1\u03ac\u0386",
    "\u03a3", "\u03c3\u03c2", "\u00c0\u00c9\u00de\u00df\u00ff", "\u00d7\u00f7\u00a0\u00bf", "\u0141\u0142\u017b\u017c",
    // lower case of another length, two for one, none kept
    "\u023a\u023e\u0250", "\u0130", "\u0131", "\u1e9e", "\u2126\u212a\u212b", "\u10a0\u10d0\u1c90",
    // CJK, full-width, the ends of the three-byte range, numbers, marks
    "\u6771\u4eac", "\u3042\u30ab\u30fc", "\u3002\uff0c\u3000", "\uff21\uff41", "\u0800\ud7ff\ue000\uffee",
    "\u2160\u216b\u00bd", "\u0301\u0307",
    // outside the BMP
    "\U00010400\U00010428", "\U0001F600", "\U0001D400",
    // ill-formed
    "\xc0\x80", "\xc1\xbf", "\xc1\x81", "\xe0\x80\x80", "\xe0\x81\x81", "\xe0\x9f\xbf", "\xed\xa0\x80",
    "\xed\xbf\xbf", "\x80", "\xbf\xbf", "\xc3", "\xe6\x9d", "\xf0\x9f\x98", "\xf5\x80\x80\x80", "\xff", "\xfe"};
// clang-format on

TEST(PageText, EveryCharacterPathMatchesWholeTextLowerCasing) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Short texts and texts of a few sixteen-byte blocks; ASCII-heavy mixes
    // put the other pieces at every offset of a block.
    const int n = 1 + static_cast<int>(rng() % (round % 3 == 0 ? 6 : 40));
    const bool ascii_heavy = round % 2 == 0;
    for (int i = 0; i < n; ++i) {
      const std::size_t pick = ascii_heavy && rng() % 4 != 0 ? rng() % 12 : rng() % CHARACTER_PIECES.size();
      text += CHARACTER_PIECES[pick];
    }
    ASSERT_EQ(normalize_content(text), reference_normalize(text)) << testing::PrintToString(text);
  }
}

TEST(PageText, SummaryMatchesTheDefinitionsOnGeneratedPages) {
  // Words of 1 to 40 bytes in several scripts; words that share their first
  // eight or sixteen bytes and differ after them or in length, so the
  // remembered hashes of recent words must tell them apart.
  std::vector<std::string> words = {"a", "ab", "ac", "abcdefg", "abcdefh", "abcdefgh", "abcdefghi", "abcdefghj"};
  for (std::string_view w :
       {"abcdefghijklmno", "abcdefghijklmnq", "abcdefghijklmnop", "abcdefghijklmnoq", "abcdefghijklmnopq"})
    words.emplace_back(w);
  const std::size_t shared = words.size();
  const std::vector<std::string> letters = {"q", "\u00e9", "\u0436", "\u6771", "\u3042", "\U00010428", "5"};
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) {
    std::string word;
    const std::size_t target = 1 + rng() % 40;
    while (word.size() < target) word += letters[rng() % letters.size()];
    words.push_back(word);
  }
  for (int page = 0; page < 200; ++page) {
    std::string html = "<body>";
    std::string joined;
    const int paragraphs = 1 + static_cast<int>(rng() % 6);
    for (int p = 0; p < paragraphs; ++p) {
      std::string paragraph;
      const int count = static_cast<int>(rng() % 80);
      for (int w = 0; w < count; ++w) {
        if (w > 0) paragraph += rng() % 5 == 0 ? ", " : " ";
        const std::string& word = words[rng() % (page % 2 == 0 ? shared : words.size())];
        paragraph += rng() % 7 == 0 ? "<b>" + word + "</b>" : word;
      }
      html += "<p>" + paragraph + "</p>";
    }
    html += "</body>";
    const HtmlDocument doc = parse_html(html);
    bool first = true;
    doc.append_descendant_text(Selector::compile("body").value().select_first(doc), joined, " ", first);
    const ContentSummary summary = page_content_summary(doc, nullptr, {});
    const std::string text(summary.text);
    ASSERT_EQ(text, reference_normalize(joined)) << html;
    EXPECT_EQ(summary.word_count, word_count(text)) << html;
    EXPECT_EQ(summary.hash, content_hash(text)) << html;
    EXPECT_EQ(summary.fingerprint, reference_simhash(text)) << html;
    EXPECT_EQ(simhash(text), reference_simhash(text)) << html;
  }
}

TEST(PageText, ContentAreaAndExclusions) {
  const HtmlDocument doc = parse_html(
      "<body><nav>Home</nav><div class=c>Alpha <div class=c>Beta</div></div>"
      "<p>Welcome home, homeowners!</p><footer>Footer</footer></body>");
  auto sel = [](std::string_view s) { return Selector::compile(s).value(); };
  // Without a content area: the body.
  EXPECT_EQ(page_content_text(doc, nullptr, {}), "home alpha beta welcome home homeowners footer");
  // Nested matches contribute their text once per matching element.
  const Selector area = sel(".c");
  EXPECT_EQ(page_content_text(doc, &area, {}), "alpha beta beta");
  // No match: empty, without falling back to the body.
  const Selector none = sel("article");
  EXPECT_EQ(page_content_text(doc, &none, {}), "");
  // Exclusions are removed as text wherever they occur, inside words too.
  const std::vector<Selector> exclusions = {sel("nav"), sel("footer, .missing")};
  EXPECT_EQ(page_content_text(doc, nullptr, exclusions), "alpha beta welcome owners");
}

TEST(Cdn, FirstRuleWins) {
  struct Case {
    std::vector<HttpHeader> headers;
    std::string_view expected;
  };
  const Case cases[] = {
      {{{"CF-Ray", "1"}, {"Server", "Vercel"}}, "Cloudflare"},
      {{{"server", "cloudflare"}}, "Cloudflare"},
      {{{"Server", "Vercel"}}, "Vercel"},
      {{{"x-amz-cf-id", "x"}}, "Amazon CloudFront"},
      {{{"server", "CloudFront"}}, "Amazon CloudFront"},
      {{{"Fastly-Debug-Digest", "x"}}, "Fastly"},
      {{{"akamai-grn", "x"}}, "Akamai"},
      {{{"server", "BunnyCDN-DE1"}}, "Bunny CDN"},
      {{{"CDN-PullZone", "1"}}, "Bunny CDN"},
      {{{"server", "AmazonS3"}}, ""},
      {{{"server", "cloudflare\xc3\xa9"}}, ""},                      // not visible ASCII: ignored
      {{{"server", "caf\xc3\xa9"}, {"cf-ray", "1"}}, "Cloudflare"},  // presence still counts
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_cdn(c.headers), c.expected);
}

TEST(ExtractionScript, ValidatesRulesInOrder) {
  using Rule = CrawlExtractionRule;
  struct Case {
    std::vector<Rule> rules;
    std::string_view error;
  };
  const Case cases[] = {
      {{{"price", "CSS", ".price"}}, "Unsupported extraction mode: CSS"},
      {{{"price", " css", ".price"}}, "Unsupported extraction mode:  css"},
      {{{"  ", "css", ".a"}, {"b", "bad", "x"}}, "Custom extraction names and expressions cannot be empty"},
      {{{"a", "css", "\t"}}, "Custom extraction names and expressions cannot be empty"},
      {{{"a", "css", ".a"}, {"b", "sql", "x"}}, "Unsupported extraction mode: sql"},
  };
  for (const Case& c : cases) {
    auto script = extraction_script(c.rules);
    ASSERT_FALSE(script.ok());
    EXPECT_EQ(script.error(), c.error);
  }
}

TEST(ExtractionScript, EmbedsTheRulesAsJson) {
  using Rule = CrawlExtractionRule;
  const std::vector<Rule> rules = {{"t\"q\"", "regex", "<h1>(.*?)</h1>\n\\d"}, {"x", "javascript", "return 1"}};
  auto script = extraction_script(rules);
  ASSERT_TRUE(script.ok()) << script.error();
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = script->find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(script->substr(start, nl - start));
  EXPECT_EQ(start, script->size());  // ends with a line feed
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1],
            "const rules = [{\"name\":\"t\\\"q\\\"\",\"mode\":\"regex\",\"expression\":\"<h1>(.*?)</h1>\\n\\\\d\"},"
            "{\"name\":\"x\",\"mode\":\"javascript\",\"expression\":\"return 1\"}];");
  // The body does not depend on the rules.
  auto other = extraction_script(std::vector<Rule>{{"a", "css", "b"}});
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(script->substr(script->find("];\n")), other->substr(other->find("];\n")));
}

TEST(ExtractionScript, ResultBecomesCustomExtractions) {
  auto result =
      parse_json(R"({"price":"9.99","count":3,"tags":["a","b"],"obj":{"z":1,"a":null},"none":null,"flag":true})");
  ASSERT_TRUE(result.ok());
  const std::map<std::string, std::string> expected = {{"price", "9.99"},         {"count", "3"},
                                                       {"tags", "[\"a\",\"b\"]"}, {"obj", "{\"a\":null,\"z\":1}"},
                                                       {"none", "null"},          {"flag", "true"}};
  EXPECT_EQ(custom_extractions_from_result(&*result), expected);
  for (std::string_view other : {"null", "[1]", "\"text\""}) {
    auto value = parse_json(other);
    ASSERT_TRUE(value.ok());
    EXPECT_TRUE(custom_extractions_from_result(&*value).empty()) << other;
  }
  EXPECT_TRUE(custom_extractions_from_result(nullptr).empty());
}

TEST(ContentSettings, FirstFailureEndsTheCrawl) {
  const ExtractionRuleView bad_rule{"a", "XPATH", "//a"};
  const ExtractionRuleView good_rule{"a", "xpath", "//a"};
  std::vector<std::string> exclusions = {"  ", "nav", "footer >"};
  auto r = prepare_content_settings({&bad_rule, 1}, std::string("div["), exclusions);
  EXPECT_EQ(r.error(), "Unsupported extraction mode: XPATH");
  r = prepare_content_settings({&good_rule, 1}, std::string(" div[ "), exclusions);
  EXPECT_EQ(r.error(), "Invalid content area selector:  div[ ");
  r = prepare_content_settings({}, std::string("  "), exclusions);
  EXPECT_EQ(r.error(), "Invalid content exclusion selector: footer >");
  exclusions.pop_back();
  r = prepare_content_settings({&good_rule, 1}, std::string(" main "), exclusions);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->content_area.has_value());
  EXPECT_EQ(r->exclusions.size(), 1u);
  EXPECT_TRUE(r->extraction_script.has_value());
  r = prepare_content_settings({}, std::nullopt, {});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->content_area || r->extraction_script);
}

}  // namespace
}  // namespace pellark
