#include "crawl/renderer_access.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/http_fixture.hpp"
#include "../support/public_resolver.hpp"
#include "../support/renderer_secret.hpp"
#include "crawl/client_pool.hpp"
#include "crawl/inspection.hpp"
#include "crawl/pac.hpp"
#include "crawl/renderer.hpp"
#include "lib/json.hpp"

namespace pellark {
namespace {

using test::FixtureServer;

using testing_support::public_resolver;

// Something else listening where the renderer should be: it answers every
// call as a renderer would, but cannot give the proof for our secret. One
// answers with a proof made with another secret, one with a proof the real
// renderer gave at another address (a relay), one knows no challenge.
TEST(RendererAccess, ASquatterGetsNothingButTheChallenge) {
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer wrong_secret("127.0.7.21"), relayed("127.0.7.22"), no_challenge("127.0.7.23");
  auto answer_with = [](FixtureServer& s, std::string secret, std::string host) {
    s.on("/challenge", [secret, host](const httplib::Request& req, httplib::Response& res) {
      const std::string nonce = parse_json(req.body).value().find("nonce")->string();
      const std::string h = host.empty() ? req.get_header_value("Host") : host;
      res.set_content("{\"proof\":\"" + renderer_proof(secret, h, nonce) + "\"}", "application/json");
    });
  };
  answer_with(wrong_secret, std::string(40, 'w'), "");
  answer_with(relayed, test::renderer_test_secret(), "127.0.0.1:18081");
  for (FixtureServer* s : {&wrong_secret, &relayed, &no_challenge}) {
    s->page("/health", "ok", "text/plain")
        .page("/render",
              R"({"html":"<p>forged</p>","finalUrl":"https://x.test/","status":200,"screenshotDataUrl":"data:,"})",
              "application/json")
        .page("/resolve-pac", R"({"result":"PROXY evil:1"})", "application/json");
  }
  FixtureServer site("127.0.7.24");
  site.page("/", "<p>direct</p>");

  auto crawl_client = HttpClient::create({});
  ASSERT_TRUE(crawl_client.ok());
  for (FixtureServer* s : {&wrong_secret, &relayed, &no_challenge}) {
    const std::string render_url = s->url("/render");
    SCOPED_TRACE(render_url);
    EXPECT_EQ(check_renderer_health(render_url, true, *crawl_client).error(), RENDERER_UNAVAILABLE_TEXT);

    RenderRequest crawl_render;
    crawl_render.url = "https://x.test/";
    crawl_render.headers = std::map<std::string, std::string>{{"Authorization", "Basic c2VjcmV0"}};
    const auto rendered = request_render(*crawl_client, render_url, crawl_render);
    ASSERT_FALSE(rendered.ok());
    EXPECT_TRUE(rendered.error().starts_with("Renderer unavailable: ")) << rendered.error();

    const auto shot = capture_screenshot(site.url("/"), render_url);
    EXPECT_TRUE(shot.error().starts_with("Renderer unavailable: ")) << shot.error();

    InspectionOptions inspection;
    inspection.render_javascript = true;
    inspection.renderer_url = render_url;
    const auto page = inspect_page(site.url("/"), inspection);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->renderedHtml, "<p>direct</p>");  // the source, never the forged page

    const auto pac =
        request_pac_resolution(render_url, "https://shop.example/", "function FindProxyForURL(){}", public_resolver);
    ASSERT_FALSE(pac.ok());
    EXPECT_TRUE(pac.error().starts_with("PAC resolver is unavailable: ")) << pac.error();

    // Only challenges arrived: no secret, no page, no header, no script.
    for (const auto& seen : s->requests()) {
      EXPECT_EQ(seen.path, "/challenge");
      EXPECT_EQ(seen.header_count("Authorization"), 0u);
      EXPECT_EQ(seen.body.find("x.test"), std::string::npos);
      EXPECT_EQ(seen.body.find("FindProxyForURL"), std::string::npos);
    }
  }
  EXPECT_EQ(wrong_secret.requests("/challenge").size(), 5u);  // asked again every time
}

// No proof outlives its call: every call opens a connection, the renderer
// proves itself on it, and the call follows on that same connection.
TEST(RendererAccess, EveryCallIsProvenOnItsOwnConnection) {
  FixtureServer renderer("127.0.7.25");
  test::answer_renderer_challenge(renderer);
  renderer.page("/resolve-pac", R"({"result":"DIRECT"})", "application/json");
  for (int i = 0; i < 3; ++i) {
    auto r = request_pac_resolution(renderer.url("/render"), "https://shop.example/", "x", public_resolver);
    ASSERT_TRUE(r.ok()) << r.error();
  }
  const auto seen = renderer.requests();
  ASSERT_EQ(seen.size(), 6u);
  for (std::size_t i = 0; i < seen.size(); i += 2) {
    EXPECT_EQ(seen[i].path, "/challenge");
    EXPECT_EQ(seen[i].header_count("Authorization"), 0u);
    EXPECT_EQ(seen[i + 1].path, "/resolve-pac");
    EXPECT_EQ(seen[i + 1].remote_port, seen[i].remote_port);  // the proven connection
    EXPECT_EQ(seen[i + 1].header("Authorization"), "Bearer " + test::renderer_test_secret());
    EXPECT_EQ(seen[i + 1].header("X-Pellark-Priority"), "interactive");
  }
  EXPECT_NE(seen[0].remote_port, seen[2].remote_port);
}

// The renderer proved itself, then went; another program took its port. The
// next calls (a crawl's health check and render with custom headers, a
// session capture with login values, a PAC preview) give it nothing but
// challenges.
TEST(RendererAccess, ASquatterAfterAProofGetsNothingButTheChallenge) {
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  int port = 0;
  {
    FixtureServer renderer("127.0.7.28");
    test::answer_renderer_challenge(renderer);
    renderer.page("/resolve-pac", R"({"result":"DIRECT"})", "application/json");
    port = renderer.port();
    auto proven = request_pac_resolution(renderer.url("/render"), "https://shop.example/", "x", public_resolver);
    ASSERT_TRUE(proven.ok()) << proven.error();
  }
  FixtureServer squatter("127.0.7.28", port);
  squatter.page("/health", "ok", "text/plain")
      .page("/render", R"({"html":"<p>forged</p>","finalUrl":"https://x.test/","status":200})", "application/json")
      .page("/capture-session", R"({"finalUrl":"https://x.test/","cookies":[]})", "application/json")
      .page("/resolve-pac", R"({"result":"PROXY evil:1"})", "application/json");
  const std::string render_url = squatter.url("/render");

  HttpClientOptions crawl_options;
  crawl_options.default_headers = {{"Authorization", "Basic Y3Jhd2w6c2VjcmV0"}};
  auto crawl_client = HttpClient::create(crawl_options);
  ASSERT_TRUE(crawl_client.ok());
  EXPECT_EQ(check_renderer_health(render_url, true, *crawl_client).error(), RENDERER_UNAVAILABLE_TEXT);
  RenderRequest crawl_render;
  crawl_render.url = "https://x.test/";
  crawl_render.headers = std::map<std::string, std::string>{{"Authorization", "Basic Y3Jhd2w6c2VjcmV0"}};
  EXPECT_FALSE(request_render(*crawl_client, render_url, crawl_render).ok());
  const auto login = call_renderer_service(render_url, "/capture-session",
                                           R"({"url":"https://x.test/login","actions":[{"value":"hunter2"}]})",
                                           std::chrono::seconds(5), "unavailable: ", "failed: ");
  EXPECT_TRUE(login.error().starts_with("unavailable: ")) << login.error();
  EXPECT_FALSE(request_pac_resolution(render_url, "https://shop.example/", "x", public_resolver).ok());

  const auto seen = squatter.requests();
  EXPECT_EQ(seen.size(), 4u);
  for (const auto& request : seen) {
    EXPECT_EQ(request.path, "/challenge");
    EXPECT_EQ(request.header_count("Authorization"), 0u);
    EXPECT_EQ(request.body.find("hunter2"), std::string::npos);
    EXPECT_EQ(request.body.find("x.test"), std::string::npos);
  }
}

// A renderer whose connection closes after its proof: the call is not sent
// on a new connection that nobody proved; the whole is tried once more and
// then given up.
TEST(RendererAccess, ACallNeverGoesOverAConnectionThatWasNotProven) {
  FixtureServer renderer("127.0.7.29");
  renderer.on("/challenge", [](const httplib::Request& req, httplib::Response& res) {
    const std::string nonce = parse_json(req.body).value().find("nonce")->string();
    res.set_header("Connection", "close");
    res.set_content(
        "{\"proof\":\"" + renderer_proof(test::renderer_test_secret(), req.get_header_value("Host"), nonce) + "\"}",
        "application/json");
  });
  renderer.page("/resolve-pac", R"({"result":"DIRECT"})", "application/json");
  auto r = request_pac_resolution(renderer.url("/render"), "https://shop.example/", "x", public_resolver);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::string("PAC resolver is unavailable: ") + CONNECTION_LOST_TEXT);
  EXPECT_EQ(renderer.requests("/challenge").size(), 2u);
  EXPECT_EQ(renderer.requests().size(), 2u);
}

// Without a secret there is nothing to prove: the renderer is not called.
TEST(RendererAccess, WithoutASharedSecretNothingIsSent) {
  FixtureServer renderer("127.0.7.26");
  test::answer_renderer_challenge(renderer);
  renderer.page("/resolve-pac", R"({"result":"DIRECT"})", "application/json");
  for (const char* secret : {static_cast<const char*>(nullptr), "too-short"}) {
    test::ScopedEnv unset("PELLARK_RENDERER_SECRET", secret);
    auto r = request_pac_resolution(renderer.url("/render"), "https://shop.example/", "x", public_resolver);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "PAC resolver is unavailable: no secret is shared with the renderer (set PELLARK_RENDERER_SECRET)");
  }
  EXPECT_TRUE(renderer.requests().empty());
}

TEST(RendererAccess, TheDefaultAddressFollowsTheRenderersPortSetting) {
  struct Case {
    const char* port;
    const char* url;
  };
  for (const Case& c : std::vector<Case>{{nullptr, "http://127.0.0.1:18081/render"},
                                         {"18099", "http://127.0.0.1:18099/render"},
                                         {"", "http://127.0.0.1:18081/render"},
                                         {"0", "http://127.0.0.1:18081/render"},
                                         {"70000", "http://127.0.0.1:18081/render"},
                                         {"80x", "http://127.0.0.1:18081/render"}}) {
    test::ScopedEnv port("PELLARK_RENDERER_PORT", c.port);
    EXPECT_EQ(default_renderer_url(), c.url) << (c.port ? c.port : "(unset)");
  }
}

}  // namespace
}  // namespace pellark
