#include "tools/local_monitors.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "../support/http_fixture.hpp"
#include "../support/temp_db.hpp"
#include "crawl/http.hpp"

namespace pellark {
namespace {

using test::FixtureServer;
using test::ScopedEnv;
using testing_support::TempDb;

LocalMonitorInput input(std::string url, std::int64_t interval = 15, std::vector<std::string> channels = {}) {
  LocalMonitorInput in;
  in.projectId = "p1";
  in.name = "Home";
  in.url = std::move(url);
  in.expectedStatus = 200;
  in.intervalMinutes = interval;
  in.alertChannels = std::move(channels);
  return in;
}

TEST(MonitorHash, KnownValuesAndEmptyBody) {
  EXPECT_EQ(monitor_content_hash("abc"), "ef09e0f4895a251d");
  EXPECT_EQ(monitor_content_hash(""), "");
  // Always 16 digits, leading zeros kept.
  for (std::string s : {"a", "hello world", "<html></html>", "x\n"})
    EXPECT_EQ(monitor_content_hash(s).size(), 16u) << s;
}

TEST(MonitorNoindex, NeedsDoubleQuotedRobotsNameAndTheWord) {
  struct Case {
    const char* body;
    bool noindex;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"(<meta name="robots" content="noindex">)", true},
           {R"(<META NAME="ROBOTS" CONTENT="NOINDEX">)", true},
           {R"(<meta name="robots" content="index"><p>we never noindex</p>)", true},  // anywhere counts
           {R"(<meta name='robots' content='noindex'>)", false},
           {R"(<meta name=robots content=noindex>)", false},
           {R"(<p>noindex</p>)", false},
           {R"(<meta name="robots" content="index,follow">)", false},
       })
    EXPECT_EQ(has_noindex_directive(c.body), c.noindex) << c.body;
}

TEST(LocalMonitors, CreateChecksTheUrlAndStoresAsGiven) {
  TempDb t;
  EXPECT_EQ(create_local_monitor(t.db(), input("ftp://example.com/")).error(), "Only HTTP(S) URLs are supported");
  EXPECT_EQ(create_local_monitor(t.db(), input("example.com")).error(), "Enter a valid HTTP(S) URL");
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM local_monitor_rules"), 0);

  for (auto [given, stored] : std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {1, 1}, {-5, 1}, {2, 2}}) {
    auto id = create_local_monitor(t.db(), input("http://EXAMPLE.com", given));
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(t.value<std::int64_t>("SELECT interval_minutes FROM local_monitor_rules WHERE id=?1", *id), stored);
  }
  auto id = create_local_monitor(t.db(), input("http://EXAMPLE.com", 5, {"email", "slack"}));
  ASSERT_TRUE(id.ok());
  auto other = create_local_monitor(t.db(), input("https://b.example/"));
  ASSERT_TRUE(other.ok());
  t.exec("UPDATE local_monitor_rules SET alert_channels='{\"x\":1}',enabled=0 WHERE id=?1", *other);

  auto list = list_local_monitors(t.db(), "p1");
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 6u);
  EXPECT_EQ((*list)[0].id, *other);  // newest first, disabled ones listed
  EXPECT_FALSE((*list)[0].enabled);
  EXPECT_TRUE((*list)[0].alertChannels.empty());
  EXPECT_EQ((*list)[1].url, "http://EXAMPLE.com");  // not normalised
  EXPECT_EQ((*list)[1].alertChannels, (std::vector<std::string>{"email", "slack"}));
  EXPECT_EQ(t.value<std::string>("SELECT alert_channels FROM local_monitor_rules WHERE id=1"), "[]");
  EXPECT_FALSE((*list)[1].latest.has_value());
  EXPECT_TRUE(list_local_monitors(t.db(), "p2")->empty());

  // A disabled rule cannot be run, nor can an unknown one.
  EXPECT_EQ(run_local_monitor(t.db(), *other).error(), "Local monitor not found");
  EXPECT_EQ(run_local_monitor(t.db(), 999).error(), "Local monitor not found");
}

class MonitorChecks : public ::testing::Test {
 protected:
  ScopedEnv allow_{"ALLOW_PRIVATE_OUTBOUND", "true"};
  TempDb t;
  FixtureServer site{"127.0.5.1"};
  std::mutex mutex;
  std::string body = "abc";

  void SetUp() override {
    site.on("/page", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      res.set_content(body, "text/html");
    });
  }
  void set_body(std::string b) {
    std::lock_guard lock(mutex);
    body = std::move(b);
  }
  std::int64_t monitor(const std::string& path) { return *create_local_monitor(t.db(), input(site.url(path))); }
};

TEST_F(MonitorChecks, ChangedComparesWithThePreviousReadBody) {
  const auto id = monitor("/page");
  struct Step {
    std::string body;
    std::string hash;
    bool changed;
  };
  const std::vector<Step> steps{
      {"abc", "ef09e0f4895a251d", false},                           // first check
      {"abc", "ef09e0f4895a251d", false},                           // same text
      {"abd", monitor_content_hash("abd"), true}, {"", "", false},  // empty body: no hash
      {"abc", "ef09e0f4895a251d", false},                           // after an empty one
  };
  for (const Step& s : steps) {
    set_body(s.body);
    auto snap = run_local_monitor(t.db(), id);
    ASSERT_TRUE(snap.ok()) << snap.error();
    EXPECT_EQ(snap->status, 200);
    EXPECT_EQ(snap->contentHash, s.hash) << s.body;
    EXPECT_EQ(snap->changed, s.changed) << s.body;
    EXPECT_EQ(snap->error, "");
    EXPECT_GE(snap->responseMs, 0);
  }
  auto history = local_monitor_history(t.db(), id);
  ASSERT_TRUE(history.ok()) << history.error();
  ASSERT_EQ(history->size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ((*history)[steps.size() - 1 - i].changed, steps[i].changed) << i;

  auto list = list_local_monitors(t.db(), "p1");
  ASSERT_TRUE(list->front().latest.has_value());
  EXPECT_EQ(list->front().latest->id, history->front().id);
  EXPECT_FALSE(list->front().latest->changed);

  ASSERT_TRUE(delete_local_monitor(t.db(), id).ok());
  EXPECT_TRUE(local_monitor_history(t.db(), id)->empty());
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM local_monitor_snapshots"), 0);
  EXPECT_TRUE(delete_local_monitor(t.db(), id).ok());
}

TEST_F(MonitorChecks, NoindexStatusAndFailedRequests) {
  site.page("/hidden", R"(<META NAME="ROBOTS" CONTENT="NOINDEX">)", "text/html", 404);
  auto hidden = run_local_monitor(t.db(), monitor("/hidden"));
  ASSERT_TRUE(hidden.ok()) << hidden.error();
  EXPECT_EQ(hidden->status, 404);
  EXPECT_TRUE(hidden->noindex);

  // Nobody listens there: a snapshot with status 0 and the client's text.
  auto dead = run_local_monitor(t.db(), *create_local_monitor(t.db(), input("http://127.0.5.2:9/")));
  ASSERT_TRUE(dead.ok()) << dead.error();
  EXPECT_EQ(dead->status, 0);
  EXPECT_NE(dead->error, "");
  EXPECT_EQ(dead->contentHash, "");
}

TEST_F(MonitorChecks, FollowsTenRedirectsButNotEleven) {
  for (int i = 0; i < 11; ++i) site.redirect("/r" + std::to_string(i), "/r" + std::to_string(i + 1));
  site.page("/r11", "end");
  auto ten = run_local_monitor(t.db(), monitor("/r1"));
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->contentHash, monitor_content_hash("end"));

  auto eleven = run_local_monitor(t.db(), monitor("/r0"));
  ASSERT_TRUE(eleven.ok()) << eleven.error();
  EXPECT_EQ(eleven->status, 0);
  EXPECT_NE(eleven->error.find("redirect"), std::string::npos) << eleven->error;
  EXPECT_TRUE(site.requests("/r11").size() == 1) << "the eleventh target is never requested";
}

// A monitor that expects a redirect is judged on the first response; one
// that expects a page follows the redirect to it.
TEST_F(MonitorChecks, ARedirectMonitorRecordsTheFirstResponse) {
  site.redirect("/moved", "/page", 301);
  struct Case {
    std::uint16_t expected;
    int status;
    std::string hash;
  } cases[] = {{301, 301, ""}, {308, 301, ""}, {200, 200, monitor_content_hash("abc")}};
  for (const Case& c : cases) {
    LocalMonitorInput in = input(site.url("/moved"));
    in.expectedStatus = c.expected;
    auto snap = run_local_monitor(t.db(), *create_local_monitor(t.db(), in));
    ASSERT_TRUE(snap.ok()) << snap.error();
    EXPECT_EQ(snap->status, c.status) << c.expected;
    EXPECT_EQ(snap->contentHash, c.hash) << c.expected;
    EXPECT_EQ(snap->error, "") << c.expected;
  }
  EXPECT_EQ(site.requests("/page").size(), 1u) << "only the monitor expecting 200 follows the redirect";
}

TEST(MonitorOutbound, RefusedDestinationsStoreNothingOrFailTheHop) {
  ScopedEnv off{"ALLOW_PRIVATE_OUTBOUND", nullptr};
  TempDb t;
  // A name that resolves nowhere is refused before any request.
  auto unresolved = create_local_monitor(t.db(), input("http://nowhere.invalid/"));
  HostResolver none = [](const std::string&, std::uint16_t) -> Result<std::vector<IpAddress>> {
    return Error{"no such host"};
  };
  EXPECT_EQ(run_local_monitor_with(t.db(), *unresolved, none).error(), "URL hostname could not be resolved");
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM local_monitor_snapshots"), 0);

  // A public name reached through the system proxy (a fixture here) that
  // redirects to a private address: the hop is refused, nothing fetched.
  FixtureServer proxy("127.0.5.3");
  FixtureServer inside("127.0.5.4");
  inside.page("/secret", "secret");
  proxy.redirect("http://public.test/start", inside.url("/secret"));
  ScopedEnv via_proxy{"http_proxy", proxy.base().c_str()};
  HostResolver public_name = [](const std::string&, std::uint16_t) -> Result<std::vector<IpAddress>> {
    return std::vector<IpAddress>{IpAddress::v4(93, 184, 216, 34)};
  };
  auto redirected = create_local_monitor(t.db(), input("http://public.test/start"));
  auto snap = run_local_monitor_with(t.db(), *redirected, public_name);
  ASSERT_TRUE(snap.ok()) << snap.error();
  EXPECT_EQ(snap->status, 0);
  EXPECT_EQ(snap->error, REFUSED_DESTINATION_TEXT);
  EXPECT_EQ(proxy.requests("http://public.test/start").size(), 1u);
  EXPECT_TRUE(inside.requests("/secret").empty());
}

TEST(MonitorHistory, FiveHundredNewestComparedAcrossTheLimit) {
  TempDb t;
  auto id = create_local_monitor(t.db(), input("http://example.com/"));
  ASSERT_TRUE(id.ok());
  // 600 snapshots: hashes "a" for the first 100, then "b"; the 101st (the
  // oldest of the 500 returned) differs from the 100th.
  t.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600) "
      "INSERT INTO local_monitor_snapshots(monitor_id,status,content_hash) "
      "SELECT ?1,200,CASE WHEN i<=100 THEN 'a' ELSE 'b' END FROM n",
      *id);
  auto history = local_monitor_history(t.db(), *id);
  ASSERT_TRUE(history.ok()) << history.error();
  ASSERT_EQ(history->size(), 500u);
  EXPECT_GT(history->front().id, history->back().id);
  EXPECT_TRUE(history->back().changed);
  EXPECT_FALSE((*history)[0].changed);
  EXPECT_TRUE(local_monitor_history(t.db(), 12345)->empty());
}

}  // namespace
}  // namespace pellark
