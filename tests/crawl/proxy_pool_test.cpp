/*
 * Tests parsing of proxy lists, masking of credentials in error texts, and proxy probes.
 * parse_proxy_urls reads one entry per line and reports errors with the user information shown as
 * ***. redact_proxy_credentials masks credential-shaped text and, when given entries, their known
 * user names and passwords wherever they appear. probe_proxy sends one request through a proxy and
 * reports status, latency and error text, while probe_proxy_list checks its inputs before probing
 * each proxy in list order. The probe tests run a fixture site and forward and SOCKS5 proxies on
 * loopback addresses.
 */
#include "crawl/proxy_pool.hpp"

#include <gtest/gtest.h>

#include "../support/http_fixture.hpp"
#include "../support/proxies.hpp"

namespace pellark {
namespace {

using test::FixtureServer;
using test::ScopedEnv;
using Urls = std::vector<std::string>;

TEST(ProxyList, ReadsOneEntryPerLineAndNeverEchoesUserInformation) {
  // Input that is absent or only whitespace, including a no-break space, gives an empty list, not
  // an error. Duplicate lines are kept, the scheme is lowercased, and a missing port becomes 1080.
  // address() never includes user information.
  struct Case {
    std::optional<std::string> text;
    Urls addresses;
    std::string error;
  } cases[] = {
      {std::nullopt, {}, ""},
      {" \n\r\n \u00a0 \n", {}, ""},
      {"HTTP://p1:8080\r\n  socks5h://u:p@s:1080  \n\nhttp://p1:8080",
       {"http://p1:8080", "socks5h://s:1080", "http://p1:8080"},
       ""},
      {"http://ann:p/w#x?y@proxy.test", {"http://proxy.test:1080"}, ""},
      {"socks4://h:1080", {}, "Unsupported proxy scheme: socks4"},
      {"socks5:h:1080", {}, "Proxy hostname is required: socks5:h:1080"},
      {"not a url", {}, "Invalid proxy URL: not a url"},
      {"http://ok:1\n  http://[bad  ", {}, "Invalid proxy URL: http://[bad"},
      {"http://h:99999", {}, "Invalid proxy URL: http://h:99999"},
      // The user information runs to the last "@", whatever it holds.
      {"http://puser:SECRET@[bad", {}, "Invalid proxy URL: http://***@[bad"},
      {"http://ann:p/w#S?CRET@[bad", {}, "Invalid proxy URL: http://***@[bad"},
      {"http:puser:S@CRET@[bad/x@y", {}, "Proxy hostname is required: ***@y"},
      {"socks5:u:SECRET@h", {}, "Proxy hostname is required: ***@h"},
      // Without a scheme the user name is never taken for one.
      {"ann:SECRET@proxy.test:8080", {}, "Invalid proxy URL: ***@proxy.test:8080"},
      {"http://ann:SECRET@", {}, "Proxy hostname is required: http://***@"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(absent)"));
    // The optional text goes in as an optional string_view, so the absent case reaches the parser
    // as nullopt rather than as an empty string.
    auto r = parse_proxy_urls(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      Urls addresses;
      // address() gives only scheme, host and port, which is how the cases check that credentials
      // are dropped.
      for (const ProxyEntry& entry : *r) addresses.push_back(entry.address());
      EXPECT_EQ(addresses, c.addresses);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(ProxyList, ErrorTextsLoseEveryCredential) {
  // A null redacted value means the text must come back unchanged. Those cases hold an @ in a URL
  // path, an email address and a bracketed IPv6 address, none of which is read as credentials.
  struct Case {
    const char* text;
    const char* redacted;
  } cases[] = {
      {"Unsupported proxy syntax in 'http://ann:p@ss@h:1': bad", "Unsupported proxy syntax in 'http://h:1': bad"},
      {"Invalid PAC proxy endpoint: ann:s3cret@h:1", "Invalid PAC proxy endpoint: ***@h:1"},
      {"returned PROXY ann:p@ss@h:1; DIRECT", "returned PROXY ***@h:1; DIRECT"},
      {"(ann:s3cret@h:1)", "(***@h:1)"},
      // Texts without credentials stay as they are.
      {"Could not reach http://h:8080/a@b: the connection was refused", nullptr},
      {"Renderer returned HTTP 500: see mail@example.com", nullptr},
      {"PROXY [::1]:3128", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact_proxy_credentials(c.text), c.redacted ? c.redacted : c.text) << c.text;
  }
  // Given entries, the known user name and password are masked anywhere in free text, not only in
  // user@host form; the entry without credentials masks nothing.
  EXPECT_EQ(redact_proxy_credentials("407 for annabel (pass hunter22)",
                                     std::vector<ProxyEntry>{test::proxy_entry("http://p:1"),
                                                             test::proxy_entry("http://annabel:hunter22@q:2")}),
            "407 for *** (pass ***)");
  // Known passwords go whatever their characters, as read and as typed.
  const ProxyEntry awkward = test::proxy_entry("http://ann:p%2Fw%23x@q:2");
  // The percent-encoded password is stored decoded, so both the decoded and the encoded spelling
  // must be masked.
  EXPECT_EQ(awkward.password, "p/w#x");
  for (const char* text : {"Invalid: http://ann:p/w#x@q:2 refused", "sent p%2Fw%23x to q"}) {
    const std::string redacted = redact_proxy_credentials(text, awkward);
    EXPECT_EQ(redacted.find("p/w#x"), std::string::npos) << redacted;
    EXPECT_EQ(redacted.find("p%2Fw%23x"), std::string::npos) << redacted;
  }
}

TEST(ProxyProbe, ReportsResponsesOfAnyStatusAndFailuresWithTheirText) {
  FixtureServer site("127.0.0.130");
  // Four chained redirects end at the 404 page; /stall sends its headers and then withholds the
  // body.
  site.page("/missing", "gone", "text/plain", 404)
      .redirect("/r1", "/r2")
      .redirect("/r2", "/r3")
      .redirect("/r3", "/r4")
      .redirect("/r4", "/missing")
      .stall_after_headers("/stall");
  test::ForwardProxy proxy("127.0.0.131", "P");
  test::Socks5Proxy socks("127.0.0.132");
  auto target = [&](const char* path) { return *Url::parse(site.url(path)); };

  auto via_http = probe_proxy(test::proxy_entry(proxy.url()), target("/missing"));
  ASSERT_TRUE(via_http.ok()) << via_http.error();
  EXPECT_EQ(via_http->proxy, proxy.url());
  EXPECT_TRUE(via_http->reachable);
  EXPECT_EQ(via_http->status, 404);
  EXPECT_EQ(via_http->error, "");

  auto via_socks =
      probe_proxy(test::proxy_entry(socks.url("socks5")), target("/r2"));  // three redirects: still followed
  ASSERT_TRUE(via_socks.ok());
  EXPECT_EQ(via_socks->status, 404);

  // From /r1 there are four redirects, one more than the /r2 case shows is followed. The probe
  // still succeeds, but reports unreachable with status 0 and an error text.
  auto too_many = probe_proxy(test::proxy_entry(proxy.url()), target("/r1"));
  ASSERT_TRUE(too_many.ok());
  EXPECT_FALSE(too_many->reachable);
  EXPECT_EQ(too_many->status, 0);
  EXPECT_NE(too_many->error, "");

  auto head_only = probe_proxy(test::proxy_entry(proxy.url()), target("/stall"));  // the body is never waited for
  ASSERT_TRUE(head_only.ok());
  EXPECT_EQ(head_only->status, 200);
  // The latency bound shows the probe returns once the headers arrive.
  EXPECT_LT(head_only->latencyMs, 5000u);

  // Nothing listens on port 1 here; the failed connection is still a successful call carrying an
  // unreachable result.
  auto dead = probe_proxy(test::proxy_entry("http://127.0.0.133:1"), target("/missing"));
  ASSERT_TRUE(dead.ok());
  EXPECT_FALSE(dead->reachable);
  EXPECT_EQ(dead->status, 0);
  EXPECT_NE(dead->error, "");
}

TEST(ProxyProbe, ListChecksItsInputsThenProbesInOrder) {
  FixtureServer site("127.0.0.134");
  site.page("/", "home");
  test::ForwardProxy a("127.0.0.135", "A");
  std::string list = a.url() + "\nhttp://user:pw@127.0.0.136:1\n";
  {
    // With private outbound traffic not allowed, the loopback target is refused. Every case fails
    // before any proxy is contacted, which the empty targets() of proxy A confirms.
    ScopedEnv private_off("ALLOW_PRIVATE_OUTBOUND", nullptr);
    struct Case {
      std::optional<std::string> proxies;
      std::string target;
      std::string error;
    } cases[] = {
        {std::nullopt, site.url("/"), "Add at least one HTTP(S), SOCKS5 or SOCKS5H proxy URL"},
        {" \n ", site.url("/"), "Add at least one HTTP(S), SOCKS5 or SOCKS5H proxy URL"},
        {"ftp://x:21", site.url("/"), "Unsupported proxy scheme: ftp"},
        {list, "/relative", "Enter a valid absolute diagnostic URL"},
        {list, site.url("/"), REFUSED_DESTINATION_TEXT},
    };
    for (const auto& c : cases) {
      auto r = probe_proxy_list(c.proxies, c.target);
      ASSERT_FALSE(r.ok()) << c.target;
      EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_TRUE(a.targets().empty());
  }
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  auto probes = probe_proxy_list(list, site.url("/"));
  ASSERT_TRUE(probes.ok()) << probes.error();
  ASSERT_EQ(probes->size(), 2u);
  EXPECT_EQ((*probes)[0].proxy, a.url());
  EXPECT_EQ((*probes)[0].status, 200);
  // The second proxy is reported without its user information. Nothing answers on its port, yet
  // the list call still succeeds with both results in input order.
  EXPECT_EQ((*probes)[1].proxy, "http://127.0.0.136:1");
  EXPECT_FALSE((*probes)[1].reachable);
}

}  // namespace
}  // namespace pellark
