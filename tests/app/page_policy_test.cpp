// The page's policy and the gateway origin setting it is built from.
#include "app/page_policy.hpp"
#include "app/page_files.hpp"

#include <filesystem>
#include <fstream>

#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pellark {
namespace {

TEST(PagePolicy, GatewayOriginAcceptsHttpsOriginsOnly) {
  struct Case {
    const char* given;
    const char* origin;  // nullptr: refused
  };
  // Accepted origins are normalised: a trailing slash and the default port 443 are dropped, the
  // host is lowercased and an IPv6 host keeps its brackets. Anything but a bare https origin is
  // refused. This includes a path, user info, a query and a fragment. It also includes ';' and
  // ',', which would split the connect-src value the origin is written into.
  const Case cases[] = {
      {"https://127.0.0.1:18443", "https://127.0.0.1:18443"},
      {"https://127.0.0.1:18443/", "https://127.0.0.1:18443"},
      {"https://GW.Example.test", "https://gw.example.test"},
      {"https://gw.example.test:443", "https://gw.example.test"},
      {"https://[::1]:8443", "https://[::1]:8443"},
      {"http://127.0.0.1:18443", nullptr},
      {"https://127.0.0.1:18443/pellark/api", nullptr},
      {"https://user:pw@gw.example.test", nullptr},
      {"https://gw.example.test/?q=1", nullptr},
      {"https://gw.example.test/#x", nullptr},
      {"https://gw.example.test;script-src", nullptr},
      {"https://gw.example.test,evil.test", nullptr},
      {"gw.example.test", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto origin = gateway_origin_of(c.given);
    if (c.origin) {
      ASSERT_TRUE(origin.ok()) << c.given << ": " << origin.error();
      EXPECT_EQ(*origin, c.origin) << c.given;
    } else {
      EXPECT_FALSE(origin.ok()) << c.given << " gave " << *origin;
    }
  }
}

TEST(PagePolicy, SettingDefaultsToTheStandInAndNamesTheVariableOnError) {
  unsetenv("PELLARK_GATEWAY_URL");
  EXPECT_EQ(*gateway_origin_setting(), "https://127.0.0.1:18443");
  setenv("PELLARK_GATEWAY_URL", "https://gw.example.test/", 1);
  EXPECT_EQ(*gateway_origin_setting(), "https://gw.example.test");
  // A refused value gives an error that names PELLARK_GATEWAY_URL, so the user knows which setting
  // to change.
  setenv("PELLARK_GATEWAY_URL", "http://gw.example.test", 1);
  auto refused = gateway_origin_setting();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "PELLARK_GATEWAY_URL: the gateway must be an https URL");
  unsetenv("PELLARK_GATEWAY_URL");
}

TEST(PagePolicy, ConnectSrcIsSelfPlusTheGateway) {
  EXPECT_EQ(page_content_security_policy("https://127.0.0.1:18443"),
            "default-src 'self'; base-uri 'none'; connect-src 'self' https://127.0.0.1:18443; "
            "font-src 'self' data:; frame-ancestors 'none'; img-src 'self' blob: data:; object-src 'none'; "
            "style-src 'self' 'unsafe-inline'");
  // An empty origin leaves connect-src with 'self' alone.
  EXPECT_NE(page_content_security_policy("").find("connect-src 'self'; "), std::string::npos);
}

TEST(PagePolicy, ConfigTellsThePageItsGatewayRoadAndWhetherLocalSitesPass) {
  // An empty gateway_forward is left out of the config, and private_sites is false when it is not
  // given.
  EXPECT_EQ(page_config_script({.gateway_origin = "https://127.0.0.1:18443", .gateway_forward = ""}),
            "window.PELLARK_CONFIG = Object.freeze({\"gatewayOrigin\":\"https://127.0.0.1:18443\","
            "\"privateSites\":false});\n");
  EXPECT_EQ(page_config_script(
                {.gateway_origin = "https://gw.example.test", .gateway_forward = "/gateway", .private_sites = true}),
            "window.PELLARK_CONFIG = Object.freeze({\"gatewayOrigin\":\"https://gw.example.test\","
            "\"gatewayForward\":\"/gateway\",\"privateSites\":true});\n");
  // A page whose gateway calls are forwarded connects to its own origin only.
  auto forwarded = page_file_server({.gateway_origin = "https://gw.example.test", .gateway_forward = "/gateway"});
  auto direct = page_file_server({.gateway_origin = "https://gw.example.test", .gateway_forward = ""});
  auto csp = [](const FileAnswer& answer) { return answer.headers.front().second; };
  EXPECT_NE(csp(forwarded("/config.js")).find("connect-src 'self';"), std::string::npos);
  EXPECT_NE(csp(direct("/config.js")).find("connect-src 'self' https://gw.example.test;"), std::string::npos);
}

}  // namespace
}  // namespace pellark

namespace pellark {
namespace {

// Builds a dist folder with a file and a nested asset, a secret file just outside it, and a
// symlink inside dist that points at the secret.
TEST(PageFiles, PageFolderServesOnlyRegularFilesInsideIt) {
  testing_support::TempDir tmp;
  auto dist = tmp.path() / "dist";
  std::filesystem::create_directories(dist / "assets");
  std::ofstream(dist / "index.html") << "<!doctype html><title>dev</title>";
  std::ofstream(dist / "assets" / "app.js") << "console.log(1)";
  std::ofstream(tmp.path() / "secret.txt") << "outside";
  std::filesystem::create_symlink(tmp.path() / "secret.txt", dist / "link.txt");

  auto files = page_file_server({.gateway_origin = "https://127.0.0.1:18443", .gateway_forward = ""}, dist);
  struct Case {
    const char* path;
    int status;
    const char* type;
  };
  // Path traversal, the symlink, a directory, a missing file and a backslash path all answer 404
  // with no content type. /config.js is served even though dist holds no such file.
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/index.html", 200, "text/html; charset=utf-8"},
      {"/assets/app.js", 200, "text/javascript; charset=utf-8"},
      {"/config.js", 200, "text/javascript; charset=utf-8"},
      {"/../secret.txt", 404, ""},
      {"/assets/../../secret.txt", 404, ""},
      {"/link.txt", 404, ""},
      {"/assets", 404, ""},
      {"/missing.js", 404, ""},
      {"/assets\\app.js", 404, ""},
  };
  for (const auto& c : cases) {
    auto answer = files(c.path);
    EXPECT_EQ(answer.status, c.status) << c.path;
    EXPECT_EQ(answer.content_type, c.type) << c.path;
    // Every answer carries headers, even a 404.
    EXPECT_FALSE(answer.headers.empty()) << c.path;
  }
  auto index = files("/");
  EXPECT_EQ(index.body, "<!doctype html><title>dev</title>");
  // The body is still there after the answer is moved.
  auto moved = std::move(index);
  EXPECT_EQ(moved.body, "<!doctype html><title>dev</title>");
}

}  // namespace
}  // namespace pellark
