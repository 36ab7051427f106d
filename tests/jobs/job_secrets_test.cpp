// The secret settings of a crawl (cookies, custom headers, form login, proxy
// list, PAC script) reach every crawl that was given them: the crawl
// command, a background job, and a job brought back after a restart with
// its keychain item. A job brought back without the item never crawls
// without them. Runs against a real keyring (a private D-Bus session).
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "../support/http_fixture.hpp"
#include "../support/proxies.hpp"
#include "../support/renderer_secret.hpp"
#include "../support/secret_service.hpp"
#include "../support/temp_db.hpp"
#include "app/project_deletion.hpp"
#include "jobs/crawl_jobs.hpp"
#include "jobs/job_context.hpp"
#include "lib/json.hpp"
#include "tools/keychain.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDb;

// The site, a forward proxy and a renderer stand-in that resolves PAC
// scripts to that proxy; each records what reached it.
struct SecretsWorld {
  test::FixtureServer site{"127.0.73.1"};
  test::ForwardProxy proxy{"127.0.73.2", "pool"};
  test::FixtureServer renderer{"127.0.73.3"};

  SecretsWorld() {
    site.page("/", "<html><head><title>Members</title></head><body>text</body></html>");
    site.on("/login", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/");
      res.set_header("Set-Cookie", "member=1; Path=/");
    });
    test::answer_renderer_challenge(renderer);
    renderer.page("/resolve-pac", R"({"result":"PROXY 127.0.73.2:)" + std::to_string(proxy.port()) + R"("})",
                  "application/json");
  }

  std::vector<test::SeenRequest> home_requests() const { return site.requests("/"); }
  bool reached_nothing() const {
    return site.requests().empty() && proxy.targets().empty() && renderer.requests("/resolve-pac").empty();
  }
};

struct SecretCase {
  const char* name;
  std::function<void(CrawlOptions&, const SecretsWorld&)> set;
  std::function<bool(const SecretsWorld&)> reached;
  const char* secret;  // a text only the setting holds
};

// The site's home page was asked for with this header.
std::function<bool(const SecretsWorld&)> home_asked_with(std::string name, std::string value) {
  return [name, value](const SecretsWorld& w) {
    for (const auto& r : w.home_requests())
      if (r.header(name) == value) return true;
    return false;
  };
}

const std::vector<SecretCase>& secret_cases() {
  static const std::vector<SecretCase> cases = {
      {"cookies", [](CrawlOptions& o, const SecretsWorld&) { o.cookies = "session=c00kie-secret"; },
       home_asked_with("Cookie", "session=c00kie-secret"), "c00kie-secret"},
      {"customHeaders",
       [](CrawlOptions& o, const SecretsWorld&) {
         o.customHeaders = std::map<std::string, std::string>{{"X-Api-Key", "h3ader-secret"}};
       },
       home_asked_with("X-Api-Key", "h3ader-secret"), "h3ader-secret"},
      // The login URL and its fields act together: the form is posted there.
      {"loginUrl and loginFields",
       [](CrawlOptions& o, const SecretsWorld& w) {
         o.loginUrl = w.site.url("/login");
         o.loginFields = std::map<std::string, std::string>{{"user", "ann"}, {"password", "pa55-secret"}};
       },
       [](const SecretsWorld& w) {
         const auto posts = w.site.requests("/login");
         return posts.size() == 1 && posts[0].method == "POST" && posts[0].body == "password=pa55-secret&user=ann";
       },
       "pa55-secret"},
      {"proxyUrl",
       [](CrawlOptions& o, const SecretsWorld& w) {
         o.proxyUrl = "http://ann:pr0xy-secret@127.0.73.2:" + std::to_string(w.proxy.port());
       },
       [](const SecretsWorld& w) { return !w.proxy.targets().empty() && !w.home_requests().empty(); }, "pr0xy-secret"},
      {"pacScript",
       [](CrawlOptions& o, const SecretsWorld& w) {
         o.pacScript = "function FindProxyForURL() { return 'PROXY pac-secret'; }";
         o.rendererUrl = w.renderer.url("/render");
       },
       [](const SecretsWorld& w) {
         const auto asked = w.renderer.requests("/resolve-pac");
         return asked.size() == 1 && asked[0].body.find("pac-secret") != std::string::npos &&
                !w.proxy.targets().empty();
       },
       "pac-secret"},
  };
  return cases;
}

enum class Route { kCommand, kJob, kRestoredWithKeychain, kRestoredWithoutItem };
constexpr std::array<const char*, 4> ROUTE_NAMES = {"crawl_site", "job", "restored job with its keychain item",
                                                    "restored job without its keychain item"};

// A project id of this process alone: tests that run at the same time share
// the keyring, and a project's items are found by the project.
std::string project_of(const std::string& name) { return name + "-" + std::to_string(::getpid()); }

CrawlJobStatus job_status(CrawlJobs& jobs, const std::string& project) {
  return get_crawl_job(jobs, project).value().value();
}

// A first run of the program: the job starts, keeps its secret settings and
// is interrupted (as by a close) before it fetches anything.
std::string start_and_interrupt(const TempDb& db, const std::string& project, const std::string& start_url,
                                const CrawlOptions& options) {
  CrawlJobs first(db.path());
  std::atomic<bool> crawling = false;
  first.set_crawler([&](const std::string&, std::uint64_t, const std::optional<CrawlOptions>&,
                        const std::optional<std::string>&) -> Result<std::vector<CrawlRow>> {
    crawling = true;
    while (!job_context::current_stop().stop_requested()) std::this_thread::sleep_for(5ms);
    return std::vector<CrawlRow>{};
  });
  auto id = start_crawl_job(first, project, start_url, 1, options);
  EXPECT_TRUE(id.ok()) << id.error();
  for (int i = 0; i < 2000 && !crawling; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(crawling);
  EXPECT_TRUE(first.shutdown(10s));
  return id.ok() ? *id : "";
}

TEST(JobSecretSettings, EverySettingReachesEveryCrawlGivenItAndNoneCrawlsWithoutIt) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  const std::string p = project_of("every-setting");
  for (const SecretCase& c : secret_cases()) {
    for (Route route : {Route::kCommand, Route::kJob, Route::kRestoredWithKeychain, Route::kRestoredWithoutItem}) {
      SCOPED_TRACE(std::string(c.name) + " × " + ROUTE_NAMES[static_cast<std::size_t>(route)]);
      SecretsWorld world;
      CrawlOptions options;
      options.userAgent = "SecretsTest";
      c.set(options, world);
      const std::string start_url = world.site.url("/");
      TempDb db;

      if (route == Route::kCommand) {
        CrawlJobs jobs(db.path());
        auto rows = crawl_site(jobs, start_url, 1, options, std::nullopt);
        ASSERT_TRUE(rows.ok()) << rows.error();
        EXPECT_TRUE(c.reached(world));
        continue;
      }

      std::string job_id;
      CrawlJobs jobs(db.path());
      if (route == Route::kJob) {
        auto id = start_crawl_job(jobs, p, start_url, 1, options);
        ASSERT_TRUE(id.ok()) << id.error();
        job_id = *id;
      } else {
        job_id = start_and_interrupt(db, p, start_url, options);
        // Between the runs: recorded running, the secrets only in the keychain.
        EXPECT_EQ(db.value<std::string>("SELECT state FROM crawl_jobs"), "running");
        EXPECT_EQ(db.value<std::int64_t>("SELECT secret_settings FROM crawl_jobs"), 1);
        auto kept = recall_job_secrets(p, job_id);
        ASSERT_TRUE(kept.ok()) << "no usable Secret Service: " << kept.error();
        EXPECT_NE(crawl_options_to_json(*kept).find(c.secret), std::string::npos);
        if (route == Route::kRestoredWithoutItem) {
          ASSERT_TRUE(forget_job_secrets(p, job_id).ok());
        }
        const Status restored = restore_crawl_jobs(jobs, db.path());
        ASSERT_TRUE(restored.ok()) << restored.error();
      }
      ASSERT_TRUE(jobs.wait_idle(30s));

      const CrawlJobStatus status = job_status(jobs, p);
      EXPECT_EQ(status.jobId, job_id);
      if (route == Route::kRestoredWithoutItem) {
        EXPECT_EQ(status.state, "failed");
        EXPECT_EQ(status.error, std::string(JOB_SECRETS_LOST_TEXT));
        EXPECT_EQ(db.value<std::string>("SELECT error FROM crawl_jobs"), std::string(JOB_SECRETS_LOST_TEXT));
        EXPECT_TRUE(world.reached_nothing());
      } else {
        EXPECT_EQ(status.state, "completed") << status.error.value_or("");
        EXPECT_TRUE(c.reached(world));
      }
      // The record is the resumable copy; no byte of the database holds the
      // secret; the job's keychain item went with its end.
      EXPECT_EQ(db.value<std::string>("SELECT options_json FROM crawl_jobs"),
                crawl_options_to_json(resumable_crawl_options(options)));
      EXPECT_EQ(db.file_bytes().find(c.secret), std::string::npos);
      EXPECT_FALSE(recall_job_secrets(p, job_id).ok());
      EXPECT_EQ(db.value<std::int64_t>("SELECT secret_settings FROM crawl_jobs"), 0);
    }
  }
}

// The item goes with the project's data, and one that a program left behind
// at a job's end (stopped between recording the end and removing the item)
// is removed at the next start.
TEST(JobSecretSettings, TheKeychainItemGoesWithTheProjectOrAtTheNextStart) {
  const std::string p = project_of("goes");
  CrawlOptions options;
  options.cookies = "session=gone";
  TempDb db;
  const std::string deleted_job = start_and_interrupt(db, p, "http://127.0.73.1/", options);
  {
    // Its end recorded, the item still there (the keychain did not answer then).
    CrawlJobs jobs(db.path());
    CrawlJob ended{deleted_job,  p,   "http://127.0.73.1/", JobState::kFailed, 0, 0, std::nullopt, std::nullopt,
                   std::nullopt, true};
    (*jobs.jobs.lock().value())[p] = ended;
    ASSERT_TRUE(recall_job_secrets(p, deleted_job).ok());
    const Status deleted = delete_project_data(db.db(), jobs, p);
    ASSERT_TRUE(deleted.ok()) << deleted.error();
  }
  EXPECT_FALSE(recall_job_secrets(p, deleted_job).ok());

  const std::string ended_job = start_and_interrupt(db, p, "http://127.0.73.1/", options);
  db.exec("UPDATE crawl_jobs SET state='completed'");
  ASSERT_TRUE(recall_job_secrets(p, ended_job).ok());
  CrawlJobs jobs(db.path());
  ASSERT_TRUE(restore_crawl_jobs(jobs, db.path()).ok());
  ASSERT_TRUE(jobs.wait_idle(10s));
  EXPECT_FALSE(recall_job_secrets(p, ended_job).ok());
  EXPECT_EQ(db.value<std::int64_t>("SELECT secret_settings FROM crawl_jobs"), 0);
  EXPECT_EQ(job_status(jobs, p).state, "completed");
}

// A collection of the test's own in the session's keyring, which the test
// locks and unlocks: the job's item is moved there while the job crawls, as
// if the keyring that holds it were locked before the job's end.
class LockedKeyring {
 public:
  explicit LockedKeyring(const std::string& project)
      : password_("pw-" + project), collection_(keyring_.create_collection("Pellark test " + project, password_)) {}
  ~LockedKeyring() {
    if (collection_.empty()) return;
    keyring_.unlock(collection_, password_);
    keyring_.remove(collection_);
  }
  bool ready() const { return !collection_.empty(); }

  // Moves the job's item from the default collection into this one and
  // locks it.
  void take_and_lock(const std::string& project, const std::string& job_id) {
    auto kept = recall_job_secrets(project, job_id);
    ASSERT_TRUE(kept.ok()) << kept.error();
    ASSERT_TRUE(forget_job_secrets(project, job_id).ok());
    ASSERT_TRUE(keyring_.store(collection_, item(project, job_id), crawl_options_to_json(*kept)));
    ASSERT_TRUE(keyring_.lock(collection_));
  }
  void unlock() { ASSERT_TRUE(keyring_.unlock(collection_, password_)); }
  // The job's item is still in the keyring (locked or not).
  bool holds(const std::string& project, const std::string& job_id) {
    return keyring_.count(item(project, job_id)) > 0;
  }

 private:
  static std::map<std::string, std::string> item(const std::string& project, const std::string& job_id) {
    return {{"service", std::string(CRAWL_JOB_SECRETS_SERVICE)}, {"account", project + "/" + job_id}};
  }

  test::KeyringClient keyring_;
  std::string password_;
  std::string collection_;
};

// Runs one job of the project to its end; `during` runs inside its crawl,
// after its settings were kept. Answers the job id.
std::string run_job(const TempDb& db, const std::string& project, const std::optional<CrawlOptions>& options,
                    const std::function<void(const std::string& job_id)>& during = {}) {
  CrawlJobs jobs(db.path());
  jobs.set_crawler([&](const std::string&, std::uint64_t, const std::optional<CrawlOptions>&,
                       const std::optional<std::string>&) -> Result<std::vector<CrawlRow>> {
    if (during) during(job_context::current_job().value_or(""));
    return std::vector<CrawlRow>{};
  });
  auto id = start_crawl_job(jobs, project, "http://127.0.73.1/", 1, options);
  EXPECT_TRUE(id.ok()) << id.error();
  EXPECT_TRUE(jobs.wait_idle(30s));
  EXPECT_FALSE(job_active(job_state_from_text(job_status(jobs, project).state).value()));
  return id.ok() ? *id : "";
}

// A start of the program: the restore and the keychain work it hands to a
// task.
void restart(const TempDb& db) {
  CrawlJobs jobs(db.path());
  ASSERT_TRUE(restore_crawl_jobs(jobs, db.path()).ok());
  ASSERT_TRUE(jobs.wait_idle(30s));
}

std::int64_t marks(TempDb& db, const std::string& project) {
  return db.value<std::int64_t>("SELECT secret_settings FROM crawl_jobs WHERE project_id=?1", project);
}
std::int64_t left_noted(TempDb& db, const std::string& project) {
  return db.value<std::int64_t>("SELECT COUNT(*) FROM crawl_job_keychain_leftovers WHERE project_id=?1", project);
}

// A keyring locked at the job's end keeps the item: the job's mark stays,
// every start tries again, and the first one with the keyring open removes
// it and clears the mark.
TEST(JobSecretSettings, AnItemALockedKeyringKeepsStaysMarkedUntilAStartRemovesIt) {
  const std::string p = project_of("locked-end");
  LockedKeyring locked(p);
  ASSERT_TRUE(locked.ready());
  TempDb db;
  CrawlOptions options;
  options.cookies = "session=locked";
  const std::string job_id = run_job(db, p, options, [&](const std::string& id) { locked.take_and_lock(p, id); });

  EXPECT_TRUE(locked.holds(p, job_id));
  EXPECT_EQ(marks(db, p), 1);
  restart(db);  // still locked
  EXPECT_TRUE(locked.holds(p, job_id));
  EXPECT_EQ(marks(db, p), 1);

  locked.unlock();
  restart(db);
  EXPECT_FALSE(locked.holds(p, job_id));
  EXPECT_EQ(marks(db, p), 0);
  EXPECT_EQ(left_noted(db, p), 0);
}

// An earlier job's item that its end could not remove outlives the job
// that replaced it (which had no secret settings) and a restart, but not
// the project: deleting it removes the item, or, with the keyring still
// locked, leaves the project noted for the next start, which removes it.
TEST(JobSecretSettings, DeletingAProjectRemovesTheItemAnEarlierJobLeft) {
  for (const bool locked_at_deletion : {false, true}) {
    SCOPED_TRACE(locked_at_deletion ? "locked at the deletion" : "open at the deletion");
    const std::string p = project_of(locked_at_deletion ? "left-locked" : "left-open");
    LockedKeyring locked(p);
    ASSERT_TRUE(locked.ready());
    TempDb db;
    CrawlOptions options;
    options.cookies = "session=earlier";
    const std::string earlier = run_job(db, p, options, [&](const std::string& id) { locked.take_and_lock(p, id); });
    const std::string later = run_job(db, p, std::nullopt);
    EXPECT_EQ(db.value<std::string>("SELECT job_id FROM crawl_jobs WHERE project_id=?1", p), later);
    EXPECT_EQ(marks(db, p), 0);
    EXPECT_EQ(left_noted(db, p), 1);
    restart(db);
    EXPECT_TRUE(locked.holds(p, earlier));

    if (!locked_at_deletion) locked.unlock();
    CrawlJobs jobs(db.path());
    const Status deleted = delete_project_data(db.db(), jobs, p);
    ASSERT_TRUE(deleted.ok()) << deleted.error();
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM crawl_jobs WHERE project_id=?1", p), 0);
    EXPECT_EQ(locked.holds(p, earlier), locked_at_deletion);
    EXPECT_EQ(left_noted(db, p), locked_at_deletion ? 1 : 0);
    if (!locked_at_deletion) continue;

    locked.unlock();
    restart(db);
    EXPECT_FALSE(locked.holds(p, earlier));
    EXPECT_EQ(left_noted(db, p), 0);
  }
}

TEST(JobSecretSettings, IdleSettingsAreNoSecretsAndTheSixGoBackWhereTheyWere) {
  // What the page sends for an empty form: nothing to keep anywhere.
  CrawlOptions idle;
  idle.cookies = " ";
  idle.proxyUrl = "\n";
  idle.pacScript = "";
  idle.loginUrl = "";
  idle.customHeaders = std::map<std::string, std::string>{};
  idle.loginFields = std::map<std::string, std::string>{{"user", "ann"}};  // no login URL: never posted
  EXPECT_FALSE(secret_crawl_settings(idle).has_value());
  EXPECT_FALSE(secret_crawl_settings(std::nullopt).has_value());

  CrawlOptions given = idle;
  given.userAgent = "UA";
  given.loginUrl = "https://shop.example/login";
  const std::optional<CrawlOptions> secrets = secret_crawl_settings(given);
  ASSERT_TRUE(secrets.has_value());
  EXPECT_FALSE(secrets->userAgent.has_value());
  EXPECT_EQ(crawl_options_to_json(with_secret_settings(resumable_crawl_options(given), *secrets)),
            crawl_options_to_json(given));
}

}  // namespace
}  // namespace pellark
