// The headless host's gateway route, end to end: the real program forwards
// its page's calls to an HTTPS gateway double it trusts through
// PELLARK_GATEWAY_CA_FILE, and refuses everything else a web page or a local
// program could send it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "../support/tls_server.hpp"
#include "headless_process.hpp"

namespace pellark {
namespace {

using testing_support::Headless;
using testing_support::TempDir;

// Sends `head` alone on a fresh connection; answers the status line.
std::string raw_status_line(int port, const std::string& head) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
    char buf[512];
    ssize_t n;
    while (answer.find("\r\n") == std::string::npos && (n = recv(fd, buf, sizeof buf, 0)) > 0)
      answer.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

// A request the route must refuse, and the status it answers.
struct Case {
  const char* what;
  std::string method;
  std::string target;
  httplib::Headers headers;
  int status;
};

class GatewayRoute : public ::testing::Test {
 protected:
  GatewayRoute() : ca_(dir_.path(), "route-ca"), gateway_(ca_, "127.0.6.21") {
    gateway_.answer([](const httplib::Request& req, httplib::Response& res) {
      res.set_content(R"({"path":")" + req.path + R"("})", "application/json");
    });
    setenv("PELLARK_GATEWAY_URL", gateway_.base().c_str(), 1);
    setenv("PELLARK_GATEWAY_CA_FILE", ca_.pem().c_str(), 1);
    app_ = std::make_unique<Headless>(xdg_.path());
    unsetenv("PELLARK_GATEWAY_URL");
    unsetenv("PELLARK_GATEWAY_CA_FILE");
  }

  httplib::Result send(const std::string& method, const std::string& target, httplib::Headers headers,
                       const std::string& body = "") {
    httplib::Client client("127.0.0.1", app_->port());
    client.set_read_timeout(30, 0);
    httplib::Request req;
    req.method = method;
    req.path = target;
    req.headers = std::move(headers);
    req.body = body;
    if (!body.empty()) req.set_header("Content-Type", "application/json");
    return client.send(req);
  }
  httplib::Headers allowed(httplib::Headers more = {}) {
    more.emplace("X-Pellark-Token", app_->token());
    more.emplace("Authorization", "Bearer session-secret-1");
    return more;
  }

  TempDir dir_, xdg_;
  test::TestCa ca_;
  test::TlsServer gateway_;
  std::unique_ptr<Headless> app_;
};

TEST_F(GatewayRoute, ForwardsThePagesCallsWithTheSessionBearer) {
  ASSERT_GT(app_->port(), 0) << app_->first_line();
  const std::string own = "http://127.0.0.1:" + std::to_string(app_->port());
  auto listed = send("GET", "/gateway/pellark/api/projects?limit=5", allowed());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200);
  EXPECT_EQ(listed->body, R"({"path":"/pellark/api/projects"})");
  EXPECT_EQ(listed->get_header_value("Cache-Control"), "no-store");

  auto created = send("POST", "/gateway/pellark/api/projects", allowed({{"Origin", own}}), R"({"name":"Shop"})");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 200);

  auto seen = gateway_.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/pellark/api/projects?limit=5");
  EXPECT_EQ(seen[0].authorization, "Bearer session-secret-1");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, R"({"name":"Shop"})");
  for (const auto& s : seen) {
    EXPECT_EQ(s.token, "") << "the bridge token stays with the host";
    EXPECT_EQ(s.origin, "");
  }

  // The page of this host fetches the gateway through it: its config says so
  // and its policy lets it connect to its own origin only.
  httplib::Client client("127.0.0.1", app_->port());
  auto config = client.Get("/config.js");
  ASSERT_TRUE(config);
  EXPECT_NE(config->body.find(R"("gatewayForward":"/gateway")"), std::string::npos) << config->body;
  EXPECT_NE(config->get_header_value("Content-Security-Policy").find("connect-src 'self';"), std::string::npos);

  // Nothing of a call is logged, the session's bearer least of all.
  EXPECT_EQ(app_->stop(), 0);
  EXPECT_EQ(app_->stderr_text().find("session-secret-1"), std::string::npos);
}

// The consent page opens in a tab of its own, which sends no header of the
// page: it passes on without the token, from no other origin or host.
TEST_F(GatewayRoute, OpensTheConsentPageInATabOfItsOwn) {
  ASSERT_GT(app_->port(), 0) << app_->first_line();
  const std::string port = std::to_string(app_->port());
  const std::string consent = "/gateway/oauth/google/consent?state=abc";
  auto opened = send("GET", consent, {});
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 200);
  ASSERT_EQ(gateway_.seen().size(), 1u);
  EXPECT_EQ(gateway_.seen()[0].target, "/oauth/google/consent?state=abc");

  const std::vector<Case> cases = {
      {"another site's request", "GET", consent, {{"Origin", "http://evil.test"}}, 403},
      {"foreign host (DNS rebinding)", "GET", consent, {{"Host", "evil.test:" + port}}, 403},
      {"a POST without the token", "POST", consent, {}, 403},
      {"a neighbouring path", "GET", "/gateway/oauth/google/consent/x?state=abc", {}, 403},
      {"the API without the token", "GET", "/gateway/pellark/api/projects", {}, 403},
  };
  for (const Case& c : cases) {
    auto res = send(c.method, c.target, c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
  }
  EXPECT_EQ(gateway_.seen().size(), 1u);
}

TEST_F(GatewayRoute, RefusesWhatThePageWouldNotSend) {
  ASSERT_GT(app_->port(), 0) << app_->first_line();
  const std::string port = std::to_string(app_->port());
  const std::string api = "/gateway/pellark/api/projects";
  const std::vector<Case> cases = {
      {"no bridge token", "GET", api, {{"Authorization", "Bearer session-secret-1"}}, 403},
      {"the bridge token as the bearer", "GET", api, {{"Authorization", "Bearer " + app_->token()}}, 403},
      {"wrong bridge token", "GET", api, {{"X-Pellark-Token", std::string(app_->token().size(), 'a')}}, 403},
      {"foreign origin", "POST", api, allowed({{"Origin", "http://evil.test"}}), 403},
      {"another local page", "POST", api, allowed({{"Origin", "http://127.0.0.1:1"}}), 403},
      {"foreign host (DNS rebinding)", "GET", api, allowed({{"Host", "evil.test:" + port}}), 403},
      {"a method the page never uses", "OPTIONS", api, allowed(), 405},
      {"outside the API base path", "GET", "/gateway/v1/apps/pellark/notifications", allowed(), 404},
      {"the stand-in's control routes", "POST", "/gateway/__control/reset", allowed(), 404},
      {"a dot segment", "GET", "/gateway/pellark/api/../__control/requests", allowed(), 404},
      {"an encoded dot segment", "GET", "/gateway/pellark/api/%2e%2e/__control/requests", allowed(), 404},
      {"another address", "GET", "/gateway//evil.test/pellark/api/projects", allowed(), 404},
  };
  for (const Case& c : cases) {
    auto res = send(c.method, c.target, c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
  }
  // A body over the bound is refused on its announced length, before it is read.
  std::string head =
      "POST " + api + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nX-Pellark-Token: " + app_->token() +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string((std::size_t{16} << 20) + 1) +
      "\r\n\r\n";
  EXPECT_EQ(raw_status_line(app_->port(), head), "HTTP/1.1 413 Payload Too Large");
  // Not one of them reached the gateway.
  EXPECT_TRUE(gateway_.seen().empty());
}

}  // namespace
}  // namespace pellark
