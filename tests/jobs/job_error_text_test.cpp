// A crawl's error text is shown, sent with the job's end and kept in the
// database: the credentials of a proxy that a PAC answer names never reach
// it, whichever step failed.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "../support/http_fixture.hpp"
#include "../support/renderer_secret.hpp"
#include "../support/temp_db.hpp"
#include "crawl/pac.hpp"
#include "jobs/crawl_jobs.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDb;

constexpr std::string_view PASSWORD = "pac-pa55word";

bool holds_credential(std::string_view text) {
  return text.find(PASSWORD) != std::string_view::npos || text.find("ann:") != std::string_view::npos;
}

TEST(JobErrorTexts, APacAnswerWithProxyCredentialsNeverReachesAnErrorText) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  test::FixtureServer site("127.0.181.40");
  site.page("/", "home");
  test::FixtureServer renderer("127.0.181.41");
  test::answer_renderer_challenge(renderer);
  std::mutex mutex;
  std::string answer;
  int status = 200;
  renderer.on("/resolve-pac", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    res.status = status;
    res.set_content(answer, status == 200 ? "application/json" : "text/plain");
  });
  // 127.0.181.42 listens nowhere: a proxy there refuses the connection.
  const std::string proxy = "ann:" + std::string(PASSWORD) + "@127.0.181.42:1";
  struct Case {
    std::string result;  // the PAC answer, or the renderer's failure text
    int status;
  } cases[] = {
      {"PROXY " + proxy + " extra", 200},
      {"HTTP://" + proxy, 200},
      {"PROXY " + proxy.substr(0, proxy.find('@') + 1) + "[bad:1", 200},
      {"SOCKS4 " + proxy, 200},
      {"PROXY " + proxy, 200},  // a working answer whose proxy is down
      {"FindProxyForURL failed after returning PROXY " + proxy, 500},
  };

  CrawlOptions options;
  options.pacScript = "function FindProxyForURL(url, host) { return 'see the renderer'; }";
  options.rendererUrl = renderer.url("/render");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    {
      std::lock_guard lock(mutex);
      answer = c.status == 200 ? R"({"result":")" + c.result + R"("})" : c.result;
      status = c.status;
    }
    TempDb db;
    std::mutex events_mutex;
    std::string events;
    CrawlJobs jobs(db.path(), [&](std::string_view name, std::string payload) {
      std::lock_guard lock(events_mutex);
      events += std::string(name) + " " + payload + "\n";
    });

    // The Site Crawl's "Test PAC" and the crawl command show their error.
    auto preview = resolve_proxy_pac(site.url("/"), *options.pacScript, options.rendererUrl);
    if (!preview.ok()) {
      EXPECT_FALSE(holds_credential(preview.error())) << preview.error();
    }
    auto crawled = crawl_site(jobs, site.url("/"), 10, options, std::nullopt);
    ASSERT_FALSE(crawled.ok());
    EXPECT_FALSE(holds_credential(crawled.error())) << crawled.error();

    // A job records it, sends it with its end and the page shows it.
    ASSERT_TRUE(start_crawl_job(jobs, "p", site.url("/"), 10, options).ok());
    ASSERT_TRUE(jobs.wait_idle(30s));
    const CrawlJobStatus job = get_crawl_job(jobs, "p").value().value();
    EXPECT_EQ(job.state, "failed");
    ASSERT_TRUE(job.error && !job.error->empty());
    EXPECT_FALSE(holds_credential(*job.error)) << *job.error;
    EXPECT_EQ(db.value<std::string>("SELECT error FROM crawl_jobs"), *job.error);
    {
      std::lock_guard lock(events_mutex);
      EXPECT_NE(events.find("crawl-job-finished"), std::string::npos);
      EXPECT_FALSE(holds_credential(events)) << events;
    }
    // Nowhere in the file or its write-ahead log.
    EXPECT_EQ(db.file_bytes().find(PASSWORD), std::string::npos);
  }
  EXPECT_TRUE(site.requests().empty());
}

}  // namespace
}  // namespace pellark
