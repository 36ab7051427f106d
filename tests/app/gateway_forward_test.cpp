// The headless host's gateway route behind the bridge: which targets pass,
// what goes to the gateway and what comes back, against an HTTPS gateway
// double whose CA the forwarder trusts through the CA-file setting.
#include "app/gateway_forward.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "../support/temp_dir.hpp"
#include "../support/tls_server.hpp"

namespace pellark {
namespace {

using testing_support::TempDir;

// Each case checks acceptance and the returned text: a passing target comes back unchanged, and
// every refused one gives the same error.
TEST(GatewayForwardTarget, OnlyTheApiBasePathPasses) {
  struct Case {
    const char* target;
    bool passes;
  } cases[] = {
      {"/pellark/api/projects", true},
      {"/pellark/api/health", true},
      {"/pellark/api/projects/12", true},
      {"/pellark/api/serp/search?q=crawl%20site&country=us", true},
      {"/pellark/api/integrations/google/data?service=gsc&property=https%3A%2F%2Fshop.test%2F", true},
      {"/pellark/api/auth/sessions/abc-_~%40", true},
      {"/pellark/api", false},
      {"/pellark/api/", false},
      {"/pellark/apix/projects", false},
      {"/v1/apps/pellark/notifications", false},
      {"/__control/reset", false},
      {"/oauth/google/consent?state=x", true},
      {"/oauth/google/consent/x", false},
      {"/oauth/google", false},
      {"/pellark/api/../__control/reset", false},
      {"/pellark/api/./projects", false},
      {"/pellark/api//projects", false},
      {"/pellark/api/%2e%2e/__control", false},
      {"/pellark/api/a%2Fb", false},
      {"/pellark/api/a%5cb", false},
      {"/pellark/api/a\\b", false},
      {"/pellark/api/a%0d%0aX: y", false},
      {"/pellark/api/a%zz", false},
      {"/pellark/api/a%2", false},
      {"/pellark/api/projects?q=a b", false},
      {"/pellark/api/projects?q=a#frag", false},
      {"/pellark/api/projects#frag", false},
      {"//evil.test/pellark/api/projects", false},
      {"/pellark/api/@evil.test", true},  // a path segment, never a host: the origin is fixed
  };
  for (const auto& c : cases) {
    auto target = gateway_forward_target(c.target);
    EXPECT_EQ(target.ok(), c.passes) << c.target;
    EXPECT_EQ(target.ok() ? *target : target.error(), c.passes ? c.target : "Not a gateway API path") << c.target;
  }
  // A path of over nine thousand characters is refused even though each of its characters is
  // allowed.
  EXPECT_FALSE(gateway_forward_target("/pellark/api/" + std::string(9000, 'a')).ok());
}

class GatewayForward : public ::testing::Test {
 protected:
  // The CA writes its files under the temp dir, and the gateway double serves on its own loopback
  // address with a certificate from that CA; members are built in declaration order, each using
  // the one before it.
  GatewayForward() : ca_(dir_.path(), "forward-ca"), gateway_(ca_, "127.0.6.11") {}

  Forwarder forwarder() {
    // Points the forwarder at the double and trusts the test CA through the CA-file setting.
    auto made = gateway_forwarder(GatewaySettings{gateway_.base() + "/", ca_.pem().string()});
    EXPECT_TRUE(made.ok()) << made.error();
    return *made;
  }
  // Returns the first header with exactly this name, or empty when absent; the match is
  // case-sensitive.
  static std::string header(const FileAnswer& answer, const std::string& name) {
    for (const auto& [key, value] : answer.headers)
      if (key == name) return value;
    return "";
  }

  TempDir dir_;
  test::TestCa ca_;
  test::TlsServer gateway_;
};

TEST_F(GatewayForward, PassesTheCallOnAndItsAnswerBack) {
  auto forward = forwarder();
  gateway_.answer([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "DELETE") {
      res.status = 204;
    } else if (req.path == "/pellark/api/auth/me") {
      res.status = 401;
      res.set_content(R"({"error":"Session expired"})", "application/json; charset=utf-8");
    } else if (req.path == "/pellark/api/page") {
      res.set_content("<script>alert(1)</script>", "text/html");
    } else {
      res.status = 201;
      res.set_content(R"({"id":7})", "application/json");
    }
  });

  // The fields are method, target, authorization, content type and body, matching what the double
  // records below.
  auto created =
      forward({"POST", "/pellark/api/projects?x=1", "Bearer session-1", "application/json", R"({"name":"Shop"})"});
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(created.content_type, "application/json");
  EXPECT_EQ(created.body, R"({"id":7})");
  // The forwarder adds these headers to the answer it returns.
  EXPECT_EQ(header(created, "Cache-Control"), "no-store");
  EXPECT_EQ(header(created, "X-Content-Type-Options"), "nosniff");

  auto expired = forward({"GET", "/pellark/api/auth/me", "Bearer gone", "", ""});
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.body, R"({"error":"Session expired"})");

  // Whatever the gateway calls its answer, it reaches the page as data.
  auto page = forward({"GET", "/pellark/api/page", "", "", ""});
  // The gateway's HTML is relabelled plain text under a policy that allows nothing.
  EXPECT_EQ(page.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(header(page, "Content-Security-Policy"), "default-src 'none'; frame-ancestors 'none'");

  auto deleted = forward({"DELETE", "/pellark/api/projects/7", "Bearer session-1", "", ""});
  EXPECT_EQ(deleted.status, 204);
  EXPECT_TRUE(deleted.body.empty());
  // A POST without a body still goes out as a POST.
  forward({"POST", "/pellark/api/auth/logout", "Bearer session-1", "", ""});

  // Five requests reached the double, including the logout POST whose answer is ignored.
  auto seen = gateway_.seen();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/pellark/api/projects?x=1");
  EXPECT_EQ(seen[0].authorization, "Bearer session-1");
  EXPECT_EQ(seen[0].content_type, "application/json");
  EXPECT_EQ(seen[0].body, R"({"name":"Shop"})");
  EXPECT_EQ(seen[3].method, "DELETE");
  EXPECT_EQ(seen[4].method, "POST");
  EXPECT_EQ(seen[4].target, "/pellark/api/auth/logout");
  // Origin, cookie and token are empty on every forwarded request.
  for (const auto& s : seen) {
    EXPECT_EQ(s.origin, "");
    EXPECT_EQ(s.cookie, "");
    EXPECT_EQ(s.token, "");
  }
}

TEST_F(GatewayForward, PassesTheConsentPageOnAsAPageWithoutScripts) {
  auto forward = forwarder();
  gateway_.answer([](const httplib::Request& req, httplib::Response& res) {
    res.set_content("<p>consent " + req.get_param_value("state") + "</p>", "text/html; charset=utf-8");
  });
  auto page = forward({"GET", "/oauth/google/consent?state=s1", "", "", ""});
  EXPECT_EQ(page.status, 200);
  // The consent page stays HTML, but under a policy allowing only inline styles and no form
  // submissions.
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(page.body, "<p>consent s1</p>");
  EXPECT_EQ(header(page, "Content-Security-Policy"),
            "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'; form-action 'none'");
  EXPECT_EQ(header(page, "X-Content-Type-Options"), "nosniff");
  // HTML anywhere else is still data; the consent page is only read.
  EXPECT_EQ(forward({"POST", "/oauth/google/consent?state=s1", "", "", ""}).status, 405);
  ASSERT_EQ(gateway_.seen().size(), 1u);
  EXPECT_EQ(gateway_.seen()[0].target, "/oauth/google/consent?state=s1");
}

TEST_F(GatewayForward, RefusesOtherPathsAndReportsAnUnreachableGateway) {
  auto forward = forwarder();
  // A refused path is answered 404 locally and never reaches the double.
  auto refused = forward({"GET", "/__control/requests", "", "", ""});
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(refused.body, R"({"error":"Not a gateway API path"})");
  EXPECT_TRUE(gateway_.seen().empty());

  // Redirects are answered as they are, never followed.
  gateway_.answer([](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "https://127.0.6.12/elsewhere");
  });
  auto moved = forward({"GET", "/pellark/api/projects", "", "", ""});
  EXPECT_EQ(moved.status, 302);
  // The 302 status comes back, but its Location header does not, and the double saw one request.
  EXPECT_EQ(header(moved, "Location"), "");
  EXPECT_EQ(gateway_.seen().size(), 1u);

  gateway_.answer([](const httplib::Request&, httplib::Response& res) {
    // One byte over the forward limit; the error text names 16 MB.
    res.set_content(std::string(MAX_GATEWAY_FORWARD_BODY + 1, 'x'), "application/json");
  });
  auto huge = forward({"GET", "/pellark/api/help-center", "", "", ""});
  EXPECT_EQ(huge.status, 502);
  EXPECT_EQ(huge.body, R"({"error":"The service gateway's answer is larger than 16 MB"})");
  // An oversized answer is a 502 without the unreachable marker, unlike a failed connection below.
  EXPECT_EQ(header(huge, std::string(GATEWAY_UNREACHABLE_HEADER)), "");

  // Nothing listens there: the page is told the gateway cannot be reached.
  auto gone = gateway_forwarder(GatewaySettings{"https://127.0.6.13:9", ca_.pem().string()});
  ASSERT_TRUE(gone.ok());
  auto answer = (*gone)({"GET", "/pellark/api/health", "", "", ""});
  EXPECT_EQ(answer.status, 502);
  EXPECT_EQ(header(answer, std::string(GATEWAY_UNREACHABLE_HEADER)), "unreachable");
}

TEST_F(GatewayForward, TrustsOnlyWhatTheSettingsName) {
  // Without the CA file the double's certificate is not trusted.
  auto untrusted = gateway_forwarder(GatewaySettings{gateway_.base(), ""});
  ASSERT_TRUE(untrusted.ok());
  EXPECT_EQ((*untrusted)({"GET", "/pellark/api/health", "", "", ""}).status, 502);
  EXPECT_TRUE(gateway_.seen().empty());

  auto plain = gateway_forwarder(GatewaySettings{"http://127.0.6.11:80", ""});
  // Creation itself fails for an http base.
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "PELLARK_GATEWAY_URL: the gateway must be an https URL");
  // A CA file that does not exist is refused at creation, with the setting's name leading the
  // message.
  auto missing = gateway_forwarder(GatewaySettings{gateway_.base(), (dir_.path() / "none.pem").string()});
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("PELLARK_GATEWAY_CA_FILE: ")) << missing.error();
}

}  // namespace
}  // namespace pellark
