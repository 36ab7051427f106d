/*
 * Integration tests for the HTTP client, its pool and its stream. Each test starts local fixture
 * servers, proxies or a TLS server on its own loopback address. It builds clients through helpers
 * that turn creation errors into test failures, then checks both the responses and the requests
 * the servers recorded. Most tests set ALLOW_PRIVATE_OUTBOUND to "true" for their scope, because
 * direct connections to private addresses are otherwise refused (shown in the private-address
 * test). The environment settings are scoped so that each test sees only its own.
 */
#include "crawl/http.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "../support/http_fixture.hpp"
#include "../support/proxies.hpp"
#include "../support/temp_dir.hpp"
#include "../support/tls_server.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;
using test::FixtureServer;
using test::ScopedEnv;

// Reports a creation error as a test failure, with the client's message.
HttpClient make_client(HttpClientOptions options = {}) {
  auto c = HttpClient::create(std::move(options));
  EXPECT_TRUE(c.ok()) << c.error();
  return *c;
}

// Moves the pool out of the result, so the result is not used afterwards.
HttpPool make_pool(std::vector<HttpClient> clients) {
  auto p = HttpPool::create(std::move(clients));
  EXPECT_TRUE(p.ok()) << p.error();
  return std::move(p).value();
}

// local_service lets a request reach a private address even without ALLOW_PRIVATE_OUTBOUND, as the
// private-address cases show.
HttpRequest request(std::string url, bool local_service = false) {
  HttpRequest r;
  r.url = std::move(url);
  r.local_service = local_service;
  return r;
}

// A failed send returns an empty response, so the caller's checks fail on its fields and the test
// goes on.
HttpResponse get(const HttpClient& client, const std::string& url) {
  auto res = http_send(client, request(url));
  EXPECT_TRUE(res.ok()) << url << ": " << res.error();
  return res.ok() ? *res : HttpResponse{};
}

TEST(HttpFetch, HangStallAndClosedPortGiveTheirThreeOutcomesInBatchOrder) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.0.101");
  site.hang("/hang").stall_after_headers("/stall").page("/ok", "fine");
  HttpClientOptions o;
  o.timeout = 2000ms;  // room for slow machines to deliver the stalled headers
  auto pool = make_pool({make_client(o)});

  // Port 1 on an address with no server gives a refused connection; the second argument 0 is the
  // batch's starting position for client rotation.
  auto results = pool.fetch_batch({site.url("/hang"), site.url("/stall"), "http://127.0.0.103:1/", site.url("/ok")}, 0);
  ASSERT_EQ(results.size(), 4u);

  ASSERT_FALSE(results[0].ok());  // time-out before the headers: no response
  EXPECT_NE(results[0].error().find("timed out"), std::string::npos) << results[0].error();

  ASSERT_TRUE(results[1].ok()) << results[1].error();  // headers, then silence
  EXPECT_EQ(results[1]->status, 200);
  EXPECT_EQ(results[1]->body, "");
  // A stalled body still yields a response: status and headers are kept, the body is empty, and
  // body_error marks the read as failed without calling it too large.
  EXPECT_TRUE(results[1]->body_error.has_value());
  EXPECT_FALSE(results[1]->body_too_large);

  EXPECT_FALSE(results[2].ok());  // refused connection: no response

  // The two, in the words a user reads.
  EXPECT_EQ(no_response_reason(results[0].error()), "it did not answer in time");
  EXPECT_EQ(no_response_reason(results[2].error()), "the connection was refused (is the site running?)");
  // Host lookup and certificate errors become readable reasons, the certificate one keeping the
  // library text in brackets. An unknown error passes through unchanged.
  EXPECT_EQ(no_response_reason("Could not resolve host: shop.invalid"), "its host name could not be found");
  EXPECT_EQ(no_response_reason("SSL certificate problem: self-signed certificate"),
            "a secure connection could not be set up (SSL certificate problem: self-signed certificate)");
  EXPECT_EQ(no_response_reason("Something else entirely"), "Something else entirely");

  ASSERT_TRUE(results[3].ok());
  EXPECT_EQ(results[3]->body, "fine");
  EXPECT_FALSE(results[3]->body_error.has_value());
  // The response records the URL it answers.
  EXPECT_EQ(results[3]->url, site.url("/ok"));

  // A request's own time-out beats its client's (here: none at all).
  auto hang = request(site.url("/hang"));
  // The default client has no time-out, so only this 200 ms bound can end the hanging request.
  hang.timeout = 200ms;
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(http_send(make_client(), hang).ok());
  // The 1500 ms ceiling leaves room on slow machines while staying far below an unbounded wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
}

TEST(HttpFetch, DecodesBrotliAndGzipBodies) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.0.104");
  std::string page;
  // Two hundred repeated paragraphs give the server something to compress. The non-ASCII text
  // checks that decoding returns the exact bytes.
  for (int i = 0; i < 200; ++i) page += "<p>zażółć gęślą jaźń " + std::to_string(i) + "</p>";
  for (std::string encoding : {"br", "gzip"}) {
    SCOPED_TRACE(encoding);
    site.compressed("/" + encoding, page, encoding);
    auto res = get(make_client(), site.url("/" + encoding));
    EXPECT_EQ(res.header("Content-Encoding"), encoding);
    EXPECT_EQ(res.body, page);
    ASSERT_EQ(site.requests("/" + encoding).size(), 1u);
    // The client must have offered this encoding in Accept-Encoding for the server to use it.
    EXPECT_NE(site.requests("/" + encoding)[0].header("Accept-Encoding").find(encoding), std::string::npos);
  }
}

TEST(HttpFetch, RotatesClientsAcrossBatchesAndKeepsBatchOrder) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.0.105");
  site.slow("/slow", 300ms, "slow").page("/a", "a").page("/b", "b");
  test::ForwardProxy pa("127.0.0.106", "A"), pb("127.0.0.107", "B");
  HttpClientOptions oa, ob;
  oa.proxy = test::proxy_entry(pa.url());
  ob.proxy = test::proxy_entry(pb.url());
  auto pool = make_pool({make_client(oa), make_client(ob)});
  ASSERT_EQ(pool.size(), 2u);

  // Turns a batch into one character per row: the proxy's tag, "-" when the header is absent, or
  // "!" for a failed request.
  auto tags = [](const std::vector<HttpResult>& results) {
    std::string out;
    for (const auto& r : results) out += r.ok() ? std::string(r->header("X-Proxy-Tag").value_or("-")) : "!";
    return out;
  };
  // The slow page is first and finishes last; it still comes back first.
  auto first = pool.fetch_batch({site.url("/slow"), site.url("/a"), site.url("/b")}, 0);
  EXPECT_EQ(tags(first), "ABA");
  ASSERT_TRUE(first[0].ok());
  EXPECT_EQ(first[0]->body, "slow");
  EXPECT_EQ(first[2]->body, "b");
  // Three rows so far: the next batch starts on client 1.
  auto second = pool.fetch_batch({site.url("/a"), site.url("/b"), site.url("/a")}, 3);
  EXPECT_EQ(tags(second), "BAB");
  EXPECT_EQ(pa.targets().size(), 3u);
  EXPECT_EQ(pb.targets().size(), 3u);
}

// A stream keeps at most its limit in flight, over one transfer thread or
// several, hands every result back with its tag on the lane that made it and
// ends each lane's round of results with that lane's round call, and on
// closing abandons what has not completed; the pool serves other calls again
// afterwards.
TEST(HttpStream, KeepsItsLimitInFlightAndAbandonsTheRestOnClosing) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.30.105");
  std::mutex mutex;
  int active = 0, peak = 0;
  // Counts requests running at once under a lock. The 20 ms sleep keeps them overlapping, so peak
  // reflects how many the stream let through.
  site.on("/p", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      peak = std::max(peak, ++active);
    }
    std::this_thread::sleep_for(20ms);
    {
      std::lock_guard lock(mutex);
      --active;
    }
    res.set_content("page " + req.get_param_value("n"), "text/plain");
  });
  site.hang("/hang").page("/ok", "ok");
  auto pool = make_pool({make_client()});

  struct Case {
    std::size_t limit, lanes_asked, lanes;
  };
  // Each case gives the in-flight limit, the lanes asked for and the lanes expected. The last case
  // expects five lanes asked with a limit of 2 to give two lanes.
  for (const Case c : {Case{2, 1, 1}, Case{4, 3, 3}, Case{2, 5, 2}}) {
    SCOPED_TRACE(c.lanes_asked);
    peak = 0;
    std::mutex results_mutex;
    std::map<std::uint64_t, std::string> bodies;
    std::map<std::size_t, std::size_t> done_on, handed_on;  // per lane: results, and those a round call followed
    {
      HttpStream stream(
          pool, c.limit,
          [&](std::size_t lane, std::uint64_t tag, HttpResult result) {
            std::lock_guard lock(results_mutex);
            bodies[tag] = result.ok() ? result->body : "!" + result.error();
            ++done_on[lane];
          },
          [&](std::size_t lane) {
            std::lock_guard lock(results_mutex);
            handed_on[lane] = done_on[lane];
          },
          c.lanes_asked);
      EXPECT_EQ(stream.lanes(), c.lanes);
      std::vector<HttpStream::Get> gets;
      for (std::uint64_t n = 0; n < 6; ++n) gets.push_back({100 + n, 0, site.url("/p?n=" + std::to_string(n))});
      stream.get(std::move(gets));
      // Tag 7 never gets an answer, so it is still in flight when the stream goes out of scope.
      stream.get({{7, 0, site.url("/hang")}});
      auto handed = [&] {
        std::size_t sum = 0;
        for (const auto& [lane, n] : handed_on) sum += n;
        return sum;
      };
      // Polls for up to ten seconds, checking under the results lock, until all six page results
      // have been handed back.
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (std::chrono::steady_clock::now() < until) {
        {
          std::lock_guard lock(results_mutex);
          if (handed() == 6) break;
        }
        std::this_thread::sleep_for(1ms);
      }
      std::lock_guard lock(results_mutex);
      EXPECT_EQ(handed(), 6u);
    }  // closed while /hang is still open
    // Exactly six bodies: the abandoned /hang request delivered no result, not even an error.
    EXPECT_EQ(bodies.size(), 6u);
    for (std::uint64_t n = 0; n < 6; ++n) EXPECT_EQ(bodies[100 + n], "page " + std::to_string(n));
    // Every result arrived on a lane number the stream reported.
    for (const auto& [lane, n] : done_on) EXPECT_LT(lane, c.lanes);
    EXPECT_LE(peak, static_cast<int>(c.limit));
    // The pool must answer a plain call once the stream is gone.
    auto after = pool.perform(0, request(site.url("/ok")));
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_EQ(after->body, "ok");
  }
}

TEST(HttpFetch, Socks5hLetsTheProxyResolveTheName) {
  // No ALLOW_PRIVATE_OUTBOUND here: a request sent through a configured proxy reaches the loopback
  // site without it.
  FixtureServer site("127.0.0.108");
  site.page("/", "through socks");
  test::Socks5Proxy socks("127.0.0.109");
  socks.map_name("only-the-proxy-knows.test", site.host());
  HttpClientOptions o;
  o.proxy = test::proxy_entry(socks.url("socks5h"));
  std::string target = "only-the-proxy-knows.test:" + std::to_string(site.port());
  auto res = get(make_client(o), "http://" + target + "/");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "through socks");
  // The proxy received the host name, not an address, which shows the name was resolved on the
  // proxy's side.
  EXPECT_EQ(socks.targets(), std::vector<std::string>{target});
}

TEST(HttpFetch, CookieStoreIsPerClientAndNeverAddsASecondCookieHeader) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.0.110");
  site.set_cookie("/login", "sid=abc; Path=/").page("/echo", "echo");

  // Plain store: the cookie goes back from the client that received it only.
  auto pool = make_pool({make_client(), make_client()});
  // Only client 0 receives the cookie. Its next request sends it back and client 1 sends none, so
  // each client keeps its own store.
  ASSERT_TRUE(pool.perform(0, request(site.url("/login"))).ok());
  ASSERT_TRUE(pool.perform(0, request(site.url("/echo"))).ok());
  ASSERT_TRUE(pool.perform(1, request(site.url("/echo"))).ok());
  auto echoes = site.requests("/echo");
  ASSERT_EQ(echoes.size(), 2u);
  EXPECT_EQ(echoes[0].header("Cookie"), "sid=abc");
  EXPECT_EQ(echoes[1].header_count("Cookie"), 0u);

  // A Cookie default header goes out alone.
  HttpClientOptions o;
  o.default_headers = {{"Cookie", "session=from-browser"}};
  o.cookie_store = true;
  auto client = make_client(o);
  // Asking for a cookie store while a Cookie default header is set leaves the store off, so that
  // header is the only Cookie sent.
  EXPECT_FALSE(client.cookies_enabled());
  get(client, site.url("/login"));
  get(client, site.url("/echo"));
  echoes = site.requests("/echo");
  ASSERT_EQ(echoes.size(), 3u);
  EXPECT_EQ(echoes[2].header_count("Cookie"), 1u);
  EXPECT_EQ(echoes[2].header("Cookie"), "session=from-browser");
}

TEST(HttpFetch, RedirectsAreReturnedAsTheyAreAndOnlyWebSchemesAreFetched) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.0.111");
  site.redirect("/to-file", "file:///etc/passwd")
      .on("/hop",
          [](const httplib::Request&, httplib::Response& res) {
            res.status = 301;
            res.set_header("Location", "/final");
            res.set_header("X-Hop", "1");
          })
      .page("/final", "landed");

  // A default client does not follow redirects. It returns the 3xx response with its Location and
  // an empty body.
  auto manual = make_client();
  auto res = get(manual, site.url("/to-file"));
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.header("Location"), "file:///etc/passwd");
  EXPECT_EQ(res.body, "");
  EXPECT_EQ(get(manual, site.url("/hop")).status, 301);

  // A file URL is refused when asked for directly, and also when reached through a redirect below.
  auto direct_file = http_send(manual, request("file:///etc/passwd"));
  EXPECT_FALSE(direct_file.ok());

  HttpClientOptions follow;
  // With redirects allowed, the client follows up to three hops.
  follow.max_redirects = 3;
  auto follower = make_client(follow);
  auto followed = http_send(follower, request(site.url("/to-file")));
  EXPECT_FALSE(followed.ok());  // not even a client that follows redirects reads the file
  auto hop = get(follower, site.url("/hop"));
  EXPECT_EQ(hop.status, 200);
  EXPECT_EQ(hop.body, "landed");
  EXPECT_EQ(hop.url, site.url("/final"));
  EXPECT_FALSE(hop.header("X-Hop").has_value());  // headers of the final response only
}

TEST(HttpFetch, DirectConnectionsToPrivateAddressesAreRefusedAtConnectTime) {
  FixtureServer site("127.0.0.1");
  site.page("/", "local");
  std::string url = "http://localhost:" + std::to_string(site.port()) + "/";
  auto client = make_client();
  struct Case {
    const char* env;
    bool local_service;
    bool allowed;
  } cases[] = {{nullptr, false, false},
               {"TRUE", false, false},
               {"true ", false, false},
               {"true", false, true},
               {nullptr, true, true}};
  std::size_t expected_requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env ? c.env : "(unset)") + (c.local_service ? " local service" : ""));
    ScopedEnv env("ALLOW_PRIVATE_OUTBOUND", c.env);
    auto res = http_send(client, request(url, c.local_service));
    if (c.allowed) {
      ASSERT_TRUE(res.ok()) << res.error();
      EXPECT_EQ(res->body, "local");
      ++expected_requests;
    } else {
      ASSERT_FALSE(res.ok());
      // A refusal comes with a fixed text. The server's request count, checked next, shows that
      // refused requests never reached it.
      EXPECT_EQ(res.error(), REFUSED_DESTINATION_TEXT);
    }
    EXPECT_EQ(site.requests().size(), expected_requests);
  }
}

TEST(HttpFetch, DirectClientsUseTheSystemProxyWhichIsNotAddressChecked) {
  ScopedEnv private_off("ALLOW_PRIVATE_OUTBOUND", nullptr);
  FixtureServer site("127.0.0.116");
  site.page("/", "via system proxy");
  test::ForwardProxy proxy("127.0.0.117", "S");
  // A client without its own proxy takes one from http_proxy. Traffic through that proxy reaches
  // the loopback site with ALLOW_PRIVATE_OUTBOUND unset.
  ScopedEnv http_proxy("http_proxy", proxy.url().c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  auto client = make_client();

  auto res = get(client, site.url("/"));
  EXPECT_EQ(res.body, "via system proxy");
  EXPECT_EQ(res.header("X-Proxy-Tag"), "S");

  // A host the system settings exempt is reached directly, and checked.
  ScopedEnv exempt("no_proxy", "example.org, .127.0.0.116,127.0.0.116");
  auto direct = http_send(client, request(site.url("/")));
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error(), REFUSED_DESTINATION_TEXT);
  EXPECT_EQ(proxy.targets().size(), 1u);
}

TEST(HttpFetch, BodiesAboveTheCapAreNotRead) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.0.112");
  site.page("/declared", std::string(5000, 'x'), "application/octet-stream")
      .chunked("/chunked", 5000)
      .page("/at-cap", std::string(1000, 'y'), "text/plain");
  HttpClientOptions o;
  // The cap is inclusive: a body of exactly 1000 bytes is read whole, and anything larger is not
  // read.
  o.max_body_bytes = 1000;
  auto client = make_client(o);
  for (std::string path : {"/declared", "/chunked"}) {
    SCOPED_TRACE(path);
    auto res = get(client, site.url(path));
    EXPECT_EQ(res.status, 200);
    EXPECT_TRUE(res.body_too_large);
    EXPECT_TRUE(res.body_error.has_value());
    EXPECT_EQ(res.body, "");
    // The declared page keeps its Content-Length header; the chunked page never had one.
    EXPECT_EQ(res.header("Content-Length").has_value(), path == "/declared");
  }
  auto at_cap = get(client, site.url("/at-cap"));
  EXPECT_FALSE(at_cap.body_error.has_value());
  EXPECT_EQ(at_cap.body.size(), 1000u);
}

TEST(HttpClient, RefusesHeadersThatCouldSmuggleOthers) {
  // Any CR or LF in the user agent or a header value is refused, as is a header name that is empty
  // or contains a space, and client creation fails with the message shown.
  struct Case {
    std::string user_agent;
    HttpHeader header;
    const char* error;
  } cases[] = {
      {"ua\r\nX-Evil: 1", {"X-A", "1"}, "Invalid user agent"},
      {"", {"X-A", "1\r\nX-Evil: 1"}, "Invalid value for header X-A"},
      {"", {"X-A", "1\nX-Evil: 1"}, "Invalid value for header X-A"},
      {"", {"Bad Name", "1"}, "Invalid header name: Bad Name"},
      {"", {"", "1"}, "Invalid header name: "},
  };
  for (const auto& c : cases) {
    HttpClientOptions o;
    o.user_agent = c.user_agent;
    o.default_headers = {c.header};
    auto r = HttpClient::create(o);
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  // A per-request header is checked at send time. The expected error is the header message rather
  // than the destination refusal.
  auto with_bad_header = request("http://127.0.0.113/");
  with_bad_header.headers = {{"X", "a\rb"}};
  auto bad_request = http_send(make_client(), with_bad_header);
  ASSERT_FALSE(bad_request.ok());
  EXPECT_EQ(bad_request.error(), "Invalid value for header X");
}

TEST(HttpClient, SendsItsHeadersAndReadsResponseHeadersStrictly) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.0.114");
  site.on("/h", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Dup", "first");
    res.set_header("X-Dup", "second");
    res.set_header("X-Bin", "caf\xc3\xa9");
    res.set_header("X-Tab", "a\tb");
    res.set_content("", "text/plain");
  });
  HttpClientOptions o;
  o.user_agent = "PellarkTest/1";
  o.default_headers = {{"X-Custom", "v"}};
  auto res = get(make_client(o), site.url("/h"));
  // Header lookup ignores case and keeps the first of duplicate headers. A value with non-ASCII
  // bytes is dropped, while a tab inside a value is kept.
  EXPECT_EQ(res.header("x-dup"), "first");
  EXPECT_FALSE(res.header("X-Bin").has_value());
  EXPECT_EQ(res.header("X-Tab"), "a\tb");
  auto seen = site.requests("/h").at(0);
  EXPECT_EQ(seen.header("User-Agent"), "PellarkTest/1");
  EXPECT_EQ(seen.header("X-Custom"), "v");
}

// A private authority is trusted through the conventional SSL_CERT_FILE; a
// file it names that cannot be read fails the client with the variable named.
TEST(HttpClient, TrustsTheAuthoritiesSslCertFileNames) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  testing_support::TempDir dir;
  test::TestCa ca(dir.path(), "private-ca");
  test::TlsServer site(ca, "127.0.0.118");
  site.on("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  {
    // With SSL_CERT_FILE unset, the private authority is not trusted and the request fails.
    ScopedEnv none("SSL_CERT_FILE", nullptr);
    auto refused = http_send(make_client(), request(site.base() + "/"));
    ASSERT_FALSE(refused.ok());
  }
  ScopedEnv bundle("SSL_CERT_FILE", ca.pem().c_str());
  EXPECT_EQ(get(make_client(), site.base() + "/").body, "ok");
  // The client's options record the file named by the variable, while a ca_file given in the
  // options takes precedence.
  EXPECT_EQ(make_client().options().ca_file, ca.pem().string());
  HttpClientOptions own;
  own.ca_file = "/etc/ssl/certs/ca-certificates.crt";
  EXPECT_EQ(make_client(own).options().ca_file, own.ca_file);  // a client's own file comes first

  // A named file that cannot be read makes client creation fail, and the error names both the file
  // and the variable.
  ScopedEnv missing("SSL_CERT_FILE", (dir.path() / "none.pem").c_str());
  auto failed = HttpClient::create({});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Cannot read CA file: " + (dir.path() / "none.pem").string() + " (named by SSL_CERT_FILE)");
}

TEST(HttpClient, PostsFormsAndJson) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.0.115");
  site.page("/form", "ok").page("/json", "{}", "application/json");
  auto client = make_client();
  auto form = http_send(client, form_post(site.url("/form"), {{"user", "a b"}, {"pass", "x&y=ü"}}));
  ASSERT_TRUE(form.ok()) << form.error();
  auto seen = site.requests("/form").at(0);
  EXPECT_EQ(seen.method, "POST");
  // Form encoding writes spaces as "+" and percent-encodes "&", "=" and the UTF-8 bytes of "ü".
  EXPECT_EQ(seen.body, "user=a+b&pass=x%26y%3D%C3%BC");
  EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
  ASSERT_TRUE(http_send(client, json_post(site.url("/json"), R"({"url":"x"})")).ok());
  seen = site.requests("/json").at(0);
  EXPECT_EQ(seen.body, R"({"url":"x"})");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
}

}  // namespace
}  // namespace pellark
