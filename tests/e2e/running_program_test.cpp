// The running program as a whole: one program per data folder, commands that
// wait never delay the others, and a background crawl of a site served on a
// port of its own under that site's own robots.txt.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../support/http_fixture.hpp"
#include "../support/temp_dir.hpp"
#include "headless_process.hpp"
#include "lib/json.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;
using testing_support::Headless;
using testing_support::TempDir;

std::string value_field(const std::string& answer, const char* key) {
  auto parsed = parse_json(answer);
  if (!parsed.ok()) return "";
  const JsonValue* value = parsed->find("value");
  const JsonValue* found = value ? value->find(key) : nullptr;
  return found ? to_json_text(*found) : "";
}

// A second program on the same data folder says so, naming the folder, and
// ends with a failure status; the first goes on serving. Once the first has
// ended, the folder is free again.
TEST(RunningProgram, OneProgramPerDataFolder) {
  TempDir xdg;
  Headless first(xdg.path());
  ASSERT_GT(first.port(), 0) << first.first_line();
  {
    Headless second(xdg.path());
    EXPECT_EQ(second.port(), 0) << second.first_line();
    EXPECT_NE(second.wait_exit(), 0);
    const std::string said = second.stderr_text();
    EXPECT_NE(said.find("Another Pellark is already running with the data folder " +
                        (xdg.path() / "com.orvantis.pellark").string()),
              std::string::npos)
        << said;
  }
  EXPECT_EQ(first.invoke("get_crawl_job", R"({"projectId":"p"})"), R"({"ok":true,"value":null})");
  EXPECT_EQ(first.stop(), 0);

  Headless after(xdg.path());
  EXPECT_GT(after.port(), 0) << after.first_line();
  EXPECT_EQ(after.stop(), 0);
}

// Inspections of a server that never answers, more of them than the machine
// has cores, hold no thread another command needs: a task command and a
// command that completes at once answer while every inspection still waits.
TEST(RunningProgram, WaitingTaskCommandsDelayNoOtherCommand) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  test::FixtureServer silent("127.0.30.90");
  silent.hang("/");
  TempDir xdg;
  Headless app(xdg.path());
  ASSERT_GT(app.port(), 0) << app.first_line();

  const int waiting = static_cast<int>(std::max(4u, std::thread::hardware_concurrency())) * 2;
  std::atomic<int> answered{0};
  std::vector<std::future<void>> inspections;
  for (int i = 0; i < waiting; ++i) {
    inspections.push_back(std::async(std::launch::async, [&] {
      httplib::Client client("127.0.0.1", app.port());
      client.set_read_timeout(120, 0);
      client.Post("/invoke/inspect_url_html", {{"Authorization", "Bearer " + app.token()}},
                  R"({"url":")" + silent.url("/") + R"(","renderJavascript":false})", "application/json");
      ++answered;
    }));
  }
  // Every inspection has reached the silent server.
  for (int i = 0; i < 600 && silent.requests("/").size() < static_cast<std::size_t>(waiting); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(silent.requests("/").size(), static_cast<std::size_t>(waiting));

  EXPECT_NE(value_field(app.invoke("get_system_usage", "{}"), "logicalCpuCount"), "");
  EXPECT_EQ(app.invoke("get_crawl_job", R"({"projectId":"p"})"), R"({"ok":true,"value":null})");
  EXPECT_EQ(answered.load(), 0);
  EXPECT_EQ(app.stop(), 0);
  for (auto& inspection : inspections) inspection.wait();
}

// robots.txt and the sitemap come from the start URL's own port: the server
// on the default port of the same address, with rules of its own, is never
// asked, and the page the site's robots.txt disallows is not crawled.
TEST(RunningProgram, ACrawlOnAPortOfItsOwnObeysItsOwnRobotsTxt) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  test::FixtureServer other("127.0.30.91", 80);
  other.page("/robots.txt", "User-agent: *\nDisallow: /open\n", "text/plain");
  test::FixtureServer site("127.0.30.91");
  site.page("/robots.txt", "User-agent: *\nDisallow: /secret\n", "text/plain")
      .page("/", "<title>Home</title><a href='/secret'>s</a><a href='/open'>o</a>")
      .page("/secret", "<title>Secret</title>")
      .page("/open", "<title>Open</title>");
  TempDir xdg;
  Headless app(xdg.path());
  ASSERT_GT(app.port(), 0) << app.first_line();
  app.invoke("start_crawl_job", R"({"projectId":"p","startUrl":")" + site.url("/") + R"(","limit":50,"options":null})");
  std::string job;
  for (int i = 0; i < 600; ++i) {
    job = app.invoke("get_crawl_job", R"({"projectId":"p"})");
    if (value_field(job, "state") == "\"completed\"") break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(value_field(job, "state"), "\"completed\"") << job;
  EXPECT_EQ(value_field(job, "urlCount"), "2");
  EXPECT_EQ(value_field(job, "error"), "null");  // the whole site was crawled
  EXPECT_EQ(site.requests("/robots.txt").size(), 1u);
  EXPECT_EQ(site.requests("/sitemap.xml").size(), 0u);  // limit 50: no sitemap
  EXPECT_TRUE(site.requests("/secret").empty());
  EXPECT_EQ(site.requests("/open").size(), 1u);
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace pellark
