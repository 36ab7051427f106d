// The URL parser against the web-platform URL data files, plus the few
// behaviours the crawler leans on that those files do not pin down.
#include "lib/url.hpp"

#include <gtest/gtest.h>

#include <set>

#include "mini_json.hpp"

namespace pellark {
namespace {

using testing::Json;
using testing::read_json_file;

// Builds a path under the url folder of the compile-time data directory, e.g. "toascii.json"
// becomes PELLARK_TEST_DATA_DIR followed by "/url/toascii.json".
std::string data_path(const std::string& name) { return std::string(PELLARK_TEST_DATA_DIR) + "/url/" + name; }

// Kept failures, with their reasons. Anything failing that is not listed
// fails the test, and so does a listed case that starts passing.
constexpr const char* PUNYCODE_LABELS =
    "later UTS #46 revisions keep ASCII xn-- labels (and labels decoding to newly valid text) that ICU 72 refuses";
constexpr const char* NEWER_UNICODE_DATA =
    "code point disallowed in ICU 72's Unicode 15.0 IDNA data, mapped or valid in later revisions";
constexpr const char* CAPITAL_SHARP_S = "U+1E9E maps to \"ss\" in ICU 72's data, to U+00DF since Unicode 15.1";

// One kept failure: the data file it belongs to, the exact input text, and a reason that Tally
// never reads and that serves only readers of the list.
struct KnownFailure {
  const char* file;
  const char* input;
  const char* reason;
};
// Filled by textual inclusion, so each entry in the included list has to be a brace initialiser
// for KnownFailure.
const KnownFailure KNOWN_FAILURES[] = {
#include "url_known_failures.inc"
};

class Tally {
 public:
  // Keeps only entries whose file matches exactly, and repeated inputs collapse into one set
  // entry.
  explicit Tally(std::string file) : file_(std::move(file)) {
    for (const auto& k : KNOWN_FAILURES)
      if (file_ == k.file) known_.insert(k.input);
  }
  // An empty problem means the case passed. A listed input that passes and an unlisted input that
  // fails both add a failure, while listed failures and unlisted passes stay silent. Matching is
  // by input text alone, so two cases with the same input in one file share a listing.
  void result(const std::string& input, const std::string& problem) {
    if (known_.count(input)) {
      if (problem.empty()) ADD_FAILURE() << file_ << ": listed as a kept failure but passes: <" << input << ">";
    } else if (!problem.empty()) {
      ADD_FAILURE() << file_ << " input <" << input << ">: " << problem;
    }
  }

 private:
  std::string file_;
  std::set<std::string> known_;
};

std::string describe(const Json& t) {
  return "input=<" + t["input"].str + "> base=<" + (t["base"].is_null() ? "null" : t["base"].str) + ">";
}

// Each object entry is one case: an input, an optional base, and either failure true or the
// expected components.
TEST(UrlConformance, UrlTestData) {
  const Json data = read_json_file(data_path("urltestdata.json"));
  Tally tally("urltestdata.json");
  int checked = 0;
  for (const Json& t : data.items) {
    if (t.kind != Json::object) continue;
    ++checked;
    // The base is parsed first; if it fails, the case passes only when the data expects failure,
    // and the input is never parsed.
    std::optional<Url> base;
    bool base_failed = false;
    if (!t["base"].is_null()) {
      auto b = Url::parse(t["base"].str);
      if (b)
        base = *b;
      else
        base_failed = true;
    }
    // Anything other than a boolean true under failure means the input is expected to parse.
    const bool expect_failure = t["failure"].kind == Json::boolean && t["failure"].b;
    std::string problem;
    if (base_failed) {
      if (!expect_failure) problem = "base failed to parse";
    } else {
      auto r = Url::parse(t["input"].str, base ? &*base : nullptr);
      if (expect_failure) {
        if (r) problem = "parsed as " + r->href() + ", expected failure";
      } else if (!r) {
        problem = "failed: " + r.error();
      } else {
        const Url& u = *r;
        // Only the first mismatch is recorded; once problem is set, later keys are not compared,
        // so the message names one component.
        auto check = [&](const char* key, std::string_view got) {
          if (problem.empty() && t[key].str != got)
            problem = std::string(key) + " is <" + std::string(got) + "> expected <" + t[key].str + ">";
        };
        check("href", u.href());
        check("protocol", std::string(u.scheme()) + ":");
        check("username", u.username());
        check("password", u.password());
        check("host", u.host());
        check("hostname", u.hostname());
        check("port", u.port_text());
        check("pathname", u.pathname());
        check("search", u.search());
        check("hash", u.hash());
        // Origin is compared only when the entry has one and the URL is special with a scheme
        // other than file.
        if (t.find("origin") && u.is_special() && u.scheme() != "file") check("origin", u.origin());
        // Serialising and parsing again gives the same URL.
        if (problem.empty()) {
          // The href is parsed again without a base, so it must be absolute and give back the same
          // text.
          auto again = Url::parse(u.href());
          if (!again || again->href() != u.href()) problem = "href does not round-trip";
        }
      }
    }
    // The describe prefix is added only to a non-empty problem, which keeps the empty string as
    // the pass signal for Tally.
    tally.result(t["input"].str, problem.empty() ? problem : describe(t) + ": " + problem);
  }
  // A floor on counted cases, so an empty or truncated data file cannot pass with nothing checked.
  EXPECT_GT(checked, 800);
}

// toascii.json and IdnaTestV2.json: the host of "https://{input}/x".
void run_host_file(const std::string& file) {
  const Json data = read_json_file(data_path(file));
  Tally tally(file);
  int checked = 0;
  for (const Json& t : data.items) {
    if (t.kind != Json::object) continue;
    const std::string& input = t["input"].str;
    if (input.empty()) continue;  // cannot be written as a URL host
    ++checked;
    auto r = Url::parse("https://" + input + "/x");
    // A null output marks an input whose host must be rejected.
    const bool expect_failure = t["output"].is_null();
    std::string problem;
    if (expect_failure && r) problem = "parsed host <" + std::string(r->host()) + ">, expected failure";
    if (!expect_failure && !r) problem = "failed: " + r.error();
    if (!expect_failure && r && r->host() != t["output"].str)
      problem = "host <" + std::string(r->host()) + "> expected <" + t["output"].str + ">";
    tally.result(input, problem);
  }
  EXPECT_GT(checked, 50);
}

TEST(UrlConformance, ToAscii) { run_host_file("toascii.json"); }

TEST(UrlConformance, IdnaTestV2) { run_host_file("IdnaTestV2.json"); }

// Each input goes into both the query and the fragment; only search() is compared, so the fragment
// copy only has to let the whole URL parse.
TEST(UrlConformance, PercentEncodingUtf8) {
  const Json data = read_json_file(data_path("percent-encoding.json"));
  int checked = 0;
  for (const Json& t : data.items) {
    if (t.kind != Json::object) continue;
    // Only UTF-8 applies: the crawler always encodes queries as UTF-8.
    const Json* expected = t["output"].find("utf-8");
    ASSERT_NE(expected, nullptr);
    ++checked;
    auto r = Url::parse("https://doesnotmatter.invalid/?" + t["input"].str + "#" + t["input"].str);
    ASSERT_TRUE(r) << t["input"].str;
    EXPECT_EQ(r->search(), "?" + expected->str) << t["input"].str;
  }
  EXPECT_GT(checked, 3);
}

TEST(UrlConformance, FormUrlencodedParser) {
  const Json data = read_json_file(data_path("urlencoded-parser-data.json"));
  int checked = 0;
  for (const Json& t : data.items) {
    if (t.kind != Json::object) continue;
    ++checked;
    FormPairs expected;
    // Each output element is a two-item array, name first and value second, appended in order.
    for (const Json& pair : t["output"].items) expected.emplace_back(pair.items[0].str, pair.items[1].str);
    EXPECT_EQ(parse_form_urlencoded(t["input"].str), expected) << t["input"].str;
  }
  EXPECT_GT(checked, 20);
}

TEST(Url, FormSerialiserEncodesLikeBrowsers) {
  // The expectation spells out the rules: a space becomes '+', letters, digits and *-._ stay, and
  // everything else, including ~ and the UTF-8 bytes of é, is percent-encoded in upper-case hex.
  EXPECT_EQ(serialize_form_urlencoded({{"q", "a b"}, {"flag", ""}, {"x*-._", "~!'()&=+/é"}}),
            "q=a+b&flag=&x*-._=%7E%21%27%28%29%26%3D%2B%2F%C3%A9");
  // Parsing what was serialised gives the pairs back.
  const FormPairs pairs{{"a b", "c+d"}, {"€", "%"}};
  // The '+' in "c+d" must come back as '+', not as a space, which holds only because the
  // serialiser writes it as %2B.
  EXPECT_EQ(parse_form_urlencoded(serialize_form_urlencoded(pairs)), pairs);
}

TEST(Url, QueryAndFragmentEdits) {
  auto u = *Url::parse("https://h.example/p?x=1#frag");
  u.set_fragment(std::nullopt);
  EXPECT_EQ(u.href(), "https://h.example/p?x=1");
  EXPECT_FALSE(u.has_fragment());
  u.set_query("a=b c'");
  // Query edits are percent-encoded on the way in: the space becomes %20 and the apostrophe %27,
  // not the form serialiser's '+'.
  EXPECT_EQ(u.href(), "https://h.example/p?a=b%20c%27");
  u.set_fragment("top");
  u.set_query(std::nullopt);
  EXPECT_EQ(u.href(), "https://h.example/p#top");
  EXPECT_EQ(u.fragment(), "top");
  // An empty query differs from having none: href keeps the bare '?', and has_query is true, yet
  // search() is empty.
  u.set_query("");
  EXPECT_EQ(u.href(), "https://h.example/p?#top");
  EXPECT_TRUE(u.has_query());
  EXPECT_EQ(u.search(), "");
  // Edited URLs stay consistent with a fresh parse of their text.
  auto again = *Url::parse(u.href());
  EXPECT_EQ(again.pathname(), u.pathname());
  EXPECT_EQ(again.query(), u.query());
}

TEST(Url, NullVersusEmptyQueryAndPorts) {
  auto a = *Url::parse("http://h/p?");
  auto b = *Url::parse("http://h/p");
  EXPECT_TRUE(a.has_query());
  EXPECT_FALSE(b.has_query());
  EXPECT_NE(a.href(), b.href());
  // Scheme and host are lower-cased, and port 80, the http default, is left out of href while
  // port_or_default still reports it.
  auto c = *Url::parse("HTTP://H:80/");
  EXPECT_EQ(c.href(), "http://h/");
  EXPECT_EQ(c.port_or_default(), 80);
  EXPECT_EQ(Url::parse("https://h:8443/")->port(), 8443);
  // Errors are compared as exact strings; 65536 is one past the largest port, 65535.
  EXPECT_EQ(Url::parse("http://h:65536/").error(), "invalid port number");
  EXPECT_EQ(Url::parse("/relative").error(), "relative URL without a base");
  EXPECT_EQ(Url::parse("http://a b/").error(), "invalid domain character");
}

}  // namespace
}  // namespace pellark

namespace pellark {
namespace {

// Random URL-like inputs: parsing never crashes, and whatever parses
// serialises to a text that parses to itself (with and without a base).
TEST(Url, RandomInputsRoundTrip) {
  // Besides URL delimiters, space, tab, a control byte and bytes above 0x7F, the trailing letters
  // give extra weight to those of xn-- and file, raising the odds of such runs.
  const std::string alphabet =
      "aZ09:/\\?#@[]%.-+ \t\x01\xC3\xA9\xE2\x80\xAE"
      "xn--ffile";
  // The prefixes cover special, file and other schemes, scheme-relative, path, query and fragment
  // forms, and unfinished IPv6, dotted and hex hosts.
  const char* prefixes[] = {"http://", "https://", "file:", "file://",  "foo:",        "foo://",    "",      "//",
                            "/",       "?",        "#",     "http://[", "http://1.2.", "http://0x", "x:/.//"};
  const auto base = *Url::parse("https://user:pw@base.example:8080/a/b/c?q#f");
  const auto file_base = *Url::parse("file:///C:/dir/file");
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int n = 0; n < 20000; ++n) {
    std::string input = prefixes[next() % std::size(prefixes)];
    const int length = static_cast<int>(next() % 24);
    for (int i = 0; i < length; ++i) input.push_back(alphabet[next() % alphabet.size()]);
    // Each input is tried with no base and with both bases; a failed parse is allowed, and only
    // successful results are checked.
    for (const Url* b : {static_cast<const Url*>(nullptr), &base, &file_base}) {
      auto r = Url::parse(input, b);
      if (!r) continue;
      auto again = Url::parse(r->href());
      ASSERT_TRUE(again) << "<" << input << "> gave <" << r->href() << ">: " << again.error();
      EXPECT_EQ(again->href(), r->href()) << "<" << input << ">";
      EXPECT_EQ(again->pathname(), r->pathname()) << "<" << input << ">";
    }
  }
}

}  // namespace
}  // namespace pellark

namespace pellark {
namespace {

// A path joined as text is exactly the parser's URL, component by
// component; the plain links of real pages take that way, everything else
// is left to the parser.
TEST(Url, PlainPathsJoinedAsTextAreTheirParse) {
  // Only the http and https bases may take the join; the others, including ws, ftp and file, must
  // refuse every link.
  const char* bases[] = {
      "http://example.com/",
      "https://Example.COM:443/dir/sub/page.html?x=1#f",
      "https://user:pw@shop.example:8443/a/b/",
      "http://bücher.example/dir/file",
      "http://[::1]:8080/x/y",
      "http://127.0.0.1",
      "http://example.com/only.html?q",
      "ftp://example.com/dir/file",
      "file:///C:/dir/file",
      "ws://example.com/dir/file",
      "foo://example.com/dir/file",
      "mailto:user@example.com",
  };
  struct Link {
    const char* text;
    bool joined;  // against an http(s) base
  };
  // The links marked false include dot segments, encoded dots, broken escapes, backslashes, a
  // query or fragment, whitespace, raw non-ASCII, characters the parser would encode, and texts
  // that carry a scheme or authority.
  const Link links[] = {
      {"/", true},
      {"/en/s3/word-12.html", true},
      {"/fr/s1/caf%C3%A9-7.html", true},
      {"/de/s2/%c3%bc-9.html", true},
      {"page.html", true},
      {"sub/dir/", true},
      {"a//b", true},
      {"/a//b/", true},
      {"/x/...", true},
      {"/x/.hidden/..x/y..", true},
      {"/p;v=1,2/!$&'()*+=@~_-|[]", true},
      {"/a:b/c:", true},
      {"%41b", true},
      {"", false},
      {".", false},
      {"..", false},
      {"./a", false},
      {"../a", false},
      {"a/./b", false},
      {"a/../b", false},
      {"/a/..", false},
      {"/a/.", false},
      {"%2e/a", false},
      {"/a/%2E%2e/b", false},
      {"/a/.%2e", false},
      {"/a/%2e", false},
      {"%", false},
      {"/a%zz", false},
      {"/a%4", false},
      {"//other.example/x", false},
      {"/\\x", false},
      {"\\x", false},
      {"a\\b", false},
      {"?q=1", false},
      {"#top", false},
      {"a?b", false},
      {"a#b", false},
      {"a b", false},
      {" /a", false},
      {"/a ", false},
      {"a\tb", false},
      {"/a\nb", false},
      {"/caf\xC3\xA9", false},
      {"/a^b", false},
      {"/a`b", false},
      {"/{a}", false},
      {"/<a>", false},
      {"/\"a\"", false},
      {"/a\x7F", false},
      {"a:b", false},
      {"http:x", false},
      {"https://other.example/", false},
      {"mailto:x@y", false},
      {"javascript:void(0)", false},
  };
  for (const char* base_text : bases) {
    auto base = Url::parse(base_text);
    ASSERT_TRUE(base) << base_text;
    const bool http = base->scheme() == "http" || base->scheme() == "https";
    for (const Link& link : links) {
      const std::string where = std::string("<") + link.text + "> against <" + base_text + ">";
      auto joined = Url::join_plain_path(link.text, *base);
      // The join succeeds exactly when the base is http or https and the link is marked joined;
      // any other pairing must return no value.
      EXPECT_EQ(joined.has_value(), http && link.joined) << where;
      auto parsed = Url::parse(link.text, *base);
      if (!joined) {
        // When the join declines, try_resolve must succeed exactly when the parser does, and must
        // then give the same href.
        auto resolved = Url::try_resolve(link.text, *base);
        EXPECT_EQ(resolved.has_value(), parsed.ok()) << where;
        if (resolved && parsed) {
          EXPECT_EQ(resolved->href(), parsed->href()) << where;
        }
        continue;
      }
      // A link the join accepted must also parse, and then every component, every flag and the
      // origin must match, not just the href.
      ASSERT_TRUE(parsed) << where;
      EXPECT_EQ(joined->href(), parsed->href()) << where;
      EXPECT_EQ(joined->scheme(), parsed->scheme()) << where;
      EXPECT_EQ(joined->username(), parsed->username()) << where;
      EXPECT_EQ(joined->password(), parsed->password()) << where;
      EXPECT_EQ(joined->hostname(), parsed->hostname()) << where;
      EXPECT_EQ(joined->host_kind(), parsed->host_kind()) << where;
      EXPECT_EQ(joined->host(), parsed->host()) << where;
      EXPECT_EQ(joined->port(), parsed->port()) << where;
      EXPECT_EQ(joined->pathname(), parsed->pathname()) << where;
      EXPECT_EQ(joined->has_query(), parsed->has_query()) << where;
      EXPECT_EQ(joined->query(), parsed->query()) << where;
      EXPECT_EQ(joined->has_fragment(), parsed->has_fragment()) << where;
      EXPECT_EQ(joined->fragment(), parsed->fragment()) << where;
      EXPECT_EQ(joined->has_opaque_path(), parsed->has_opaque_path()) << where;
      EXPECT_EQ(joined->is_special(), parsed->is_special()) << where;
      EXPECT_EQ(joined->origin(), parsed->origin()) << where;
    }
  }
}

// Every relative case of the web-platform data that the join takes gives
// the data's URL.
TEST(UrlConformance, PlainPathsJoinedAsTextMatchTheData) {
  const Json data = read_json_file(data_path("urltestdata.json"));
  int joined = 0;
  for (const Json& t : data.items) {
    if (t.kind != Json::object || t["base"].is_null()) continue;
    auto base = Url::parse(t["base"].str);
    if (!base) continue;
    auto u = Url::join_plain_path(t["input"].str, *base);
    if (!u) continue;
    ++joined;
    // The join must never accept an input that the data expects to fail.
    ASSERT_FALSE(t["failure"].kind == Json::boolean && t["failure"].b) << describe(t);
    EXPECT_EQ(u->href(), t["href"].str) << describe(t);
    EXPECT_EQ(u->pathname(), t["pathname"].str) << describe(t);
    EXPECT_EQ(u->host(), t["host"].str) << describe(t);
    EXPECT_EQ(u->search(), t["search"].str) << describe(t);
  }
  // At least ten cases must take the join, so a join that declines everything cannot pass.
  EXPECT_GE(joined, 10);
}

}  // namespace
}  // namespace pellark
