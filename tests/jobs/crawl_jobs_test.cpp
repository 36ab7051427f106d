#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "../records/record_fill.hpp"
#include "../store/store_fixture.hpp"
#include "../support/http_fixture.hpp"
#include "../support/temp_db.hpp"
#include "app/events.hpp"
#include "app/project_deletion.hpp"
#include "crawl/crawl_settings.hpp"
#include "jobs/crawl_jobs.hpp"
#include "lib/json.hpp"
#include "store/crawl_store.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;
using testing_support::page_row;
using testing_support::TempDb;

// Builds n page rows whose URLs end in p<from> through p<from+n-1>; for example n=2 and from=598
// gives p598 and p599. They use the same URL scheme as obedient_crawl, so tests can compare rows
// by URL.
std::vector<CrawlRow> numbered_rows(std::size_t n, std::size_t from = 0) {
  std::vector<CrawlRow> rows;
  for (std::size_t i = from; i < from + n; ++i) rows.push_back(page_row("http://127.0.0.1/p" + std::to_string(i)));
  return rows;
}

// Crawls `count` rows the way the crawl loop does (state check, then publish),
// then keeps obeying the job's state until it is stopped when `hold` is set.
Result<std::vector<CrawlRow>> obedient_crawl(CrawlJobs& jobs, const std::string& project_id, std::size_t count,
                                             bool hold) {
  // The observer is bound to the project id, so each gate() call reads the state of that project's
  // job as it is at that moment.
  LiveCrawlObserver observer(jobs, project_id);
  std::vector<CrawlRow> rows;
  while (true) {
    // The gate is checked before every row, so a pause or stop takes effect between rows, just as
    // it does in the crawl loop.
    const CrawlGate gate = observer.gate();
    // A stop returns the rows gathered so far instead of an error, which is why a stopped job can
    // still store its crawl.
    if (gate == CrawlGate::kStop) break;
    // Both a pause and a finished count wait in 5 ms steps and check again. Without hold, a
    // finished count breaks out so the job completes. With count 0 and hold set, the loop only
    // spins until the job is stopped.
    if (gate == CrawlGate::kPause || rows.size() == count) {
      if (!hold && rows.size() == count) break;
      std::this_thread::sleep_for(5ms);
      continue;
    }
    // Progress is reported before the row is published, as discovered equals rows so far and
    // queued equals the rows still to come. With count 3, the second turn reports (1, 2).
    observer.queue_size(rows.size(), count - rows.size());
    // The URL index equals the row's position, so the row at position 24 is p24.
    rows.push_back(page_row("http://127.0.0.1/p" + std::to_string(rows.size())));
    // row_done receives the whole list so far, not only the new row.
    observer.row_done(rows, {});
  }
  return rows;
}

// Publishes `rows` one by one from outside any job task, as the crawl_site
// command with a live project id does.
void publish_each(CrawlJobs& jobs, const std::string& project_id, const std::vector<CrawlRow>& rows,
                  std::uint64_t queued = 0) {
  // Runs outside any job task, so the rows go to whichever job is current for the project when
  // each call is made.
  LiveCrawlObserver observer(jobs, project_id);
  std::vector<CrawlRow> so_far;
  // so_far grows by one row per step, so each row_done call sees the full prefix: first 1 row,
  // then 2, and so on up to rows.size().
  for (const CrawlRow& row : rows) {
    so_far.push_back(row);
    observer.row_done(so_far, {});
    // A queue size is reported only when a nonzero count is given, and that count is the same
    // after every row.
    if (queued) observer.queue_size(so_far.size(), queued);
  }
}

// Each test gets a fresh temporary database and a CrawlJobs bound to it, and it sees app events
// from the moment SetUp subscribes.
class CrawlJobTask : public ::testing::Test {
 protected:
  // Subscribing before any job starts means no crawl-job-finished event can be emitted before the
  // test is listening.
  void SetUp() override { events_ = app_events().subscribe(); }
  // A job left running or paused makes this wait time out after 10 s and fail the test.
  void TearDown() override { EXPECT_TRUE(jobs_.wait_idle(10s)); }

  void crawl_with(std::size_t count, bool hold) {
    jobs_.set_crawler([this, count, hold](const std::string&, std::uint64_t, const std::optional<CrawlOptions>&,
                                          const std::optional<std::string>& project) {
      return obedient_crawl(jobs_, *project, count, hold);
    });
  }

  // Waits up to 10 s for one event and expects it to be a crawl-job-finished event. On a timeout
  // it records the failure and returns a default event, so the test can go on and report further
  // mismatches.
  CrawlJobEvent next_event() {
    auto event = events_->wait(10s);
    EXPECT_TRUE(event.has_value());
    if (!event) return {};
    EXPECT_EQ(event->name, "crawl-job-finished");
    return from_json<CrawlJobEvent>(event->payload_json).value();
  }

  // The first value() unwraps the result and the second unwraps the optional job. A project with
  // no job therefore throws and fails the test instead of yielding a default status.
  CrawlJobStatus job(const std::string& project_id) { return get_crawl_job(jobs_, project_id).value().value(); }

  // All jobs start from the same loopback URL with a default limit of 50. A refused start records
  // its error and returns an empty id, so later id comparisons fail visibly.
  std::string start(const std::string& project_id, std::uint64_t limit = 50,
                    const std::optional<CrawlOptions>& options = std::nullopt) {
    auto id = start_crawl_job(jobs_, project_id, "http://127.0.0.1/", limit, options);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? *id : "";
  }

  // Polls up to 2000 times at 5 ms, about 10 s in all, then asserts the condition once more so a
  // timeout fails the test.
  void wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(done());
  }

  TempDb db_;
  // Events the job tasks emit go through emit_event_json, and next_event reads them from the
  // app_events subscription made in SetUp.
  CrawlJobs jobs_{db_.path(), emit_event_json};  // after db_: its tasks end first
  std::shared_ptr<EventSubscription> events_;
};

// Runs a job that publishes 3 rows and then holds, and walks it through every control action until
// it is stopped and stored.
TEST_F(CrawlJobTask, ControlFollowsTheStateMachineAndAStoppedJobStoresItsRows) {
  EXPECT_EQ(control_crawl_job(jobs_, "p", "pause").error(), "No crawl job exists for this project");
  EXPECT_FALSE(get_crawl_job(jobs_, "p").value().has_value());
  const CrawlProgress none = get_crawl_progress(jobs_, "p").value();
  // The three counts are unsigned, so a sum of 0 means each one is 0.
  EXPECT_EQ(none.discoveredCount + none.queuedCount + none.limit, 0u);

  crawl_with(3, /*hold=*/true);
  // A limit of 0 is kept as given: both the progress limit and url_limit in crawl_jobs read 0
  // later.
  const std::string id = start("p", 0);
  // Control only begins once all 3 rows are published, so the stop stores exactly those rows.
  wait_until([&] { return job("p").urlCount == 3; });

  struct Step {
    const char* action;
    const char* answer;  // the new state, or the refusal
  };
  // The action text is case-sensitive. "Pause" is refused while the job runs, and the refusal
  // repeats the word as it was sent. A repeated pause is refused as well, and resume works only
  // from paused.
  for (const Step& step : std::initializer_list<Step>{{"Pause", "Cannot Pause a running crawl"},
                                                      {"resume", "Cannot resume a running crawl"},
                                                      {"pause", "paused"},
                                                      {"pause", "Cannot pause a paused crawl"},
                                                      {"resume", "running"},
                                                      {"pause", "paused"}}) {
    // A successful action reports the new state and a refusal reports its sentence, so a single
    // column of answers checks both.
    auto changed = control_crawl_job(jobs_, "p", step.action);
    EXPECT_EQ(changed.ok() ? changed->state : changed.error(), step.answer) << step.action;
  }
  // A second start while paused answers the same job and leaves it paused.
  EXPECT_EQ(start("p"), id);
  // The paused state is held both in memory and in the job's crawl_jobs row.
  EXPECT_EQ(job("p").state, "paused");
  EXPECT_EQ(db_.value<std::string>("SELECT state FROM crawl_jobs WHERE project_id=?1", "p"), "paused");

  // The stop ends obedient_crawl at its next gate, after which the task stores the rows and emits
  // the finish event.
  EXPECT_EQ(control_crawl_job(jobs_, "p", "stop").value().state, "stopped");
  const CrawlJobEvent event = next_event();
  EXPECT_EQ(event.jobId, id);
  EXPECT_TRUE(event.success);
  EXPECT_EQ(event.urlCount, 3u);
  // A stopped job still counts as a success and stores a crawl.
  ASSERT_TRUE(event.crawlId.has_value());

  const CrawlJobStatus done = job("p");
  EXPECT_EQ(done.state, "stopped");
  EXPECT_EQ(done.crawlId, event.crawlId);
  // stopped is final: no action brings the job back.
  EXPECT_EQ(control_crawl_job(jobs_, "p", "resume").error(), "Cannot resume a stopped crawl");
  const CrawlProgress progress = get_crawl_progress(jobs_, "p").value();
  EXPECT_EQ(progress.discoveredCount, 3u);
  EXPECT_EQ(progress.queuedCount, 0u);
  EXPECT_EQ(progress.limit, 0u);
  // One concatenated query checks state, crawl id and limit together, for example
  // "stopped:<id>:0".
  EXPECT_EQ(db_.value<std::string>("SELECT state || ':' || crawl_id || ':' || url_limit FROM crawl_jobs "
                                   "WHERE project_id=?1",
                                   "p"),
            "stopped:" + std::to_string(*event.crawlId) + ":0");
  EXPECT_EQ(db_.value<std::int64_t>("SELECT url_count FROM crawls WHERE id=?1", *event.crawlId), 3);
}

// A job that completes is followed by one whose crawler fails at once.
TEST_F(CrawlJobTask, TheJobEndRecordsCompletionOrTheCrawlsError) {
  crawl_with(2, /*hold=*/false);
  const std::string id = start("p");
  CrawlJobEvent event = next_event();
  EXPECT_TRUE(event.success);
  EXPECT_EQ(job("p").state, "completed");
  EXPECT_EQ(job("p").urlCount, 2u);

  jobs_.set_crawler([](const std::string&, std::uint64_t, const std::optional<CrawlOptions>&,
                       const std::optional<std::string>&) -> Result<std::vector<CrawlRow>> {
    return Error{"Invalid include regex: ("};
  });
  const std::string second = start("p");
  // Starting again after a completed job creates a new job with a new id instead of returning the
  // old one.
  EXPECT_NE(second, id);
  event = next_event();
  EXPECT_FALSE(event.success);
  EXPECT_EQ(event.error, "Invalid include regex: (");
  // A failed crawl stores no crawl, so the event carries no crawl id.
  EXPECT_FALSE(event.crawlId.has_value());
  const CrawlJobStatus failed = job("p");
  EXPECT_EQ(failed.state, "failed");
  EXPECT_EQ(failed.urlCount, 0u);
  // The crawler's error text is written unchanged into crawl_jobs next to the failed state.
  EXPECT_EQ(db_.value<std::string>("SELECT state || ':' || error FROM crawl_jobs WHERE project_id=?1", "p"),
            "failed:Invalid include regex: (");
  // The new start emptied the live list and the previous job's stored rows.
  EXPECT_TRUE(get_live_crawl_rows(jobs_, "p").value().empty());
  EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_job_rows WHERE job_id=?1", id), 0);
}

// A disk that fills up after the job wrote some of its rows: the failed job
// counts the rows that were kept, not zero and not the rows it lost.
TEST_F(CrawlJobTask, AJobThatFailsToStoreCountsTheRowsItKept) {
  // Any insert at position 20 or higher is aborted, so only positions 0 to 19 of the job's rows
  // can be written.
  db_.exec(
      "CREATE TRIGGER full_rows BEFORE INSERT ON crawl_job_rows WHEN NEW.position >= 20 "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  // Every insert into crawls is aborted, so storing the finished crawl fails and the job ends
  // failed.
  db_.exec(
      "CREATE TRIGGER full_crawls BEFORE INSERT ON crawls BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  // 25 rows without hold, so the crawl finishes on its own after publishing rows 0 to 24.
  crawl_with(25, /*hold=*/false);
  const std::string id = start("p");
  const CrawlJobEvent event = next_event();
  EXPECT_FALSE(event.success);
  // 20 is the number of rows the trigger let through at positions 0 to 19. The 5 rows that were
  // refused are not counted.
  EXPECT_EQ(event.urlCount, 20u);
  const CrawlJobStatus failed = job("p");
  EXPECT_EQ(failed.state, "failed");
  EXPECT_EQ(failed.urlCount, 20u);
  EXPECT_EQ(get_crawl_progress(jobs_, "p").value().discoveredCount, 20u);
  EXPECT_EQ(db_.value<std::int64_t>("SELECT url_count FROM crawl_jobs WHERE project_id=?1", "p"), 20);
  EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_job_rows WHERE job_id=?1", id), 20);
}

// An exception from the crawler is caught by the job: its message becomes the event's error and
// the job's state becomes failed.
TEST_F(CrawlJobTask, ATaskThatThrowsEndsItsJobFailed) {
  jobs_.set_crawler([](const std::string&, std::uint64_t, const std::optional<CrawlOptions>&,
                       const std::optional<std::string>&) -> Result<std::vector<CrawlRow>> {
    throw std::runtime_error("renderer went away");
  });
  start("p");
  EXPECT_EQ(next_event().error, "renderer went away");
  EXPECT_EQ(job("p").state, "failed");
}

// Starts a job with every option filled, then compares the stored options JSON with the options
// the crawler actually received.
TEST_F(CrawlJobTask, OptionsAreRecordedWithoutTheSecretSettingsAndCrawledWithAll) {
  std::promise<std::optional<CrawlOptions>> crawled_with;
  jobs_.set_crawler([&](const std::string&, std::uint64_t, const std::optional<CrawlOptions>& options,
                        const std::optional<std::string>&) -> Result<std::vector<CrawlRow>> {
    // Records the options the task passed, then finishes with no rows so the job ends at once.
    crawled_with.set_value(options);
    return std::vector<CrawlRow>{};
  });
  CrawlOptions all = test::full_record<CrawlOptions>();
  all.languageToolMaxChars = 20000;  // the filled value is out of range, refused at the start
  // The fixed languageToolMaxChars value lets the start pass its range checks.
  start("p", 7, all);
  next_event();

  const JsonValue stored =
      parse_json(db_.value<std::string>("SELECT options_json FROM crawl_jobs WHERE project_id=?1", "p")).value();
  // These six keys must be null in options_json, and every other key must be non-null.
  const std::set<std::string> secret = {"customHeaders", "proxyUrl", "pacScript", "cookies", "loginUrl", "loginFields"};
  // full_record fills every option, so all 35 stored keys are present and each is null exactly
  // when it is one of the six secret keys.
  ASSERT_EQ(stored.members().size(), 35u);
  for (const auto& [key, value] : stored.members()) EXPECT_EQ(value.is_null(), secret.count(key) == 1) << key;

  const std::optional<CrawlOptions> options = crawled_with.get_future().get();
  // The crawler received every option, the secret ones included; comparing the JSON text checks
  // all fields at once.
  EXPECT_EQ(crawl_options_to_json(options), crawl_options_to_json(all));
}

TEST_F(CrawlJobTask, LiveRowsArePersistedAtEveryTenthRowAndFlushedAtClose) {
  // With count 0 and hold, the task's crawler publishes nothing and waits to be stopped, so every
  // row here comes from publish_each.
  crawl_with(0, /*hold=*/true);
  const std::string id = start("p");
  const std::vector<CrawlRow> rows = numbered_rows(25);
  // Publishes 25 rows one at a time from outside the task.
  publish_each(jobs_, "p", rows);
  // Rows are written at every tenth row, that is after rows 10 and 20. So 20 rows are stored at
  // positions 0 to 19, while the last 5 exist only in memory.
  EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_job_rows WHERE job_id=?1", id), 20);
  EXPECT_EQ(db_.value<std::int64_t>("SELECT MAX(position) FROM crawl_job_rows WHERE job_id=?1", id), 19);
  // The stored url_count follows the last write (20), while the in-memory status counts all 25
  // rows.
  EXPECT_EQ(db_.value<std::int64_t>("SELECT url_count FROM crawl_jobs WHERE project_id=?1", "p"), 20);
  EXPECT_EQ(job("p").urlCount, 25u);
  EXPECT_EQ(get_live_crawl_rows(jobs_, "p").value().size(), 25u);

  // The flush writes the 5 rows still held in memory, at positions 20 to 24.
  flush_live_crawl_rows(jobs_);
  EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_job_rows WHERE job_id=?1", id), 25);
  EXPECT_EQ(db_.value<std::string>("SELECT row_json FROM crawl_job_rows WHERE job_id=?1 AND position=24", id),
            crawl_row_to_json(rows[24]));
  // Stopping the held job lets TearDown's wait succeed, and next_event consumes its finish event.
  ASSERT_TRUE(control_crawl_job(jobs_, "p", "stop").ok());
  next_event();
}

// A CrawlJobs built without a database path runs jobs and publishes rows but cannot store
// anything.
TEST(CrawlJobsWithoutDatabase, PersistingIsRefusedAndPublishingGoesOn) {
  CrawlJobs jobs;
  auto events = app_events().subscribe();
  jobs.set_crawler(
      [&jobs](const std::string&, std::uint64_t, const std::optional<CrawlOptions>&,
              const std::optional<std::string>& project) { return obedient_crawl(jobs, *project, 10, false); });
  ASSERT_TRUE(start_crawl_job(jobs, "p", "http://127.0.0.1/", 50, std::nullopt).ok());
  ASSERT_TRUE(jobs.wait_idle(10s));
  // An explicit write of live rows is refused with the database's absence as the reason.
  EXPECT_EQ(persist_live_rows(jobs, "p", numbered_rows(1)).error(), "Local database is unavailable");
  // The 10 published rows stay readable from memory even though nothing could be stored.
  EXPECT_EQ(get_live_crawl_rows(jobs, "p").value().size(), 10u);
  // Nowhere to store the crawl: the job ends failed with that text.
  const CrawlJobStatus status = get_crawl_job(jobs, "p").value().value();
  EXPECT_EQ(status.state, "failed");
  EXPECT_EQ(status.error, "Local database is unavailable");
}

TEST(LiveCrawlPage, PagesAreClampedAndCountTheWholeList) {
  CrawlJobs jobs_;
  // Places 600 rows straight into the live-row map under its lock, with no job and no task behind
  // them.
  jobs_.live_rows.lock().value()->insert_or_assign("p", numbered_rows(600));
  struct Case {
    std::uint64_t offset, limit;
    std::size_t rows;
    const char* first;
  };
  // The cases show the clamping. A limit of 0 gives 1 row, and a limit of 1000 gives 500. Offset
  // 590 with limit 20 gives the 10 rows left. An offset at 600 or beyond gives none, and total is
  // still 600.
  for (const Case& c : std::initializer_list<Case>{
           {0, 0, 1, "p0"}, {0, 1000, 500, "p0"}, {590, 20, 10, "p590"}, {600, 5, 0, ""}, {10000, 5, 0, ""}}) {
    const CrawlPage page = get_live_crawl_page(jobs_, "p", c.offset, c.limit).value();
    EXPECT_EQ(page.total, 600u);
    ASSERT_EQ(page.rows.size(), c.rows) << c.offset << "/" << c.limit;
    if (c.rows) {
      EXPECT_EQ(page.rows[0].url, std::string("http://127.0.0.1/") + c.first);
    }
  }
  // A project with no live rows gives an empty page with a total of 0, not an error.
  const CrawlPage unknown = get_live_crawl_page(jobs_, "other", 0, 10).value();
  EXPECT_EQ(unknown.total, 0u);
  EXPECT_TRUE(unknown.rows.empty());
  // Rows since 598 are positions 598 and 599; from 600, or for an unknown project, nothing is
  // returned.
  EXPECT_EQ(get_live_crawl_rows_since(jobs_, "p", 598).value().size(), 2u);
  EXPECT_TRUE(get_live_crawl_rows_since(jobs_, "p", 600).value().empty());
  EXPECT_TRUE(get_live_crawl_rows_since(jobs_, "other", 0).value().empty());
}

TEST_F(CrawlJobTask, AStoppedTaskLeavesTheProjectsNextJobAlone) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Counts crawler calls, so the test knows both job tasks have reached their crawler before the
  // first one is released.
  std::atomic<int> calls = 0;
  // The jobs are told apart by their limits: under load the second job's
  // task may call the crawler before the first one's does.
  jobs_.set_crawler([&, released](const std::string&, std::uint64_t limit, const std::optional<CrawlOptions>&,
                                  const std::optional<std::string>& project) -> Result<std::vector<CrawlRow>> {
    ++calls;
    // Limit 9 marks the second job: it publishes nothing and holds until it is stopped.
    if (limit == 9) return obedient_crawl(jobs_, *project, 0, true);
    // The first job's crawl is busy with a batch while it is stopped and
    // replaced, then publishes what that batch gave.
    released.wait();
    // These late publishes come after the project already has its second job, so the job must
    // ignore rows from a task it has replaced.
    publish_each(jobs_, *project, numbered_rows(10), 5);
    // Seen from the first job's task the state is stopped, even though the project's current job
    // is running.
    EXPECT_EQ(live_job_state(jobs_, *project), JobState::kStopped);
    return numbered_rows(10);
  });
  // The order matters: start, stop, start again with limit 9, wait until both tasks have called
  // the crawler, and only then release the first task.
  const std::string first = start("p");
  ASSERT_TRUE(control_crawl_job(jobs_, "p", "stop").ok());
  const std::string second = start("p", 9);
  ASSERT_NE(first, second);
  wait_until([&] { return calls == 2; });
  release.set_value();

  const CrawlJobEvent event = next_event();
  EXPECT_EQ(event.jobId, first);
  EXPECT_TRUE(event.success);  // the stopped job's rows are still stored

  const CrawlJobStatus current = job("p");
  EXPECT_EQ(current.jobId, second);
  EXPECT_EQ(current.state, "running");
  EXPECT_EQ(current.urlCount, 0u);
  // Nothing the first task published reached the second job: no live rows, limit 9 and 0
  // discovered.
  EXPECT_TRUE(get_live_crawl_rows(jobs_, "p").value().empty());
  EXPECT_EQ(get_crawl_progress(jobs_, "p").value().limit, 9u);
  EXPECT_EQ(get_crawl_progress(jobs_, "p").value().discoveredCount, 0u);
  // No rows are stored for either job, counted across the whole table.
  EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_job_rows"), 0);
  EXPECT_EQ(db_.value<std::string>("SELECT job_id || ':' || state FROM crawl_jobs WHERE project_id=?1", "p"),
            second + ":running");
  // Stopping the second job lets TearDown's wait succeed, and its finish event comes second.
  ASSERT_TRUE(control_crawl_job(jobs_, "p", "stop").ok());
  EXPECT_EQ(next_event().jobId, second);
}

TEST_F(CrawlJobTask, JobsStartedInOneMillisecondGetDistinctIncreasingIds) {
  crawl_with(0, /*hold=*/false);
  std::vector<long long> ids;
  // Twenty starts in a row. Each id drops its first six characters and reads the rest as a number,
  // and the numbers must strictly increase.
  for (int i = 0; i < 20; ++i) ids.push_back(std::stoll(start("p" + std::to_string(i)).substr(6)));
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]);
  // Drains all 20 finish events so none is left for a later read.
  for (int i = 0; i < 20; ++i) next_event();
}

// An option the crawl would refuse is refused by the start itself, with the
// crawl's sentence, and no job is created.
TEST_F(CrawlJobTask, OutOfRangeOptionsAreRefusedAtTheStart) {
  // The start uses a loopback URL, so private outbound access is allowed and each refusal below
  // can only come from the option.
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  struct Case {
    // A pointer to member lets each case set exactly one optional field. The bounds tested are
    // timeout 0 and 121, concurrency 0 and 33, and maxRedirects 51.
    std::optional<std::uint64_t> CrawlOptions::*field;
    std::uint64_t value;
    std::string_view key;
  } cases[] = {
      {&CrawlOptions::timeout, 0, "timeout"},
      {&CrawlOptions::timeout, 121, "timeout"},
      {&CrawlOptions::concurrency, 0, "concurrency"},
      {&CrawlOptions::concurrency, 33, "concurrency"},
      {&CrawlOptions::maxRedirects, 51, "maxRedirects"},
  };
  for (const Case& c : cases) {
    CrawlOptions options;
    options.*c.field = c.value;
    auto started = start_crawl_job(jobs_, "p", "http://127.0.0.1/", 5, options);
    ASSERT_FALSE(started.ok()) << c.key << " " << c.value;
    // The expected text is built from the same helpers the crawl uses, so a changed range or
    // wording changes both sides together.
    EXPECT_EQ(started.error(), out_of_range_text(crawl_number_option(c.key)));
    // build_crawl_settings refuses the same options with the same sentence, so the check at start
    // matches the crawl's own check.
    auto built = build_crawl_settings("http://127.0.0.1/", 5, options);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error(), started.error()) << "the crawl and the start say the same";
  }
  CrawlOptions grammar;
  grammar.languageToolEnabled = true;
  // A limit of 0 for the grammar tool is refused when the tool is enabled.
  grammar.languageToolMaxChars = 0;
  EXPECT_EQ(start_crawl_job(jobs_, "p", "http://127.0.0.1/", 5, grammar).error(),
            out_of_range_text(crawl_number_option("languageToolMaxChars")));
  // A refused start records no job, starts no task and emits no event.
  EXPECT_FALSE(get_crawl_job(jobs_, "p").value().has_value());
  EXPECT_TRUE(jobs_.wait_idle(1s));
  EXPECT_FALSE(events_->wait(50ms).has_value());  // no task was started
}

TEST_F(CrawlJobTask, AStartThatCannotBeRecordedLeavesThePreviousJobInPlace) {
  crawl_with(2, /*hold=*/false);
  const std::string id = start("p", 5);
  next_event();
  // With the table gone, the next start cannot be written to the database.
  db_.exec("DROP TABLE crawl_jobs");

  auto failed = start_crawl_job(jobs_, "p", "http://127.0.0.1/other", 9, std::nullopt);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("no such table"), std::string::npos) << failed.error();
  // The earlier completed job is still reported unchanged: its id, its limit of 5 and its 2 live
  // rows.
  const CrawlJobStatus kept = job("p");
  EXPECT_EQ(kept.jobId, id);
  EXPECT_EQ(kept.state, "completed");
  EXPECT_EQ(get_crawl_progress(jobs_, "p").value().limit, 5u);
  EXPECT_EQ(get_live_crawl_rows(jobs_, "p").value().size(), 2u);
  EXPECT_TRUE(jobs_.wait_idle(1s));
  EXPECT_FALSE(events_->wait(50ms).has_value());  // no task was started
}

TEST_F(CrawlJobTask, DeletingTheProjectStopsItsJobWithoutStoringACrawl) {
  // The job publishes 3 rows and then holds, so the deletion meets a job that is still running.
  crawl_with(3, /*hold=*/true);
  start("p");
  wait_until([&] { return job("p").urlCount == 3; });
  // The deletion stops the held job, and it must also keep the task from storing the 3 rows as a
  // crawl.
  const Status deleted = delete_project_data(db_.db(), jobs_, "p");
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_TRUE(jobs_.wait_idle(10s));
  EXPECT_FALSE(get_crawl_job(jobs_, "p").value().has_value());
  EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM crawls WHERE project_id=?1", "p"), 0);
  // Both the project's job and its crawls are gone.
  EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_jobs"), 0);
}

TEST_F(CrawlJobTask, ACrawlOfALocalSiteRunsAsAJobToItsStoredCrawl) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  // The local site is the home page linking to 11 pages, 12 URLs in all.
  test::FixtureServer site("127.0.0.201", 80);
  std::string links;
  for (int i = 0; i < 11; ++i) {
    const std::string path = "/page" + std::to_string(i);
    links += "<a href=\"" + path + "\">" + path + "</a>";
    site.page(path, "<html><head><title>Page " + std::to_string(i) + "</title></head><body>text</body></html>");
  }
  site.page("/", "<html><head><title>Home</title></head><body>" + links + "</body></html>");

  // Limit 0 crawls the whole site: all 12 URLs are fetched.
  const std::string id = *start_crawl_job(jobs_, "site", "http://127.0.0.201/", 0, std::nullopt);
  const CrawlJobEvent event = next_event();
  ASSERT_TRUE(event.success) << event.error.value_or("");
  EXPECT_EQ(event.urlCount, 12u);
  EXPECT_EQ(job("site").state, "completed");
  EXPECT_EQ(get_live_crawl_rows(jobs_, "site").value().size(), 12u);
  EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_job_rows WHERE job_id=?1", id), 12);
  EXPECT_EQ(db_.value<std::int64_t>("SELECT url_count FROM crawls WHERE id=?1", *event.crawlId), 12);
  EXPECT_EQ(db_.value<std::int64_t>("SELECT url_count FROM crawl_jobs WHERE project_id=?1", "site"), 12);
  EXPECT_EQ(job("site").error, std::nullopt);

  // A limit that ends the crawl early is said on the job, in its event and
  // in crawl_jobs, and the job still completes.
  ASSERT_TRUE(start_crawl_job(jobs_, "site", "http://127.0.0.201/", 5, std::nullopt).ok());
  const CrawlJobEvent limited = next_event();
  // With limit 5, 5 of the 12 URLs are crawled and the 7 that remain are named as queued. The job
  // still completes, and the note takes the error's place.
  const std::string note = "Crawl stopped at the page limit of 5 URLs; 7 more URLs were queued.";
  ASSERT_TRUE(limited.success);
  EXPECT_EQ(limited.urlCount, 5u);
  EXPECT_EQ(limited.error, note);
  EXPECT_EQ(job("site").state, "completed");
  EXPECT_EQ(job("site").error, note);
  EXPECT_EQ(db_.value<std::string>("SELECT error FROM crawl_jobs WHERE project_id=?1", "site"), note);
  // The stored crawl keeps it too: it is not the whole site.
  EXPECT_EQ(db_.value<std::string>("SELECT coverage_note FROM crawls WHERE id=?1", *limited.crawlId), note);
  // The first crawl was not cut off, so it has no coverage note.
  EXPECT_EQ(db_.value<std::int64_t>("SELECT coverage_note IS NULL FROM crawls WHERE id=?1", *event.crawlId), 1);
}

// A site that is down when its job starts: the job fails with the reason, and
// the crawl stored before stays the project's latest; no one-row crawl of
// connection errors takes its place.
TEST_F(CrawlJobTask, ASiteThatCannotBeReachedFailsItsJobAndStoresNothing) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  std::string start_url;
  std::int64_t good_crawl = 0;
  {
    // The site only lives inside this block, so its port is closed when the second crawl starts.
    test::FixtureServer site("127.0.0.241");
    site.page("/", "<html><head><title>Home</title></head><body><a href='/a'>a</a></body></html>")
        .page("/a", "<title>A</title>");
    start_url = site.url("/");
    ASSERT_TRUE(start_crawl_job(jobs_, "down", start_url, 0, std::nullopt).ok());
    const CrawlJobEvent stored = next_event();
    ASSERT_TRUE(stored.success) << stored.error.value_or("");
    good_crawl = *stored.crawlId;
  }  // the site stops: its port is closed now

  // The same URL again, now refused at connect time.
  const std::string id = *start_crawl_job(jobs_, "down", start_url, 0, std::nullopt);
  const CrawlJobEvent failed = next_event();
  const std::string reason = "Could not reach " + start_url + ": the connection was refused (is the site running?)";
  EXPECT_EQ(failed.jobId, id);
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.urlCount, 0u);
  EXPECT_EQ(failed.crawlId, std::nullopt);
  EXPECT_EQ(failed.error, reason);
  EXPECT_EQ(job("down").state, "failed");
  EXPECT_EQ(job("down").error, reason);
  EXPECT_EQ(db_.value<std::string>("SELECT state FROM crawl_jobs WHERE project_id=?1", "down"), "failed");
  // Only the earlier good crawl remains: no crawl was stored for the failed job.
  EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM crawls WHERE project_id=?1", "down"), 1);
  EXPECT_EQ(db_.value<std::int64_t>("SELECT MAX(id) FROM crawls WHERE project_id=?1", "down"), good_crawl);

  // The crawl command answers the same sentence rather than a row of errors.
  auto direct = crawl_site(jobs_, start_url, 10, std::nullopt, std::nullopt);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error(), reason);
}

class CrawlJobRestore : public CrawlJobTask {
 protected:
  // Writes a job row with crawl id 7 and the error 'earlier error', plus `rows` readable rows. It
  // then adds one unreadable row at position `rows`, so a restore that reads rows must skip it.
  void record_job(const std::string& project, const std::string& state, std::int64_t limit,
                  const std::string& options_json, std::size_t rows) {
    const std::string job_id = "crawl-" + project;
    db_.exec(
        "INSERT INTO crawl_jobs(project_id,job_id,start_url,state,started_at,url_count,crawl_id,error,url_limit,"
        "options_json) VALUES(?1,?2,'http://127.0.0.1/',?3,1700000000,?4,7,'earlier error',?5,?6)",
        project, job_id, state, static_cast<std::int64_t>(rows), limit, options_json);
    for (std::size_t i = 0; i < rows; ++i)
      db_.exec("INSERT INTO crawl_job_rows(job_id,position,row_json) VALUES(?1,?2,?3)", job_id,
               static_cast<std::int64_t>(i), crawl_row_to_json(page_row("http://127.0.0.1/p" + std::to_string(i))));
    db_.exec("INSERT INTO crawl_job_rows(job_id,position,row_json) VALUES(?1,?2,'not a row')", job_id,
             static_cast<std::int64_t>(rows));
  }
};

TEST_F(CrawlJobRestore, RecordedJobsComeBackAndActiveOnesCrawlAgain) {
  // Three recorded jobs: an interrupted one with unreadable options and 30 rows, a paused one with
  // options that include cookies, and a completed one.
  record_job("interrupted", "interrupted", 0, "{not json", 30);
  record_job("paused", "paused", 20, R"({"userAgent":"UA","cookies":"a=b"})", 3);
  record_job("done", "completed", 50, "null", 5);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  struct Call {
    std::uint64_t limit;
    std::string options;
  };
  std::mutex calls_mutex;
  std::map<std::string, Call> calls;
  jobs_.set_crawler([&, released](const std::string&, std::uint64_t limit, const std::optional<CrawlOptions>& options,
                                  const std::optional<std::string>& project) -> Result<std::vector<CrawlRow>> {
    {
      std::lock_guard lock(calls_mutex);
      calls[*project] = Call{limit, crawl_options_to_json(options)};
    }
    released.wait();
    return get_live_crawl_rows(jobs_, *project);
  });
  ASSERT_TRUE(restore_crawl_jobs(jobs_, db_.path()).ok());

  const CrawlJobStatus interrupted = job("interrupted");
  // An interrupted job comes back running and keeps its old error in memory, while its database
  // row has the error cleared.
  EXPECT_EQ(interrupted.state, "running");
  EXPECT_EQ(interrupted.error, "earlier error");
  EXPECT_EQ(db_.value<std::int64_t>("SELECT error IS NULL FROM crawl_jobs WHERE project_id=?1", "interrupted"), 1);
  const std::vector<CrawlRow> live = get_live_crawl_rows(jobs_, "interrupted").value();
  ASSERT_EQ(live.size(), 30u);         // the unreadable row is skipped
  EXPECT_FALSE(live[0].tabs.empty());  // rows stored without tabs are classified
  const CrawlProgress progress = get_crawl_progress(jobs_, "interrupted").value();
  EXPECT_EQ(progress.discoveredCount, 30u);
  // The restored limit is the recorded url_limit, 0 here.
  EXPECT_EQ(progress.limit, 0u);

  // A paused job is restored paused, yet its crawler is still called (see below), with limit 20.
  EXPECT_EQ(job("paused").state, "paused");
  const CrawlJobStatus done = job("done");
  EXPECT_EQ(done.state, "completed");
  EXPECT_EQ(done.crawlId, 7);
  EXPECT_TRUE(get_live_crawl_rows(jobs_, "done").value().empty());
  // A finished job's rows are counted, not read: the unreadable one counts.
  EXPECT_EQ(get_crawl_progress(jobs_, "done").value().discoveredCount, 6u);

  // Only the interrupted and paused jobs restart their crawler; the completed job is not crawled
  // again.
  wait_until([&] {
    std::lock_guard lock(calls_mutex);
    return calls.size() == 2;
  });
  EXPECT_EQ(calls["interrupted"].limit, 0u);
  // Unreadable options_json restores as no options.
  EXPECT_EQ(calls["interrupted"].options, "null");
  EXPECT_EQ(calls["paused"].limit, 20u);
  const CrawlOptions paused_options = crawl_options_from_json(calls["paused"].options).value().value();
  EXPECT_EQ(paused_options.userAgent, "UA");
  // The cookies in the recorded options do not reach the crawler.
  EXPECT_FALSE(paused_options.cookies.has_value());
  EXPECT_FALSE(calls.count("done"));

  // Releasing both tasks lets them finish; their two events are drained so none is left unread.
  release.set_value();
  next_event();
  next_event();
}

TEST_F(CrawlJobRestore, StoredCrawlsWithoutGroupsGetThemAndUnreadableOnesAreSkipped) {
  std::int64_t first = 0, second = 0;
  {
    auto conn = db_.db().lock();
    std::vector<CrawlRow> rows = {testing_support::classified(page_row("http://127.0.0.1/a"))};
    // Clearing the title gives the row an issue, and classifying it again makes the stored crawl
    // produce issue groups.
    rows[0].title = "";  // an issue, so the crawl has a group
    rows[0] = testing_support::classified(rows[0]);
    first = store_crawl(**conn, "p", "http://127.0.0.1/", rows).value();
    // Two identical crawls of one project, so the second crawl's groups can be judged against the
    // first one's.
    second = store_crawl(**conn, "p", "http://127.0.0.1/", rows).value();
  }
  const std::int64_t groups =
      db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_issue_groups WHERE crawl_id=?1", second);
  ASSERT_GT(groups, 0);
  // Removes the second crawl's groups so the restore has to rebuild them.
  db_.exec("DELETE FROM crawl_issue_groups WHERE crawl_id=?1", second);
  // A crawl whose results cannot be parsed must be skipped by the restore without making it fail.
  db_.exec("INSERT INTO crawls(project_id,start_url,url_count,results_json) VALUES('q','x',1,'not json')");

  ASSERT_TRUE(restore_crawl_jobs(jobs_, db_.path()).ok());
  // The rebuilt groups match the count removed. Since the first crawl has the same groups, every
  // rebuilt group is Persistent.
  EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_issue_groups WHERE crawl_id=?1", second), groups);
  // Judged against the crawl before it, whose groups are the same.
  EXPECT_EQ(db_.value<std::int64_t>(
                "SELECT COUNT(*) FROM crawl_issue_groups WHERE crawl_id=?1 AND lifecycle<>'Persistent'", second),
            0);
  (void)first;
}

}  // namespace
}  // namespace pellark
