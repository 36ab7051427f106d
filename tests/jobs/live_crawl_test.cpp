#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "../support/http_fixture.hpp"
#include "jobs/crawl_jobs.hpp"

namespace pellark {
namespace {

using test::FixtureServer;

std::vector<std::string> urls(const std::vector<CrawlRow>& rows, std::string_view base) {
  std::vector<std::string> out;
  for (const CrawlRow& row : rows) out.push_back(row.url.starts_with(base) ? row.url.substr(base.size()) : row.url);
  return out;
}

// A crawl with a project id resumes from, obeys and feeds the job registries.
class LiveCrawl : public ::testing::Test {
 protected:
  test::ScopedEnv allow_{"ALLOW_PRIVATE_OUTBOUND", "true"};
  CrawlJobs jobs_;
  FixtureServer site_{"127.0.0.80"};
  std::string project_ = "live-project";

  void SetUp() override {
    site_.page("/", "<a href='/a'>a</a><a href='/b'>b</a>")
        .page("/a", "<a href='/c'>c</a>")
        .page("/b", "b")
        .page("/c", "c");
  }

  void set_state(JobState state) {
    CrawlJob job;
    job.job_id = "crawl-1";
    job.project_id = project_;
    job.start_url = site_.url("/");
    job.state = state;
    (*jobs_.jobs.lock())->insert_or_assign(project_, job);
  }
  void resume_with_home() {
    CrawlRow home;
    home.url = site_.url("/");
    home.status = 200;
    home.outgoingUrls = {site_.url("/a"), site_.url("/b"), "http://other.test/x"};
    (*jobs_.live_rows.lock())->insert_or_assign(project_, std::vector<CrawlRow>{home});
  }
  // Requests for pages: robots.txt comes from the site's own port too.
  std::size_t pages_requested() {
    std::size_t count = 0;
    for (const auto& request : site_.requests()) count += request.path != "/robots.txt";
    return count;
  }
  Result<std::vector<CrawlRow>> run(std::uint64_t limit) {
    return crawl_site(jobs_, site_.url("/"), limit, std::nullopt, project_);
  }
};

TEST_F(LiveCrawl, ResumesPublishesAndCountsProgress) {
  set_state(JobState::kRunning);
  resume_with_home();
  auto rows = run(4);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(urls(*rows, site_.base()), (std::vector<std::string>{"/", "/a", "/b", "/c"}));
  EXPECT_TRUE(site_.requests("/").empty());  // already crawled
  EXPECT_EQ((*rows)[1].depth, 1u);
  EXPECT_EQ((*rows)[1].inlinks, 1u);  // from the resumed row
  EXPECT_EQ((*jobs_.live_rows.lock())->at(project_).size(), 4u);
  EXPECT_EQ((*jobs_.jobs.lock())->at(project_).url_count, 4u);
  const CrawlProgress progress = (*jobs_.progress.lock())->at(project_);
  EXPECT_EQ(progress.discoveredCount, 4u);  // 3 rows and the last batch
  EXPECT_EQ(progress.queuedCount, 1u);

  // At the limit already: no page is requested.
  auto again = run(4);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->size(), 4u);
  EXPECT_EQ(pages_requested(), 3u);
}

TEST_F(LiveCrawl, PauseWaitsAndStopEndsWithTheRowsSoFar) {
  resume_with_home();
  set_state(JobState::kStopped);
  auto stopped = run(10);
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(stopped->size(), 1u);
  EXPECT_EQ(pages_requested(), 0u);

  set_state(JobState::kPaused);
  std::optional<Result<std::vector<CrawlRow>>> result;
  std::thread crawler([&] { result = run(10); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(pages_requested(), 0u);
  set_state(JobState::kRunning);
  crawler.join();
  ASSERT_TRUE(result && result->ok());
  EXPECT_EQ((*result)->size(), 4u);
}

TEST_F(LiveCrawl, WithoutAProjectNothingIsTouched) {
  set_state(JobState::kStopped);
  resume_with_home();
  auto rows = crawl_site(jobs_, site_.url("/"), 10, std::nullopt, std::nullopt).value();
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_EQ((*jobs_.live_rows.lock())->at(project_).size(), 1u);
  EXPECT_FALSE((*jobs_.progress.lock())->contains(project_));
}

}  // namespace
}  // namespace pellark
