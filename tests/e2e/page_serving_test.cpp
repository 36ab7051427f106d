// The headless host serves the embedded page on the bridge's own port.
#include <gtest/gtest.h>
#include <httplib.h>
#include <re2/re2.h>

#include <cstdlib>
#include <string>

#include "../support/temp_dir.hpp"
#include "app/assets.hpp"
#include "headless_process.hpp"

namespace pellark {
namespace {

using testing_support::Headless;
using testing_support::TempDir;

httplib::Result get(int port, const std::string& path, httplib::Headers headers = {}) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
  return client.Get(path, headers);
}

TEST(PageServing, PageConfigAndHeaders) {
  TempDir xdg;
  setenv("PELLARK_GATEWAY_URL", "https://gw.example.test:8443/", 1);
  Headless app(xdg.path());
  unsetenv("PELLARK_GATEWAY_URL");
  ASSERT_GT(app.port(), 0) << app.first_line();
  EXPECT_NE(app.first_line().find(R"("page":"http://127.0.0.1:)" + std::to_string(app.port()) +
                                  "/#token=" + app.token() + R"(","gateway":"https://gw.example.test:8443"})"),
            std::string::npos)
      << app.first_line();

  // The page reaches the gateway through this host (the gateway route), so
  // it may connect to its own origin only.
  const std::string csp =
      "default-src 'self'; base-uri 'none'; connect-src 'self'; font-src 'self' "
      "data:; frame-ancestors 'none'; img-src 'self' blob: data:; object-src 'none'; style-src 'self' "
      "'unsafe-inline'";
  for (std::string path : {"/", "/index.html", "/config.js", "/missing.js"}) {
    auto res = get(app.port(), path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, path == "/missing.js" ? 404 : 200) << path;
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), csp) << path;
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << path;
  }
  auto page = get(app.port(), "/");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->body, find_embedded_asset("/index.html")->body);
  auto config = get(app.port(), "/config.js");
  EXPECT_EQ(config->body,
            "window.PELLARK_CONFIG = Object.freeze({\"gatewayOrigin\":\"https://gw.example.test:8443\","
            "\"gatewayForward\":\"/gateway\",\"privateSites\":false});\n");

  // The page needs no token, but a foreign Host (DNS rebinding) is refused,
  // and the bridge's own routes still want the token.
  auto foreign = get(app.port(), "/", {{"Host", "evil.test:" + std::to_string(app.port())}});
  EXPECT_EQ(foreign->status, 403);
  EXPECT_EQ(get(app.port(), "/events")->status, 401);
  EXPECT_EQ(app.stop(), 0);
}

// With the page built, every script, stylesheet and font that index.html and
// the stylesheet name is served with its type, and no script is inline.
TEST(PageServing, EveryFileThePageNamesIsServed) {
  const EmbeddedAsset* index = find_embedded_asset("/");
  ASSERT_NE(index, nullptr);
  if (index->body.find("/assets/") == std::string_view::npos)
    GTEST_SKIP() << "ui/dist was not built: the placeholder page is embedded";
  TempDir xdg;
  Headless app(xdg.path());
  ASSERT_GT(app.port(), 0);

  std::string html(index->body);
  EXPECT_FALSE(RE2::PartialMatch(html, R"re(<script(?:\s+type="module")?\s*>)re")) << "inline script in " << html;
  re2::StringPiece rest(html);
  std::string path;
  int seen = 0;
  while (RE2::FindAndConsume(&rest, R"re((?:src|href)="(/assets/[^"]+)")re", &path)) {
    auto res = get(app.port(), path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Cache-Control"), "public, max-age=31536000, immutable") << path;
    const bool script = path.ends_with(".js");
    EXPECT_EQ(res->get_header_value("Content-Type"),
              script ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8")
        << path;
    if (!script) {
      re2::StringPiece css(res->body);
      std::string font;
      int fonts = 0;
      while (RE2::FindAndConsume(&css, R"re(url\((/assets/[^)]+\.woff2)\))re", &font)) {
        EXPECT_EQ(get(app.port(), font)->get_header_value("Content-Type"), "font/woff2") << font;
        ++fonts;
      }
      EXPECT_GT(fonts, 0) << "the stylesheet names no font";
    }
    ++seen;
  }
  EXPECT_EQ(seen, 2) << html;
}

}  // namespace
}  // namespace pellark
