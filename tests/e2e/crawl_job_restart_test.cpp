// A crawl job survives a hard kill of the program: the next start brings it
// back and it crawls on from the rows it had written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "../support/http_fixture.hpp"
#include "../support/secret_service.hpp"
#include "../support/temp_dir.hpp"
#include "headless_process.hpp"
#include "jobs/job_secrets.hpp"
#include "lib/json.hpp"
#include "store/db.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;
using testing_support::Headless;
using testing_support::TempDir;

JsonValue job_of(Headless& app) { return parse_json(app.invoke("get_crawl_job", R"({"projectId":"site"})")).value(); }

std::string field(const JsonValue& answer, const char* key) {
  const JsonValue* value = answer.find("value");
  const JsonValue* found = value ? value->find(key) : nullptr;
  return found ? to_json_text(*found) : "";
}

// Polls the job until `done` holds for it (at most ~20 s).
JsonValue wait_for_job(Headless& app, const std::function<bool(const JsonValue&)>& done) {
  JsonValue job;
  for (int i = 0; i < 400; ++i) {
    job = job_of(app);
    if (done(job)) break;
    std::this_thread::sleep_for(50ms);
  }
  return job;
}

// Home links twelve quick pages, then one that takes `slow` to answer.
void serve_site(test::FixtureServer& site, std::chrono::milliseconds slow = 3s) {
  std::string links;
  for (int i = 0; i < 12; ++i) {
    const std::string path = "/page" + std::to_string(i);
    links += "<a href=\"" + path + "\">x</a>";
    site.page(path, "<html><head><title>Page</title></head><body>text</body></html>");
  }
  links += "<a href=\"/slow\">x</a>";
  site.slow("/slow", slow, "<html><head><title>Slow</title></head><body>text</body></html>");
  site.page("/", "<html><head><title>Home</title></head><body>" + links + "</body></html>");
}

// Starts the job and waits until home and the twelve pages are in, while
// the crawl waits on the slow page; answers the job id.
std::string start_and_reach_slow_page(Headless& app, const std::string& host = "127.0.0.202") {
  const std::string started = app.invoke("start_crawl_job", R"({"projectId":"site","startUrl":"http://)" + host +
                                                                R"(/","limit":50,"options":{"concurrency":1}})");
  const JsonValue job = wait_for_job(app, [](const JsonValue& j) { return field(j, "urlCount") == "13"; });
  EXPECT_EQ(field(job, "urlCount"), "13") << to_json_text(job);
  return to_json_text(*parse_json(started).value().find("value"));
}

TEST(CrawlJobRestart, AJobKilledMidCrawlResumesFromItsWrittenRows) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  test::FixtureServer site("127.0.0.202", 80);
  serve_site(site);

  TempDir xdg;
  std::string job_id;
  {
    Headless app(xdg.path());
    ASSERT_GT(app.port(), 0) << app.first_line();
    job_id = start_and_reach_slow_page(app);
    app.kill_hard();
  }

  Headless again(xdg.path());
  ASSERT_GT(again.port(), 0) << again.first_line();
  const JsonValue restored = job_of(again);
  EXPECT_EQ(field(restored, "jobId"), job_id);
  EXPECT_EQ(field(restored, "state"), "\"running\"");

  const JsonValue done = wait_for_job(again, [](const JsonValue& j) { return field(j, "state") == "\"completed\""; });
  ASSERT_EQ(field(done, "state"), "\"completed\"") << to_json_text(done);
  // The ten written rows came back; the three crawled after them and the
  // slow page are crawled by the resumed job.
  EXPECT_EQ(field(done, "urlCount"), "14");
  EXPECT_EQ(site.requests("/page0").size(), 1u);
  EXPECT_EQ(site.requests("/page9").size(), 2u);
  EXPECT_EQ(again.stop(), 0);
}

// A job started with a cookie, killed mid-crawl: with the system keychain the
// next start resumes it with the cookie; without one (no Secret Service on
// the session bus) it does not crawl on without it but says why it ended.
TEST(CrawlJobRestart, AJobWithACookieResumesWithItOrEndsSayingWhy) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  const std::string sentence = "\"" + std::string(JOB_SECRETS_LOST_TEXT) + "\"";
  for (const bool keychain : {true, false}) {
    SCOPED_TRACE(keychain ? "with the keychain" : "without a keychain");
    std::optional<test::ScopedEnv> no_bus, no_display;
    if (!keychain) no_bus.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pellark-bus");
    if (!keychain) no_display.emplace("DISPLAY", nullptr);
    const std::string host = keychain ? "127.0.73.10" : "127.0.73.11";
    test::FixtureServer site(host, 80);
    serve_site(site);

    TempDir xdg;
    {
      Headless app(xdg.path());
      ASSERT_GT(app.port(), 0) << app.first_line();
      app.invoke("start_crawl_job", R"({"projectId":"site","startUrl":"http://)" + host +
                                        R"(/","limit":50,"options":{"concurrency":1,"cookies":"session=k1ll"}})");
      const JsonValue job = wait_for_job(app, [](const JsonValue& j) { return field(j, "urlCount") == "13"; });
      ASSERT_EQ(field(job, "urlCount"), "13") << to_json_text(job);
      for (int i = 0; i < 400 && site.requests("/slow").empty(); ++i) std::this_thread::sleep_for(50ms);
      ASSERT_FALSE(site.requests("/slow").empty());
      EXPECT_EQ(site.requests("/").at(0).header("Cookie"), "session=k1ll");
      app.kill_hard();
    }
    const std::size_t before = site.requests().size();

    Headless again(xdg.path());
    ASSERT_GT(again.port(), 0) << again.first_line();
    const JsonValue done = wait_for_job(again, [](const JsonValue& j) {
      return field(j, "state") == "\"completed\"" || field(j, "state") == "\"failed\"";
    });
    const auto requests = site.requests();
    if (keychain) {
      ASSERT_EQ(field(done, "state"), "\"completed\"") << to_json_text(done);
      ASSERT_GT(requests.size(), before);
      for (std::size_t i = before; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].header("Cookie"), "session=k1ll") << requests[i].path;
    } else {
      ASSERT_EQ(field(done, "state"), "\"failed\"") << to_json_text(done);
      EXPECT_EQ(field(done, "error"), sentence);
      EXPECT_EQ(requests.size(), before);  // nothing was fetched without the cookie
    }
    EXPECT_EQ(again.stop(), 0);
  }
}

TEST(CrawlJobRestart, ClosingTheProgramWritesTheRowsNotYetWritten) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  test::FixtureServer site("127.0.0.203", 80);
  // Well inside the host's 3 s drain limit at close, even on a loaded machine.
  serve_site(site, 2s);
  TempDir xdg;
  std::string job_id;
  {
    Headless app(xdg.path());
    ASSERT_GT(app.port(), 0) << app.first_line();
    job_id = start_and_reach_slow_page(app, "127.0.0.203");
    // Close only once the slow page's request is out, so that it is the page
    // being fetched at close (on a loaded machine the count of 13 can come
    // before the request is sent).
    for (int i = 0; i < 400 && site.requests("/slow").empty(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(site.requests("/slow").empty());
    EXPECT_EQ(app.stop(), 0);
  }
  auto conn = open_database(xdg.path() / "com.orvantis.pellark" / "pellark.sqlite3");
  ASSERT_TRUE(conn.ok()) << conn.error();
  EXPECT_EQ(conn->query_value<std::int64_t>("SELECT COUNT(*) FROM crawl_job_rows WHERE job_id=?1",
                                            parse_json(job_id).value().string())
                .value(),
            14);  // the slow page being fetched at close is finished and written too
  EXPECT_EQ(conn->query_value<std::string>("SELECT state FROM crawl_jobs").value(), "running");
}

// Closing the host while a job crawls: the job is told to stop, ends after
// the page it is fetching and is joined; every page it fetched is written
// and the job stays running for the next start.
TEST(CrawlJobRestart, ClosingMidCrawlStopsTheJobAndKeepsEveryFetchedPage) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  test::FixtureServer site("127.0.1.20", 80);
  std::string links;
  for (int i = 0; i < 60; ++i) {
    const std::string path = "/p" + std::to_string(i);
    links += "<a href=\"" + path + "\">x</a>";
    site.slow(path, 150ms, "<html><head><title>P</title></head><body>text</body></html>");
  }
  site.page("/", "<html><head><title>Home</title></head><body>" + links + "</body></html>");

  TempDir xdg;
  std::string job_id;
  {
    Headless app(xdg.path());
    ASSERT_GT(app.port(), 0) << app.first_line();
    const std::string started =
        app.invoke("start_crawl_job",
                   R"({"projectId":"site","startUrl":"http://127.0.1.20/","limit":500,"options":{"concurrency":1}})");
    job_id = parse_json(started).value().find("value")->string();
    const JsonValue job = wait_for_job(app, [](const JsonValue& j) {
      const std::string count = field(j, "urlCount");
      return !count.empty() && std::stoll(count) >= 5;
    });
    ASSERT_EQ(field(job, "state"), "\"running\"");
    EXPECT_EQ(app.stop(), 0) << app.stderr_text();
  }
  std::size_t fetched = 0;
  for (const auto& request : site.requests())  // pages only, not robots.txt or sitemaps
    if (request.path == "/" || request.path.starts_with("/p")) ++fetched;
  ASSERT_GE(fetched, 5u);
  ASSERT_LT(fetched, 61u);  // it did stop

  auto conn = open_database(xdg.path() / "com.orvantis.pellark" / "pellark.sqlite3");
  ASSERT_TRUE(conn.ok()) << conn.error();
  EXPECT_EQ(conn->query_value<std::int64_t>("SELECT COUNT(*) FROM crawl_job_rows WHERE job_id=?1", job_id).value(),
            static_cast<std::int64_t>(fetched));
  EXPECT_EQ(conn->query_value<std::int64_t>("SELECT MAX(position) FROM crawl_job_rows WHERE job_id=?1", job_id).value(),
            static_cast<std::int64_t>(fetched) - 1);
  EXPECT_EQ(conn->query_value<std::string>("SELECT state FROM crawl_jobs").value(), "running");
}

// Pages with images, a redirect, a trailing-slash redirect and deeper pages,
// each answering after 40 ms so that a pause lands mid-crawl.
void serve_rich_site(test::FixtureServer& site) {
  std::string home = "<html><head><title>Home</title></head><body>";
  for (int i = 0; i < 16; ++i) {
    const std::string n = std::to_string(i);
    home += "<a href=\"/p" + n + "\">p</a>";
    site.slow("/p" + n, 40ms,
              "<html><body><a href=\"/p" + std::to_string((i * 5 + 3) % 16) + "\">x</a><a href=\"/deep" + n +
                  "\">d</a><img src=\"/img" + std::to_string(i % 4) + ".png\"></body></html>");
    site.slow("/deep" + n, 40ms,
              "<html><body><img src=\"/deepimg" + n + ".png\"><a href=\"/howto\">h</a></body></html>");
    site.page("/deepimg" + n + ".png", "PNG", "image/png");
  }
  for (int k = 0; k < 4; ++k) site.page("/img" + std::to_string(k) + ".png", "PNG", "image/png");
  site.redirect("/howto", "/howto/", 301).page("/howto/", "<html><head><title>How to</title></head></html>");
  site.redirect("/old", "/p2", 301).page("/logo.png", "PNG", "image/png");
  site.page("/", home + "<a href=\"/old\">o</a><img src=\"/logo.png\"></body></html>");
}

JsonValue project_job(Headless& app, const std::string& project) {
  return parse_json(app.invoke("get_crawl_job", R"({"projectId":")" + project + R"("})")).value();
}

JsonValue wait_for_project_job(Headless& app, const std::string& project,
                               const std::function<bool(const JsonValue&)>& done) {
  JsonValue job;
  for (int i = 0; i < 600; ++i) {
    job = project_job(app, project);
    if (done(job)) break;
    std::this_thread::sleep_for(50ms);
  }
  return job;
}

// "url depth status inlinks" of every row of the job's stored crawl, in order.
std::vector<std::string> stored_rows(Headless& app, const JsonValue& job) {
  const std::string answer = app.invoke("load_crawl", R"({"crawlId":)" + field(job, "crawlId") + "}");
  auto parsed = parse_json(answer);
  std::vector<std::string> out;
  const JsonValue* rows = parsed.ok() ? parsed->find("value") : nullptr;
  EXPECT_TRUE(rows && rows->is_array()) << answer.substr(0, 300);
  if (!rows || !rows->is_array()) return out;
  for (const JsonValue& row : rows->array_items()) {
    out.push_back(row.find("url")->string() + " " + to_json_text(*row.find("depth")) + " " +
                  to_json_text(*row.find("status")) + " " + to_json_text(*row.find("inlinks")));
  }
  return out;
}

TEST(CrawlJobRestart, APausedJobResumedAfterARestartEndsWithTheRowsOfAnUninterruptedCrawl) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  test::FixtureServer site("127.0.26.20", 80);
  serve_rich_site(site);
  const auto start = [](Headless& app, const std::string& project) {
    app.invoke("start_crawl_job", R"({"projectId":")" + project +
                                      R"(","startUrl":"http://127.0.26.20/","limit":0,"options":{"concurrency":2}})");
  };
  const auto state_is = [](const char* state) {
    return [state](const JsonValue& j) { return field(j, "state") == std::string("\"") + state + "\""; };
  };

  TempDir xdg;
  std::vector<std::string> whole;
  {
    Headless app(xdg.path());
    ASSERT_GT(app.port(), 0) << app.first_line();
    start(app, "whole");
    const JsonValue done = wait_for_project_job(app, "whole", state_is("completed"));
    ASSERT_EQ(field(done, "state"), "\"completed\"") << to_json_text(done);
    whole = stored_rows(app, done);

    start(app, "resumed");
    wait_for_project_job(app, "resumed", [](const JsonValue& j) {
      const std::string count = field(j, "urlCount");
      return !count.empty() && std::stoll(count) >= 12;
    });
    app.invoke("control_crawl_job", R"({"projectId":"resumed","action":"pause"})");
    std::this_thread::sleep_for(300ms);  // the batch under way completes
    const JsonValue paused = project_job(app, "resumed");
    ASSERT_EQ(field(paused, "state"), "\"paused\"") << to_json_text(paused);
    ASSERT_LT(std::stoll(field(paused, "urlCount")), static_cast<long long>(whole.size()));
    EXPECT_EQ(app.stop(), 0) << app.stderr_text();
  }

  Headless again(xdg.path());
  ASSERT_GT(again.port(), 0) << again.first_line();
  EXPECT_EQ(field(project_job(again, "resumed"), "state"), "\"paused\"");
  again.invoke("control_crawl_job", R"({"projectId":"resumed","action":"resume"})");
  const JsonValue done = wait_for_project_job(again, "resumed", state_is("completed"));
  ASSERT_EQ(field(done, "state"), "\"completed\"") << to_json_text(done);
  // Images, redirect targets (the trailing-slash one too) and depths as in
  // the uninterrupted crawl, in the same order.
  EXPECT_EQ(whole.size(), 57u);
  EXPECT_EQ(stored_rows(again, done), whole);
  EXPECT_EQ(again.stop(), 0);
}

// A Secret Service that takes every call and never answers one. A job with
// a cookie gives up on it after a bounded wait and crawls with the cookie,
// its record saying that it cannot go on after a restart while it runs (and
// no longer once it ended); while it waits, and while a project deletion
// waits on the keychain, "now" commands answer.
TEST(CrawlJobRestart, ASilentKeychainHoldsNoNowCommandAndItsJobCrawlsSayingItCannotResume) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  test::SilentSecretService silent;
  ASSERT_FALSE(silent.address().empty());
  test::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", silent.address().c_str()};
  test::ScopedEnv no_display{"DISPLAY", nullptr};
  test::FixtureServer site("127.0.84.1", 80);
  site.page("/", "<html><head><title>Members</title></head><body>text</body></html>");
  TempDir xdg;
  Headless app(xdg.path());
  ASSERT_GT(app.port(), 0) << app.first_line();
  const auto start = [&](const std::string& project) {
    return app.invoke("start_crawl_job", R"({"projectId":")" + project +
                                             R"(","startUrl":"http://127.0.84.1/","limit":5,)"
                                             R"("options":{"cookies":"session=s1lent"}})");
  };

  start("silent");
  // The job waits on the keychain before its first request; the poll answers.
  EXPECT_EQ(field(project_job(app, "silent"), "state"), "\"running\"");
  EXPECT_TRUE(site.requests().empty());

  // A project whose job has a cookie is deleted: the deletion waits on the
  // keychain too, on a thread of its own.
  start("deleted");
  std::atomic<bool> deleted = false;
  std::string deletion;
  std::thread deleting([&] {
    deletion = app.invoke("delete_project_data", R"({"projectId":"deleted"})");
    deleted = true;
  });
  // The deletion tells the job to stop, then turns to the keychain.
  wait_for_project_job(app, "deleted", [](const JsonValue& j) { return field(j, "state") != "\"running\""; });
  EXPECT_FALSE(field(project_job(app, "silent"), "jobId").empty());
  const std::string progress = app.invoke("get_crawl_progress", R"({"projectId":"silent"})");
  EXPECT_NE(progress.find("\"limit\":5"), std::string::npos) << progress;
  EXPECT_FALSE(deleted) << "a now command waited for the deletion";
  deleting.join();
  EXPECT_NE(deletion.find("\"ok\":true"), std::string::npos) << deletion;
  EXPECT_EQ(project_job(app, "deleted").find("value")->is_null(), true);

  const JsonValue done = wait_for_project_job(app, "silent", [](const JsonValue& j) {
    return field(j, "state") == "\"completed\"" || field(j, "state") == "\"failed\"";
  });
  ASSERT_EQ(field(done, "state"), "\"completed\"") << to_json_text(done);
  // The note belongs to a running job: the ended one has no message.
  EXPECT_EQ(field(done, "error"), "null");
  ASSERT_FALSE(site.requests("/").empty());
  EXPECT_EQ(site.requests("/").at(0).header("Cookie"), "session=s1lent");
  EXPECT_EQ(app.stop(), 0);

  auto conn = open_database(xdg.path() / "com.orvantis.pellark" / "pellark.sqlite3");
  ASSERT_TRUE(conn.ok()) << conn.error();
  EXPECT_EQ(conn->query_value<std::string>("SELECT COALESCE(error, 'none') FROM crawl_jobs WHERE project_id='silent'")
                .value(),
            "none");
}

}  // namespace
}  // namespace pellark
