/*
 * Tests the gateway notification client: how the feed URL is built from settings, how settings
 * come from the environment, the limits on one feed, and fetching against a TLS double on a
 * loopback address. The Feed fixture owns a temp dir, a test CA and a server signed by it, and
 * builds settings that trust that CA; each test installs a handler for the feed path and reads
 * back the parsed feed or its error text. The last test reaches the same fetch through the
 * dispatcher and the full command table.
 */
#include "app/gateway.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../support/command_call.hpp"
#include "../support/http_fixture.hpp"
#include "../support/temp_dir.hpp"
#include "../support/tls_server.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"

namespace pellark {
namespace {

using testing_support::TempDir;

// A valid empty feed, used where only the request matters.
const std::string EMPTY_FEED = R"({"items":[],"next_cursor":"c2"})";

// A feed stand-in on its own loopback address, with a CA the client trusts
// through the CA-file setting.
class Feed : public ::testing::Test {
 protected:
  Feed() : ca_(dir_.path(), "feed-ca"), server_(ca_, "127.0.6.1") {}

  GatewaySettings settings() const { return GatewaySettings{server_.base(), ca_.pem().string()}; }
  // `after` is the cursor; absent and empty both send an empty value.
  Result<Notifications> fetch(const std::optional<std::string>& after = std::nullopt) {
    return fetch_notifications(settings(), after);
  }
  // Flattens a fetch to "ok" or its error text so cases compare as strings.
  std::string error_of(const std::optional<std::string>& after = std::nullopt) {
    auto r = fetch(after);
    return r.ok() ? "ok" : r.error();
  }
  // Answers `body` with status 200 at the feed's path.
  void answer(std::string body, int status = 200) {
    // Body and status are captured by value because the handler runs after this returns.
    server_.on(NOTIFICATIONS_PATH, [body, status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      test::FixtureServer::send_as_is(res, body, "application/json");
    });
  }

  TempDir dir_;
  test::TestCa ca_;
  test::TlsServer server_;
};

// Trailing slashes are trimmed and scheme and host lowercased while port and base path are kept;
// userinfo, query, fragment or any non-https scheme gives the HTTPS error, and a base without
// scheme or host is invalid.
TEST(GatewayEndpoint, BaseAddressRules) {
  struct Case {
    const char* base;
    const char* expected;
  } cases[] = {
      {"https://g.example", "https://g.example/v1/apps/pellark/notifications"},
      {"https://g.example///", "https://g.example/v1/apps/pellark/notifications"},
      {"HTTPS://G.Example:8443/edge/", "https://g.example:8443/edge/v1/apps/pellark/notifications"},
      {"http://g.example", "Gateway must use HTTPS"},
      {"https://user:pw@g.example", "Gateway must use HTTPS"},
      {"https://user@g.example", "Gateway must use HTTPS"},
      {"https://g.example/?a=1", "Gateway must use HTTPS"},
      {"https://g.example/?", "Gateway must use HTTPS"},
      {"https://g.example/#top", "Gateway must use HTTPS"},
      {"file:///etc/passwd", "Gateway must use HTTPS"},
      {"g.example", "Invalid gateway configuration"},
      {"https://", "Invalid gateway configuration"},
  };
  for (const auto& c : cases) {
    // An empty CA file suffices, since only the URL is built.
    auto url = gateway::endpoint(GatewaySettings{c.base, ""}, NOTIFICATIONS_PATH);
    EXPECT_EQ(url.ok() ? *url : url.error(), c.expected) << c.base;
  }
}

TEST(GatewaySettingsTest, EnvironmentOrBuiltInDefault) {
  {
    // With both variables unset the built-in origin is used, and it must itself form a valid
    // endpoint.
    test::ScopedEnv no_url("PELLARK_GATEWAY_URL", nullptr), no_ca("PELLARK_GATEWAY_CA_FILE", nullptr);
    EXPECT_EQ(gateway_settings_from_environment().base_url, DEFAULT_GATEWAY_ORIGIN);
    EXPECT_TRUE(gateway::endpoint(gateway_settings_from_environment(), NOTIFICATIONS_PATH).ok());
  }
  test::ScopedEnv url("PELLARK_GATEWAY_URL", "https://127.0.0.1:18443"), ca("PELLARK_GATEWAY_CA_FILE", "/x/ca.pem");
  EXPECT_EQ(gateway_settings_from_environment().base_url, "https://127.0.0.1:18443");
  EXPECT_EQ(gateway_settings_from_environment().ca_file, "/x/ca.pem");
  // A CA file that cannot be read leaves no client to send with.
  EXPECT_EQ(gateway_notifications(std::nullopt).error(), "Cannot initialize gateway client");
}

// The limits on one answer, each at its edge and one past it. Lengths are
// bytes: "é" is two.
TEST(GatewayLimits, ValidateEachLimitAtItsEdge) {
  // A minimal valid item; each case changes one part of it.
  auto item = [] {
    Notification n;
    n.id = "n1";
    n.title = "t";
    n.body = "b";
    n.published_at = "2026-01-01";
    n.expires_at = "2026-02-01";
    return n;
  };
  // Builds a one-item feed, applies the change and reports whether validation passes.
  auto with = [&](auto change) {
    Notifications feed;
    feed.items.push_back(item());
    change(feed);
    return validate_notifications(feed).ok();
  };
  // 100 items pass, 101 fail.
  EXPECT_TRUE(with([](Notifications& f) { f.items.resize(100, f.items[0]); }));
  EXPECT_FALSE(with([](Notifications& f) { f.items.resize(101, f.items[0]); }));
  // Builds n copies of a two-byte character, so the title limit is tested in bytes.
  auto accents = [](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += "é";
    return t;
  };
  EXPECT_TRUE(with([&](Notifications& f) { f.items[0].title = accents(100); }));         // 200 bytes
  EXPECT_FALSE(with([&](Notifications& f) { f.items[0].title = "x" + accents(100); }));  // 201 bytes, 101 chars
  // Bodies are limited to 8000 bytes and blocks to 40 entries.
  EXPECT_TRUE(with([](Notifications& f) { f.items[0].body = std::string(8000, 'b'); }));
  EXPECT_FALSE(with([](Notifications& f) { f.items[0].body = std::string(8001, 'b'); }));
  EXPECT_TRUE(with([](Notifications& f) { f.items[0].blocks.assign(40, JsonValue(1)); }));
  EXPECT_FALSE(with([](Notifications& f) { f.items[0].blocks.assign(41, JsonValue(1)); }));
  // ["...."]: the text plus its quotes and the brackets.
  EXPECT_TRUE(with([](Notifications& f) { f.items[0].blocks = {JsonValue(std::string(65532, 'x'))}; }));
  // The serialised blocks are capped at 65536 bytes: 65532 characters plus two quotes and two
  // brackets is exactly 65536.
  EXPECT_FALSE(with([](Notifications& f) { f.items[0].blocks = {JsonValue(std::string(65533, 'x'))}; }));
  // The first offending item fails the whole answer, wherever it is.
  EXPECT_FALSE(with([&](Notifications& f) {
    // The second item is the one that breaks, so items past the first are checked too.
    f.items.push_back(item());
    f.items[1].body = std::string(8001, 'b');
  }));
}

TEST_F(Feed, AnswersTheFeedWithOptionalFieldsFilledIn) {
  answer(R"({"items":[{"id":"a","title":"T","body":"B","published_at":"p","expires_at":"e","extra":1},
              {"id":"b","title":"T2","body":"B2","published_at":"p","expires_at":"e","version":3,
               "category":"news","blocks":[{"z":1,"a":[true]}]}],"next_cursor":"c2","more":{}})");
  auto feed = fetch("c1");
  ASSERT_TRUE(feed.ok()) << feed.error();
  // Unknown keys such as `extra` and `more` are dropped, a missing version and category become
  // null, missing blocks become an empty array, and keys inside blocks come back sorted.
  EXPECT_EQ(notifications_to_json(*feed),
            R"({"items":[{"id":"a","title":"T","body":"B","published_at":"p","expires_at":"e","version":null,)"
            R"("category":null,"blocks":[]},{"id":"b","title":"T2","body":"B2","published_at":"p","expires_at":"e",)"
            R"("version":3,"category":"news","blocks":[{"a":[true],"z":1}]}],"next_cursor":"c2"})");
}

// The cursor travels as the one form-encoded query parameter "after"; an
// over-long one is refused before any request.
TEST_F(Feed, CursorIsFormEncodedAndLimitedBeforeAnyRequest) {
  answer(EMPTY_FEED);
  struct Case {
    std::optional<std::string> after;
    std::string target_query;
  } cases[] = {
      {std::nullopt, "after="},
      {"", "after="},
      {"a b&c=/é+~*", "after=a+b%26c%3D%2F%C3%A9%2B%7E*"},
      {std::string(512, 'k'), "after=" + std::string(512, 'k')},
  };
  // Each cursor is sent once and the double records every target.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.after), "ok");
  auto targets = server_.targets();
  ASSERT_EQ(targets.size(), std::size(cases));
  // Spaces become '+', reserved characters and the two UTF-8 bytes of é are percent-encoded, and
  // '*' stays as is.
  for (std::size_t i = 0; i < targets.size(); ++i)
    EXPECT_EQ(targets[i], std::string(NOTIFICATIONS_PATH) + "?" + cases[i].target_query);

  // 513 characters is one past the limit; the unchanged target count shows no request was sent.
  EXPECT_EQ(error_of(std::string(513, 'k')), "Invalid notification cursor");
  EXPECT_EQ(server_.targets().size(), std::size(cases));
}

TEST_F(Feed, StatusOutside2xxIsRejectedAndRedirectsAreNotFollowed) {
  server_.on(NOTIFICATIONS_PATH, [](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", "/elsewhere");
  });
  server_.on("/elsewhere",
             [](const httplib::Request&, httplib::Response& res) { res.set_content(EMPTY_FEED, "application/json"); });
  // The 301 is reported by status, and the double saw only the first target, so the redirect was
  // not followed.
  EXPECT_EQ(error_of(), "Gateway request rejected (HTTP 301)");
  EXPECT_EQ(server_.targets().size(), 1u);

  // A refusal wins over an over-long body: the status is looked at first.
  answer(std::string(MAX_FEED_BODY_BYTES + 1, ' '), 404);
  // A 404 whose body is one byte over the limit reports the status, not the size.
  EXPECT_EQ(error_of(), "Gateway request rejected (HTTP 404)");
}

// The 256 KiB bound, by the declared length and by the bytes read, with and
// without a Content-Length.
TEST_F(Feed, BodyLimitWithAndWithoutContentLength) {
  // A valid feed padded with blanks to exactly `size` bytes.
  auto padded = [](std::size_t size) { return EMPTY_FEED + std::string(size - EMPTY_FEED.size(), ' '); };
  struct Case {
    std::size_t size;
    bool chunked;
    const char* expected;
  } cases[] = {
      {MAX_FEED_BODY_BYTES, false, "ok"},
      {MAX_FEED_BODY_BYTES, true, "ok"},
      {MAX_FEED_BODY_BYTES + 1, false, "Gateway response too large"},
      {MAX_FEED_BODY_BYTES + 1, true, "Gateway response too large"},
  };
  // Each size is sent once with a Content-Length and once chunked, so the limit holds whether or
  // not the length is declared.
  for (const auto& c : cases) {
    std::string body = padded(c.size);
    server_.on(NOTIFICATIONS_PATH, [body, chunked = c.chunked](const httplib::Request&, httplib::Response& res) {
      if (!chunked) return test::FixtureServer::send_as_is(res, body, "application/json");
      auto shared = std::make_shared<std::string>(body);
      res.set_chunked_content_provider("application/json", [shared](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= shared->size()) {
          sink.done();
          return true;
        }
        // Writes at most 16384 bytes from the current offset, and signals done once the offset
        // reaches the end.
        return sink.write(shared->data() + offset, std::min<std::size_t>(16384, shared->size() - offset));
      });
    });
    EXPECT_EQ(error_of(), c.expected) << c.size << (c.chunked ? " chunked" : "");
  }

  // A large declared length is refused on the header alone: nothing follows.
  server_.on(NOTIFICATIONS_PATH, [](const httplib::Request&, httplib::Response& res) {
    // Declares ten million bytes while its provider writes nothing, so only the header can cause
    // the refusal.
    res.set_content_provider(10'000'000, "application/json",
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  });
  EXPECT_EQ(error_of(), "Gateway response too large");

  // A body that ends before its declared length could not be read.
  server_.on(NOTIFICATIONS_PATH, [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/json", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      // Writes nine bytes at offset 0 and fails at the next offset, leaving the body short of its
      // declared 1000 bytes.
      return offset == 0 && sink.write("{\"items\":", 9);
    });
  });
  EXPECT_EQ(error_of(), "Gateway response unavailable");
}

TEST_F(Feed, MalformedAnswersAndBrokenLimits) {
  std::string item = R"({"id":"a","title":"T","body":"B","published_at":"p","expires_at":"e"})";
  std::string items101 = item;
  // 101 copies of the item: one past the item limit, so it parses but fails validation.
  for (int i = 0; i < 100; ++i) items101 += "," + item;
  struct Case {
    std::string body;
    const char* expected;
  } cases[] = {
      {"not json", "Invalid gateway response"},
      {R"({"items":[]})", "Invalid gateway response"},
      {R"({"items":[{"id":"a","title":"T","body":"B","published_at":"p"}],"next_cursor":""})",
       "Invalid gateway response"},
      {R"({"items":[{"id":"a","title":"T","body":"B","published_at":"p","expires_at":"e","version":-1}],)"
       R"("next_cursor":""})",
       "Invalid gateway response"},
      {R"({"items":[{"id":"a","title":"T","body":"B","published_at":"p","expires_at":"e","version":4294967296}],)"
       R"("next_cursor":""})",
       "Invalid gateway response"},
      {R"({"items":[],"next_cursor":7})", "Invalid gateway response"},
      {"{\"items\":[" + items101 + "],\"next_cursor\":\"\"}", "Invalid notifications"},
  };
  // A missing expires_at or next_cursor, a version of -1 or 4294967296 and a numeric cursor all
  // fail parsing; only the overlong list reaches validation with its own message.
  for (const auto& c : cases) {
    answer(c.body);
    EXPECT_EQ(error_of(), c.expected) << c.body.substr(0, 120);
  }
}

TEST_F(Feed, UntrustedCertificateIsRefused) {
  answer(EMPTY_FEED);
  test::TestCa stranger(dir_.path(), "other-ca");
  // A CA that did not sign the double, or no CA file at all, gives the same error, and no request
  // reaches the handler.
  EXPECT_EQ(fetch_notifications(GatewaySettings{server_.base(), stranger.pem().string()}, "").error(),
            "Gateway unavailable");
  EXPECT_EQ(fetch_notifications(GatewaySettings{server_.base(), ""}, "").error(), "Gateway unavailable");
  EXPECT_TRUE(server_.targets().empty());
  // The fixture's own settings still succeed, so the failures above came from trust alone.
  EXPECT_TRUE(fetch("").ok());
}

TEST_F(Feed, NothingListeningIsUnavailable) {
  // Nothing listens on port 9 at this address.
  EXPECT_EQ(fetch_notifications(GatewaySettings{"https://127.0.6.2:9", ca_.pem().string()}, "").error(),
            "Gateway unavailable");
}

// The command reads the gateway and CA from the environment and answers the
// page with the feed's snake_case form.
TEST_F(Feed, CommandAnswersThroughTheSurface) {
  answer(R"({"items":[{"id":"a","title":"T","body":"B","published_at":"p","expires_at":"e"}],"next_cursor":"n"})");
  // The trailing slash is trimmed when the endpoint is built.
  test::ScopedEnv url("PELLARK_GATEWAY_URL", (server_.base() + "/").c_str());
  test::ScopedEnv ca("PELLARK_GATEWAY_CA_FILE", ca_.pem().c_str());
  Dispatcher d(command_table(), CommandState{}, 1);
  // A null cursor and an absent one both send `after` with an empty value.
  EXPECT_EQ(test::call_command(d, "gateway_notifications", R"({"after":null})"),
            R"({"items":[{"id":"a","title":"T","body":"B","published_at":"p","expires_at":"e","version":null,)"
            R"("category":null,"blocks":[]}],"next_cursor":"n"})");
  EXPECT_EQ(test::call_command(d, "gateway_notifications", "{}").substr(0, 10), R"({"items":[)");
  // The last request, from the call with no cursor at all, carried an empty `after`.
  EXPECT_EQ(server_.targets().back(), std::string(NOTIFICATIONS_PATH) + "?after=");
}

}  // namespace
}  // namespace pellark
