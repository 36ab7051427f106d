// The crawl's render request: its body, and the session it carries (the
// `cookies` option, or the cookies of the fetching client's store that a
// request for the page carries, and that client's proxy).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/http_fixture.hpp"
#include "crawl/client_pool.hpp"
#include "crawl/proxy_pool.hpp"
#include "crawl/renderer.hpp"

namespace pellark {
namespace {

std::vector<std::string> pairs_of(const std::vector<StoredCookie>& cookies) {
  std::vector<std::string> out;
  for (const StoredCookie& c : cookies)
    out.push_back(c.name + "=" + c.value + " " + c.path + (c.secure ? " secure" : ""));
  return out;
}

TEST(RenderRequest, BodyKeepsItsFieldsAndAddsTheSessionOnlyWhenThereIsOne) {
  RenderRequest request;
  request.url = "http://a.test/p";
  request.headers = std::map<std::string, std::string>{{"X-Key", "k\"1"}};
  EXPECT_EQ(render_request_json(request),
            R"({"url":"http://a.test/p","userAgent":"Pellark/0.1","timeout":30,"headers":{"X-Key":"k\"1"},)"
            R"("extractionScript":null})");
  request.cookies = std::vector<StoredCookie>{{"sid", "v=1", "/", false}, {"pref", "x", "/area", true}};
  request.proxy = ProxyEntry{"http", "proxy.test", 3128, "us\"er", "p/w#?"};
  EXPECT_EQ(render_request_json(request),
            R"({"url":"http://a.test/p","userAgent":"Pellark/0.1","timeout":30,"headers":{"X-Key":"k\"1"},)"
            R"("extractionScript":null,"cookies":[{"name":"sid","value":"v=1","path":"/","secure":false},)"
            R"({"name":"pref","value":"x","path":"/area","secure":true}],)"
            R"("proxy":{"scheme":"http","host":"proxy.test","port":3128,"username":"us\"er","password":"p/w#?"}})");
  request.proxy = ProxyEntry{"https", "::1", 443, std::nullopt, std::nullopt};
  EXPECT_NE(render_request_json(request).find(
                R"("proxy":{"scheme":"https","host":"::1","port":443,"username":null,"password":null}})"),
            std::string::npos);
}

TEST(RenderRequest, CookieHeaderPairs) {
  const struct {
    const char* header;
    std::vector<std::string> pairs;
  } cases[] = {
      {"a=1", {"a=1 /"}},
      {" a = 1 ;b=2; ;=x; c ;d=", {"a=1 /", "b=2 /", "d= /"}},
      {"token=abc==", {"token=abc== /"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pairs_of(cookie_header_pairs(c.header)), c.pairs) << c.header;
}

TEST(RenderRequest, StoredCookiesAreMatchedAsABrowserSendsThem) {
  const std::vector<std::string> lines = {
      "shop.test\tFALSE\t/\tFALSE\t0\thost\th",
      ".shop.test\tTRUE\t/\tFALSE\t0\tdomain\td",
      "#HttpOnly_shop.test\tFALSE\t/account\tFALSE\t0\tsid\ts",
      "shop.test\tFALSE\t/\tTRUE\t0\tsecure\tx",
      "shop.test\tFALSE\t/\tFALSE\t1000\told\to",
      "shop.test\tFALSE\t/\tFALSE\t3000\tfresh\tf",
      "other.test\tFALSE\t/\tFALSE\t0\tother\tx",
      "malformed line",
  };
  const struct {
    const char* url;
    std::vector<std::string> cookies;
  } cases[] = {
      {"http://shop.test/", {"host=h /", "domain=d /", "fresh=f /"}},
      {"https://SHOP.test/account/orders",
       {"host=h /", "domain=d /", "sid=s /account", "secure=x / secure", "fresh=f /"}},
      {"http://shop.test/accounts", {"host=h /", "domain=d /", "fresh=f /"}},
      {"http://www.shop.test/", {"domain=d /"}},
      {"http://myshop.test/", {}},
      {"not a url", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pairs_of(cookies_sent_to(c.url, lines, 2000)), c.cookies) << c.url;
}

// The store's cookies that a request for each URL carries, as the store
// matches them: the host, the path (whole segments), and not expired.
TEST(RenderRequest, TheFetchingClientsStoreGivesTheCookiesOfThePage) {
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  test::FixtureServer site("127.0.81.6");
  site.on("/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "whole=1; Path=/");
    res.set_header("Set-Cookie", "area=2; Path=/area");
    res.set_header("Set-Cookie", "gone=3; Path=/; Max-Age=0");
    res.set_content("ok", "text/plain");
  });
  auto settings = build_crawl_settings(site.url("/"), 10, CrawlOptions{});
  ASSERT_TRUE(settings.ok()) << settings.error();
  auto client = HttpClient::create(crawl_client_options(*settings));
  ASSERT_TRUE(client.ok()) << client.error();
  HttpRequest set;
  set.url = site.url("/set");
  ASSERT_TRUE(http_send(*client, set).ok());

  const struct {
    std::string url;
    std::vector<std::string> cookies;
  } cases[] = {
      {site.url("/"), {"whole=1 /"}},
      {site.url("/area"), {"whole=1 /", "area=2 /area"}},
      {site.url("/area/page?q=1"), {"whole=1 /", "area=2 /area"}},
      {site.url("/areas"), {"whole=1 /"}},
      {"http://127.0.81.7/", {}},
  };
  for (const auto& c : cases) {
    auto request = crawl_render_request(*settings, Url::parse(c.url).value(), &*client);
    EXPECT_EQ(pairs_of(request.cookies.value_or(std::vector<StoredCookie>{})), c.cookies) << c.url;
    EXPECT_EQ(request.proxy, std::nullopt);
  }

  // The crawl's own Cookie header stands for the session: the store is not
  // asked (a client with that header keeps none).
  CrawlOptions with_cookie;
  with_cookie.cookies = "sid=own; theme=dark";
  auto own = build_crawl_settings(site.url("/"), 10, with_cookie);
  ASSERT_TRUE(own.ok()) << own.error();
  auto request = crawl_render_request(*own, Url::parse(site.url("/area")).value(), &*client);
  EXPECT_EQ(pairs_of(*request.cookies), (std::vector<std::string>{"sid=own /", "theme=dark /"}));
}

// The proxy of the client that fetched the page goes with its render, read
// once as the core's own requests use it; a system proxy without a scheme is
// an http one, and one without a port has the port the core connects to.
TEST(RenderRequest, TheFetchingClientsProxyGoesWithTheRender) {
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  auto settings = build_crawl_settings("http://127.0.81.6/", 10, CrawlOptions{});
  ASSERT_TRUE(settings.ok()) << settings.error();
  auto proxies = parse_proxy_urls("http://ann:p/w@127.0.81.8\nhttps://127.0.81.9:8443");
  ASSERT_TRUE(proxies.ok()) << proxies.error();
  auto pool = build_client_pool(crawl_client_options(*settings), *proxies, false);
  ASSERT_TRUE(pool.ok()) << pool.error();
  const Url page = Url::parse("http://127.0.81.6/p").value();
  EXPECT_EQ(crawl_render_request(*settings, page, &pool->client(0)).proxy,
            (ProxyEntry{"http", "127.0.81.8", 1080, "ann", "p/w"}));
  EXPECT_EQ(crawl_render_request(*settings, page, &pool->client(1)).proxy,
            (ProxyEntry{"https", "127.0.81.9", 8443, std::nullopt, std::nullopt}));
  {
    test::ScopedEnv system("http_proxy", "bob:pw@127.0.81.10");
    auto direct = HttpClient::create(crawl_client_options(*settings));
    ASSERT_TRUE(direct.ok());
    EXPECT_EQ(crawl_render_request(*settings, page, &*direct).proxy,
              (ProxyEntry{"http", "127.0.81.10", 1080, "bob", "pw"}));
  }
}

}  // namespace
}  // namespace pellark
