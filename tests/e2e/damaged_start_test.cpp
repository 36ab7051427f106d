// The real program started on a database file damaged while it was closed:
// a small database holding everything a start-up reads (stored crawls and
// their derived data, crawl jobs and their rows, a keychain leftover, the
// selected project), each of its tables and indexes in turn with its root
// page and then its first leaf page overwritten. Every case but the schema's
// starts, tells that the file is damaged, and answers the crawls whose rows
// are still sound; the schema's stops the start with the sentence naming
// the file.
#include <sqlite3.h>

#include <atomic>
#include <mutex>

#include "../support/damaged_file.hpp"
#include "../support/temp_dir.hpp"
#include "headless_process.hpp"
#include "store/sqlite.hpp"

namespace pellark {
namespace {

using testing_support::Headless;
using testing_support::TempDir;

constexpr const char* APP_FOLDER = "com.orvantis.pellark";
constexpr int ROWS_PER_CRAWL = 40;

std::string row_json(const std::string& url, int i) {
  return R"({"url":")" + url + R"(","status":200,"contentType":"text/html","title":"Page )" + std::to_string(i) +
         R"(","description":")" + std::string(300, 'd') + R"(","h1":"Heading )" + std::to_string(i) +
         R"(","canonical":")" + url + R"(","wordCount":400,"depth":1,"internalLinks":2,"externalLinks":0,)" +
         R"("indexability":"Indexable"})";
}

struct StoredCrawl {
  std::int64_t id = 0;
  std::vector<std::string> urls;
};

Result<sql::Connection> open_file(const std::filesystem::path& db, int flags) {
  return sql::Connection::open(db, flags | SQLITE_OPEN_URI);
}

// The stored texts of a crawl's rows as a plain read finds them in the file,
// or none when the read meets damage.
std::optional<std::vector<std::string>> rows_in_file(const std::filesystem::path& db, std::int64_t crawl_id) {
  auto conn = open_file(db, SQLITE_OPEN_READONLY);
  if (!conn.ok()) return std::nullopt;
  std::vector<std::string> texts;
  Status read = conn->for_each_row(
      "SELECT row_json FROM crawl_rows WHERE crawl_id=?1 ORDER BY position",
      [&](const sql::Row& row) -> Status {
        TRY_ASSIGN(std::string text, row.get<std::string>(0));
        texts.push_back(std::move(text));
        return ok_status();
      },
      crawl_id);
  if (!read.ok()) return std::nullopt;
  return texts;
}

// One overwritten page: which tree, which of its pages.
struct DamageCase {
  std::string btree;
  const char* which;
  std::int64_t page;
};

class DamagedStart : public ::testing::Test {
 protected:
  // The populated data folder, built once through the real program.
  static void SetUpTestSuite() {
    sound_ = new TempDir();
    const auto db = sound_->path() / APP_FOLDER / "pellark.sqlite3";
    {
      Headless app(sound_->path());
      ASSERT_GT(app.port(), 0) << app.stderr_text();
      const std::pair<const char*, const char*> crawls[] = {
          {"alpha", "https://a.test/"}, {"alpha", "https://a.test/"}, {"beta", "https://b.test/"}};
      for (const auto& [project, site] : crawls) {
        StoredCrawl crawl;
        std::string rows = "[";
        for (int i = 0; i < ROWS_PER_CRAWL; ++i) {
          crawl.urls.push_back(std::string(site) + "p" + std::to_string(crawls_.size()) + "-" + std::to_string(i));
          rows += (i ? "," : "") + row_json(crawl.urls.back(), i);
        }
        rows += "]";
        auto answer =
            parse_json(app.invoke("save_crawl", R"({"projectId":")" + std::string(project) + R"(","startUrl":")" +
                                                    site + R"(","rows":)" + rows + "}"));
        ASSERT_TRUE(answer.ok() && answer->find("ok")->boolean()) << to_json_text(*answer);
        crawl.id = static_cast<std::int64_t>(*answer->find("value")->to_double());
        crawls_.push_back(std::move(crawl));
      }
      ASSERT_EQ(app.invoke("save_selected_project", R"({"projectId":"alpha"})"), R"({"ok":true,"value":null})");
      ASSERT_EQ(app.stop(), 0);
    }
    // A finished job with its rows, and a keychain item a deleted project
    // may have left: the job restore reads both.
    auto conn = open_file(db, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn.ok()) << conn.error();
    ASSERT_TRUE(conn->execute("INSERT INTO crawl_jobs(project_id,job_id,start_url,state,started_at,url_count,crawl_id) "
                              "VALUES('alpha','job-1','https://a.test/','completed',1,?1,?2)",
                              ROWS_PER_CRAWL, crawls_[1].id)
                    .ok());
    for (int i = 0; i < ROWS_PER_CRAWL; ++i) {
      ASSERT_TRUE(conn->execute("INSERT INTO crawl_job_rows(job_id,position,row_json) VALUES('job-1',?1,?2)", i,
                                row_json("https://a.test/j" + std::to_string(i), i))
                      .ok());
    }
    ASSERT_TRUE(conn->execute("INSERT INTO crawl_job_keychain_leftovers(project_id) VALUES('gone')").ok());
    ASSERT_TRUE(conn->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)").ok());

    // Every tree's root page, and its first leaf when that is another page.
    std::vector<std::pair<std::string, std::int64_t>> roots;
    ASSERT_TRUE(conn->for_each_row("SELECT name,rootpage FROM sqlite_schema WHERE rootpage>0 ORDER BY name",
                                   [&](const sql::Row& row) -> Status {
                                     roots.emplace_back(*row.get<std::string>(0), *row.get<std::int64_t>(1));
                                     return ok_status();
                                   })
                    .ok());
    roots.emplace_back("sqlite_schema", 1);
    for (const auto& [name, root] : roots) {
      cases_.push_back({name, "root", root});
      auto leaf = conn->query_value<std::int64_t>(
          "SELECT pageno FROM dbstat WHERE name IN (?1,?2) AND pagetype='leaf' ORDER BY path LIMIT 1", name,
          name == "sqlite_schema" ? "sqlite_master" : name);
      if (leaf.ok() && *leaf != root) cases_.push_back({name, "first leaf", *leaf});
    }
  }

  static void TearDownTestSuite() {
    delete sound_;
    sound_ = nullptr;
  }

  static TempDir* sound_;
  static std::vector<StoredCrawl> crawls_;
  static std::vector<DamageCase> cases_;
};

TempDir* DamagedStart::sound_ = nullptr;
std::vector<StoredCrawl> DamagedStart::crawls_;
std::vector<DamageCase> DamagedStart::cases_;

// What one damaged start showed; empty when all was as it should be.
std::string run_case(const std::filesystem::path& sound_dir, const DamageCase& c,
                     const std::vector<StoredCrawl>& crawls) {
  TempDir dir;
  std::filesystem::copy(sound_dir, dir.path(), std::filesystem::copy_options::recursive);
  const auto db = dir.path() / APP_FOLDER / "pellark.sqlite3";
  if (!testing_support::overwrite_page(db, static_cast<std::size_t>(c.page))) return "the page was not overwritten";
  std::vector<std::optional<std::vector<std::string>>> sound;
  for (const StoredCrawl& crawl : crawls) sound.push_back(rows_in_file(db, crawl.id));

  Headless app(dir.path());
  if (c.btree == "sqlite_schema") {
    if (app.port() != 0) return "started on a file whose schema cannot be read";
    const std::string err = app.stderr_text();
    if (err.find("Failed to setup app: The database file " + db.string() + " cannot be opened: ") == std::string::npos)
      return "stopped with: " + err;
    return "";
  }
  if (app.port() == 0) return "did not start: " + app.stderr_text();

  std::string faults;
  // The check after start-up finds what no start-up step met.
  std::string notice;
  for (int i = 0; i < 600 && notice.empty(); ++i) {
    auto answer = parse_json(app.invoke("get_database_damage", "{}"));
    const JsonValue* value = answer.ok() ? answer->find("value") : nullptr;
    if (value && value->is_string()) notice = value->string();
    if (notice.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!notice.starts_with("The database file " + db.string() + " is damaged ("))
    faults += "no damage notice (" + notice + "); ";

  for (std::size_t i = 0; i < crawls.size(); ++i) {
    if (!sound[i] || sound[i]->size() != crawls[i].urls.size()) continue;
    auto answer = parse_json(app.invoke("load_crawl", R"({"crawlId":)" + std::to_string(crawls[i].id) + "}"));
    const bool ok = answer.ok() && answer->find("ok") && answer->find("ok")->boolean();
    const JsonValue* value = ok ? answer->find("value") : nullptr;
    std::vector<std::string> urls;
    if (value && value->is_array())
      for (const JsonValue& row : value->array_items())
        urls.push_back(row.is_object() && row.find("url") ? row.find("url")->string() : "");
    if (urls != crawls[i].urls)
      faults += "crawl " + std::to_string(crawls[i].id) + " with sound rows answered " +
                (answer.ok() ? to_json_text(*answer).substr(0, 200) : "no JSON") + "; ";
  }
  if (app.stop() != 0) faults += "did not end cleanly; ";
  return faults;
}

TEST_F(DamagedStart, EveryPageButTheSchemasStartsAndAnswersTheSoundCrawls) {
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GT(cases_.size(), 40u);
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::vector<std::string> failures;
  auto worker = [&] {
    for (std::size_t i; (i = next++) < cases_.size();) {
      const DamageCase& c = cases_[i];
      std::string fault = run_case(sound_->path(), c, crawls_);
      if (fault.empty()) continue;
      std::lock_guard lock(mutex);
      failures.push_back(c.btree + " (" + c.which + ", page " + std::to_string(c.page) + "): " + fault);
    }
  };
  std::vector<std::jthread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back(worker);
  workers.clear();
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  std::cerr << cases_.size() << " damaged pages started\n";
}

}  // namespace
}  // namespace pellark
