#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include <future>

#include "../store/store_fixture.hpp"
#include "../support/damaged_file.hpp"
#include "../support/temp_dir.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"
#include "app/events.hpp"
#include "app/settings.hpp"
#include "app/setup.hpp"
#include "lib/json.hpp"
#include "store/crawl_store.hpp"
#include "tools/seo_rule_cache.hpp"

namespace pellark {
namespace {

using testing_support::damage_page_of;
using testing_support::read_file;
using testing_support::TempDir;

// Schema and contents of every table, as one comparable text.
std::string dump(sql::Connection& conn) {
  std::string out;
  std::vector<std::string> tables;
  Status status = conn.for_each_row("SELECT name,sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name",
                                    [&](const sql::Row& row) {
                                      out += *row.get<std::string>(0) + "|" + row.get<std::string>(1).value() + "\n";
                                      return ok_status();
                                    });
  EXPECT_TRUE(status.ok()) << status.error();
  (void)conn.for_each_row("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'",
                          [&](const sql::Row& row) {
                            tables.push_back(*row.get<std::string>(0));
                            return ok_status();
                          });
  for (const auto& table : tables) {
    auto stmt = conn.prepare("SELECT * FROM " + table);
    EXPECT_TRUE(stmt.ok());
    while (*stmt->step()) {
      sql::Row row(*stmt);
      for (int i = 0; i < row.column_count(); ++i) {
        auto text = row.get<std::string>(i);
        auto number = row.get<std::int64_t>(i);
        out += text.ok() ? *text : number.ok() ? std::to_string(*number) : "null";
        out += ",";
      }
      out += "\n";
    }
  }
  return out;
}

class Setup : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_DATA_HOME", root_.path().c_str(), 1); }
  std::filesystem::path data_dir() const { return root_.path() / "nested" / "com.orvantis.pellark"; }
  void use_nested() { setenv("XDG_DATA_HOME", (root_.path() / "nested").c_str(), 1); }
  TempDir root_;
};

TEST_F(Setup, FirstStartCreatesFolderDatabaseAndEveryStartupTable) {
  use_nested();
  auto setup = setup_app(default_setup_hooks());
  ASSERT_TRUE(setup.ok()) << setup.error();
  EXPECT_EQ(setup->app.data_dir, data_dir());
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "pellark.sqlite3"));
  EXPECT_EQ(*local_db_path(), std::optional(data_dir() / "pellark.sqlite3"));

  auto conn = setup->db->lock();
  ASSERT_TRUE(conn.ok());
  std::vector<std::string> tables;
  (void)(*conn)->for_each_row(
      "SELECT name FROM pragma_table_list WHERE schema='main' AND type IN ('table','virtual') AND name NOT LIKE "
      "'sqlite_%' ORDER BY name",
      [&](const sql::Row& row) {
        tables.push_back(*row.get<std::string>(0));
        return ok_status();
      });
  EXPECT_EQ(tables, (std::vector<std::string>{"app_state",
                                              "auth_profiles",
                                              "crawl_config_profiles",
                                              "crawl_facets",
                                              "crawl_issue_groups",
                                              "crawl_job_keychain_leftovers",
                                              "crawl_job_rows",
                                              "crawl_jobs",
                                              "crawl_requirement_cache",
                                              "crawl_row_facets",
                                              "crawl_row_index",
                                              "crawl_row_orders",
                                              "crawl_row_search",
                                              "crawl_row_search_crawls",
                                              "crawl_rows",
                                              "crawl_rows_as_loaded",
                                              "crawl_search_texts",
                                              "crawl_segments",
                                              "crawl_view_facets",
                                              "crawls",
                                              "extraction_schemas",
                                              "help_center_cache",
                                              "local_monitor_rules",
                                              "local_monitor_snapshots",
                                              "local_rank_snapshots",
                                              "local_rank_trackers",
                                              "proxy_health"}));
  EXPECT_EQ(*(*conn)->query_value<std::int64_t>("PRAGMA foreign_keys"), 1);
}

// The path is recorded only while the set-up that opened the database lives,
// and a failed set-up leaves none behind.
TEST_F(Setup, TheDatabasePathIsRecordedWhileTheSetUpLives) {
  use_nested();
  {
    auto setup = setup_app(default_setup_hooks());
    ASSERT_TRUE(setup.ok()) << setup.error();
    EXPECT_EQ(*local_db_path(), std::optional(data_dir() / "pellark.sqlite3"));
  }
  EXPECT_EQ(*local_db_path(), std::nullopt);

  SetupHooks hooks = default_setup_hooks();
  hooks.restore_crawl_jobs = [](CrawlJobs&, const std::filesystem::path&) -> Status { return Error{"restore failed"}; };
  EXPECT_EQ(setup_app(hooks).error(), "restore failed");
  EXPECT_EQ(*local_db_path(), std::nullopt);
}

TEST_F(Setup, LegacyDatabaseIsCopiedOnceAndASecondStartChangesNothing) {
  std::filesystem::create_directories(root_.path() / "com.orvantis.pellark");
  auto legacy_path = root_.path() / "com.orvantis.pellark" / "corvane.sqlite3";
  {
    auto legacy = sql::Connection::open(legacy_path);
    ASSERT_TRUE(legacy
                    ->execute_batch("CREATE TABLE crawls(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                    "project_id TEXT NOT NULL,start_url TEXT NOT NULL,url_count INTEGER NOT NULL,"
                                    "results_json TEXT NOT NULL,created_at TEXT NOT NULL DEFAULT "
                                    "CURRENT_TIMESTAMP);"
                                    "INSERT INTO crawls(project_id,start_url,url_count,results_json) "
                                    "VALUES('p1','https://example.test/',0,'[]');")
                    .ok());
  }
  std::string legacy_bytes = read_file(legacy_path);

  std::string first;
  {
    auto setup = setup_app(default_setup_hooks());
    ASSERT_TRUE(setup.ok()) << setup.error();
    auto conn = setup->db->lock();
    EXPECT_EQ(*(*conn)->query_value<std::string>("SELECT start_url FROM crawls"), "https://example.test/");
    first = dump(**conn);
  }
  EXPECT_EQ(read_file(legacy_path), legacy_bytes);

  // The legacy file changes, but the copy is never made again.
  {
    auto legacy = sql::Connection::open(legacy_path);
    ASSERT_TRUE(legacy->execute("DELETE FROM crawls").ok());
  }
  auto again = setup_app(default_setup_hooks());
  ASSERT_TRUE(again.ok()) << again.error();
  auto conn = again->db->lock();
  EXPECT_EQ(dump(**conn), first);
}

// The data folder (the database, the window's stored session, the logs
// beside them) is the user's alone, on a first start and when an earlier one
// left it open to others.
TEST_F(Setup, TheDataFolderIsOwnerOnly) {
  use_nested();
  std::filesystem::create_directories(data_dir());
  std::filesystem::permissions(data_dir(), std::filesystem::perms(0755));
  {
    auto setup = setup_app(default_setup_hooks());
    ASSERT_TRUE(setup.ok()) << setup.error();
  }
  EXPECT_EQ(std::filesystem::status(data_dir()).permissions(), std::filesystem::perms(0700));
  std::filesystem::remove_all(data_dir());
  auto setup = setup_app(default_setup_hooks());
  ASSERT_TRUE(setup.ok()) << setup.error();
  EXPECT_EQ(std::filesystem::status(data_dir()).permissions(), std::filesystem::perms(0700));
}

// Every file the core keeps in the data folder is the user's alone (0600)
// whatever the file-creation mask: the database with its write-ahead log and
// shared-memory index, and the rule cache with its key; files an earlier
// version left open to others are closed to them at the next start.
TEST_F(Setup, DataFilesAreOwnerOnly) {
  const mode_t mask = ::umask(022);
  const auto folder = root_.path() / "com.orvantis.pellark";
  const auto db = folder / "pellark.sqlite3";
  auto mode = [](const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
  };
  const std::filesystem::path files[] = {db, db.string() + "-wal", db.string() + "-shm"};
  std::optional<sql::Connection> keeper;  // holds the log and index open across the restart
  {
    auto setup = setup_app(default_setup_hooks());
    ASSERT_TRUE(setup.ok()) << setup.error();
    ASSERT_TRUE(save_selected_project(*setup->db, "p1").ok());
    for (const auto& file : files) EXPECT_EQ(mode(file), 0600u) << file;
    ASSERT_TRUE(save_seo_rule_cache(setup->app.data_dir, R"({"rules":[]})").ok());
    EXPECT_EQ(mode(folder / SEO_RULE_CACHE_FILE), 0600u);
    EXPECT_EQ(mode(folder / SEO_RULE_KEY_FILE), 0600u);
    keeper = std::move(open_database(db)).value();
  }
  const std::filesystem::path rule_files[] = {folder / SEO_RULE_CACHE_FILE, folder / SEO_RULE_KEY_FILE};
  for (const auto& file : files) std::filesystem::permissions(file, std::filesystem::perms(0644));
  for (const auto& file : rule_files) std::filesystem::permissions(file, std::filesystem::perms(0644));
  {
    auto setup = setup_app(default_setup_hooks());
    ASSERT_TRUE(setup.ok()) << setup.error();
    for (const auto& file : files) EXPECT_EQ(mode(file), 0600u) << file;
    for (const auto& file : rule_files) EXPECT_EQ(mode(file), 0600u) << file;
    EXPECT_EQ(*load_seo_rule_cache(setup->app.data_dir), R"({"rules":[]})");
  }
  ::umask(mask);
}

TEST_F(Setup, FailuresCarryTheStepsOwnText) {
  // The data folder's name is taken by a regular file.
  std::ofstream(root_.path() / "com.orvantis.pellark") << "x";
  auto blocked = setup_app(default_setup_hooks());
  ASSERT_FALSE(blocked.ok());
  EXPECT_FALSE(blocked.error().empty());
  EXPECT_FALSE(std::filesystem::is_directory(root_.path() / "com.orvantis.pellark"));

  std::filesystem::remove(root_.path() / "com.orvantis.pellark");

  // A failing later step stops the hook before the path is recorded.
  std::filesystem::remove(root_.path() / "com.orvantis.pellark" / "pellark.sqlite3");
  SetupHooks hooks = default_setup_hooks();
  hooks.backfill = [](sql::Connection&) -> Status { return Error{"backfill failed"}; };
  auto failed = setup_app(hooks);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "backfill failed");
  EXPECT_EQ(*local_db_path(), std::nullopt);
}

// One program per data folder: while a set-up holds the folder, another is
// refused before it opens the database, with a sentence naming the folder.
TEST_F(Setup, ASecondStartOnTheSameFolderIsRefusedWhileTheFirstRuns) {
  use_nested();
  std::optional<Result<SetupResult>> first(setup_app(default_setup_hooks()));
  ASSERT_TRUE(first->ok()) << first->error();
  auto second = setup_app(default_setup_hooks());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Another Pellark is already running with the data folder " + data_dir().string() +
                                "; close it before starting a new one");
  first.reset();
  EXPECT_TRUE(setup_app(default_setup_hooks()).ok());
}

// A damaged database is refused at start-up with the file's name, before
// anything is written to it.
TEST_F(Setup, AMalformedDatabaseIsRefusedAndLeftAsItIs) {
  const auto folder = root_.path() / "com.orvantis.pellark";
  const auto db = folder / "pellark.sqlite3";
  std::filesystem::create_directories(folder);
  // A sound database of several pages, its journal gone.
  std::string whole;
  {
    auto conn = sql::Connection::open(db);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE t(v TEXT);"
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400) "
                                    "INSERT INTO t SELECT printf('%0200d', i) FROM n;")
                    .ok());
  }
  whole = read_file(db);
  ASSERT_GT(whole.size(), 16384u);
  auto write = [&](const std::string& bytes) { std::ofstream(db, std::ios::binary | std::ios::trunc) << bytes; };

  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"plain text", "plain text that is certainly not an SQLite database header", "file is not a database"},
      {"a few bytes", "SQLite", "file is not a database"},
      {"random bytes with a header's magic", std::string("SQLite format 3\0", 16) + std::string(4080, '\x5a'),
       "file is not a database"},
      {"a database cut after two pages", whole.substr(0, 8192),
       "the file is cut short (8192 of " + std::to_string(whole.size()) + " bytes)"},
      {"a database cut inside a page", whole.substr(0, whole.size() - 1000),
       "the file is cut short (" + std::to_string(whole.size() - 1000) + " of " + std::to_string(whole.size()) +
           " bytes)"},
      {"a first page of garbage", std::string(whole, 0, 100) + std::string(whole.size() - 100, '\xa5'),
       "database disk image is malformed"},
  };
  for (const Case& c : cases) {
    write(c.bytes);
    auto refused = setup_app(default_setup_hooks());
    ASSERT_FALSE(refused.ok()) << c.what;
    EXPECT_EQ(refused.error(), "The database file " + db.string() + " cannot be opened: " + c.reason +
                                   ". It was left as it is; move it aside to start with an empty database.")
        << c.what;
    EXPECT_EQ(read_file(db), c.bytes) << c.what;
    EXPECT_FALSE(std::filesystem::exists(db.string() + "-wal")) << c.what;
  }

  // The whole file, and an empty one, start.
  write(whole);
  {
    auto setup = setup_app(default_setup_hooks());
    ASSERT_TRUE(setup.ok()) << setup.error();
    auto conn = setup->db->lock();
    EXPECT_EQ(*(*conn)->query_value<std::int64_t>("SELECT count(*) FROM t"), 400);
  }
  write("");
  EXPECT_TRUE(setup_app(default_setup_hooks()).ok());
}

// The damage event, waited for.
std::optional<PushedEvent> damage_event(EventSubscription& events) {
  for (int i = 0; i < 600; ++i) {
    auto next = events.wait(std::chrono::milliseconds(100));
    if (next && next->name == DATABASE_DAMAGED_EVENT) return next;
  }
  return std::nullopt;
}

// Damage inside the file (not in its header) passes the start-up check; the
// check after start finds it, tells the page, and from then on every write
// is refused with the same text while the file stays as it was.
TEST_F(Setup, DamageInsideTheDatabaseIsReportedAndNothingMoreIsWritten) {
  const auto db = root_.path() / "com.orvantis.pellark" / "pellark.sqlite3";
  {
    auto first = setup_app(default_setup_hooks());
    ASSERT_TRUE(first.ok()) << first.error();
    auto conn = first->db->lock();
    ASSERT_TRUE((*conn)
                    ->execute_batch("CREATE TABLE t(v TEXT);"
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400) "
                                    "INSERT INTO t SELECT printf('%0200d', i) FROM n;")
                    .ok());
  }
  ASSERT_FALSE(std::filesystem::exists(db.string() + "-wal"));
  const std::string sound = read_file(db);
  EXPECT_FALSE(find_database_damage(db).value().has_value());
  // Garbage over the last page, one of t's.
  std::string damaged = sound;
  std::fill(damaged.end() - 4096, damaged.end(), '\xa5');
  std::ofstream(db, std::ios::binary | std::ios::trunc) << damaged;

  auto events = app_events().subscribe();
  {
    auto setup = setup_app(default_setup_hooks());
    ASSERT_TRUE(setup.ok()) << setup.error();
    LocalDb& local = *setup->db;
    auto event = damage_event(*events);
    ASSERT_TRUE(event.has_value()) << "no damage reported";
    auto message = get_database_damage(local);
    ASSERT_TRUE(message.ok() && message->has_value());
    EXPECT_TRUE((*message)->starts_with("The database file " + db.string() + " is damaged (")) << **message;
    EXPECT_TRUE(
        (*message)->ends_with("Nothing more is written to it, and it is left as it is: close Pellark and "
                              "move the file aside (or put back a copy you trust) to start with an empty "
                              "database."))
        << **message;
    auto payload = parse_json(event->payload_json);
    EXPECT_EQ(payload->find("message")->string(), **message);

    // Writes fail with the text, on the shared connection and on one opened
    // later (as a crawl job opens its own); reads go on.
    EXPECT_EQ(save_selected_project(local, "p1").error(), **message);
    auto job_conn = open_database(db);
    ASSERT_TRUE(job_conn.ok());
    EXPECT_EQ(job_conn->execute("INSERT INTO app_state(key,value) VALUES('k','v')").error(), **message);
    EXPECT_EQ(sql::Transaction::begin(*job_conn).error(), **message);
    EXPECT_TRUE(load_selected_project(local).ok());
  }
  EXPECT_EQ(read_file(db), damaged);
}

// The answer of a command through the dispatcher.
CommandResult answer_of(Dispatcher& d, const std::string& name, const std::string& args) {
  std::promise<CommandResult> answer;
  auto answered = answer.get_future();
  d.dispatch(name, std::move(parse_json(args)).value(), [&](CommandResult r) { answer.set_value(std::move(r)); });
  EXPECT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
  return answered.get();
}

// A crawl of three rows whose middle row carries a heading long enough to
// be kept on pages of its own (overflow pages) holding nothing but `fill`.
std::vector<CrawlRow> rows_with_long_heading(const std::string& site, char fill) {
  std::vector<CrawlRow> rows;
  for (int i = 0; i < 3; ++i) rows.push_back(testing_support::page_row(site + "p" + std::to_string(i)));
  rows[1].h1 = std::string(20000, fill);
  return rows;
}

// Once damage is found in one page of one crawl (at start-up, by the
// issue-group backfill reading the crawl's rows), every read of the other
// crawls answers, a read that meets the damage answers SQLite's error, and
// every write is refused with the damage text.
TEST_F(Setup, ReadsGoOnWhileWritesAreRefusedAfterDamageIsFound) {
  const auto db = root_.path() / "com.orvantis.pellark" / "pellark.sqlite3";
  std::int64_t damaged_id = 0;
  std::int64_t sound_id = 0;
  {
    auto first = setup_app(default_setup_hooks());
    ASSERT_TRUE(first.ok()) << first.error();
    auto damaged = save_crawl(*first->db, "damaged", "https://d.test/", rows_with_long_heading("https://d.test/", 'Q'));
    auto sound = save_crawl(*first->db, "sound", "https://s.test/", rows_with_long_heading("https://s.test/", 'S'));
    ASSERT_TRUE(damaged.ok() && sound.ok());
    damaged_id = *damaged;
    sound_id = *sound;
  }
  ASSERT_TRUE(damage_page_of(db, 'Q')) << "no page of the long heading found";

  auto events = app_events().subscribe();
  auto setup = setup_app(default_setup_hooks());
  ASSERT_TRUE(setup.ok()) << setup.error();
  auto event = damage_event(*events);
  ASSERT_TRUE(event.has_value()) << "no damage reported";
  // The start-up step that met the damage gave up its work and the notice
  // says so; writes are refused with the damage text.
  const std::string message = sql::writes_refused(**setup->db->lock()).value();
  EXPECT_EQ(get_database_damage(*setup->db).value(),
            message +
                " Because of the damage, this start left undone: building issue groups for stored crawls that "
                "have none.");
  Dispatcher d(command_table(), CommandState{setup->db.get(), &setup->app, setup->jobs.get()}, 1);

  auto page_of = [](std::int64_t id) {
    return R"({"crawlId":)" + std::to_string(id) +
           R"(,"tab":"Internal","issueFilter":"all","query":"p",)"
           R"("sort":"address","direction":"asc","segment":"","offset":0,"limit":10})";
  };
  const std::string sound = std::to_string(sound_id);
  const std::pair<const char*, std::string> reads[] = {
      {"list_crawls", R"({"projectId":"sound"})"},
      {"list_crawl_views", R"({"projectId":"sound"})"},
      {"load_latest_crawl", R"({"projectId":"sound"})"},
      {"load_crawl", R"({"crawlId":)" + sound + "}"},
      {"load_crawl_page", page_of(sound_id)},
      {"load_crawl_fields", R"({"crawlId":)" + sound + R"(,"fields":["url","h1"],"offset":0,"limit":10})"},
      {"load_crawl_issue_groups", R"({"projectId":"sound","crawlId":)" + sound + "}"},
      {"list_recommendations", R"({"projectId":"sound"})"},
      {"load_requirements_summary", R"({"projectId":"sound"})"},
      // The damaged crawl's listings do not read its rows.
      {"list_crawls", R"({"projectId":"damaged"})"},
      {"list_crawl_views", R"({"projectId":"damaged"})"},
  };
  for (const auto& [name, args] : reads) {
    auto answer = answer_of(d, name, args);
    ASSERT_TRUE(answer.ok()) << name << " " << args << ": " << answer.error();
    EXPECT_TRUE(parse_json(*answer).ok()) << name << ": " << *answer;
  }
  auto whole = answer_of(d, "load_crawl", R"({"crawlId":)" + sound + "}");
  EXPECT_EQ(parse_json(*whole)->array_items().size(), 3u);
  EXPECT_NE(whole->find(std::string(20000, 'S')), std::string::npos);

  auto met = answer_of(d, "load_crawl_page", page_of(damaged_id));
  EXPECT_EQ(met.error(), "database disk image is malformed");

  EXPECT_EQ(answer_of(d, "save_crawl", R"({"projectId":"sound","startUrl":"https://s.test/","rows":[]})").error(),
            message);
  EXPECT_EQ(save_selected_project(*setup->db, "sound").error(), message);
  EXPECT_EQ(
      answer_of(d, "set_issue_ignored", R"({"projectId":"sound","issueId":"H1::Missing H1","ignored":true})").error(),
      message);
}

// A job restore that meets damage in a job's stored rows gives up: no task
// starts, the job read before it that would have gone on is shown stopped,
// and the notice names the work left undone; the start goes on.
TEST_F(Setup, AJobRestoreThatMeetsDamageStepsAside) {
  const auto db = root_.path() / "com.orvantis.pellark" / "pellark.sqlite3";
  {
    auto first = setup_app(default_setup_hooks());
    ASSERT_TRUE(first.ok()) << first.error();
    auto conn = first->db->lock();
    CrawlRow damaged = testing_support::page_row("https://b.test/");
    damaged.h1 = std::string(20000, 'J');
    for (const auto& [project, row] :
         {std::pair{"a", testing_support::page_row("https://a.test/")}, std::pair{"b", damaged}}) {
      const std::string job = std::string("job-") + project;
      ASSERT_TRUE((*conn)
                      ->execute("INSERT INTO crawl_jobs(project_id,job_id,start_url,state,started_at) "
                                "VALUES(?1,?2,'https://a.test/','running',1)",
                                std::string(project), job)
                      .ok());
      ASSERT_TRUE((*conn)
                      ->execute("INSERT INTO crawl_job_rows(job_id,position,row_json) VALUES(?1,0,?2)", job,
                                crawl_row_to_json(row))
                      .ok());
    }
  }
  ASSERT_TRUE(damage_page_of(db, 'J')) << "no page of the long heading found";

  auto setup = setup_app(default_setup_hooks());
  ASSERT_TRUE(setup.ok()) << setup.error();
  {
    auto jobs = setup->jobs->jobs.lock();
    ASSERT_TRUE(jobs.ok());
    ASSERT_EQ((*jobs)->size(), 1u);
    EXPECT_EQ((*jobs)->at("a").state, JobState::kStopped);
  }
  const auto notice = get_database_damage(*setup->db).value();
  ASSERT_TRUE(notice.has_value());
  EXPECT_TRUE(
      notice->ends_with(" Because of the damage, this start left undone: bringing back the crawl jobs of "
                        "the last run."))
      << *notice;
}

// Damage that a statement meets while the program runs is reported as the
// check after start-up reports it: writes are refused from then on, the
// page is told, and get_database_damage answers it.
TEST_F(Setup, DamageMetWhileRunningIsReported) {
  const auto db = root_.path() / "com.orvantis.pellark" / "pellark.sqlite3";
  auto events = app_events().subscribe();
  auto setup = setup_app(default_setup_hooks());
  ASSERT_TRUE(setup.ok()) << setup.error();
  LocalDb& local = *setup->db;
  auto saved = save_crawl(local, "p1", "https://d.test/", rows_with_long_heading("https://d.test/", 'Q'));
  ASSERT_TRUE(saved.ok()) << saved.error();
  ASSERT_TRUE(local.lock().value()->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  EXPECT_EQ(get_database_damage(local).value(), std::nullopt);
  ASSERT_TRUE(damage_page_of(db, 'Q'));

  Dispatcher d(command_table(), CommandState{&local, &setup->app, setup->jobs.get()}, 1);
  (void)answer_of(d, "load_crawl_fields",
                  R"({"crawlId":)" + std::to_string(*saved) + R"(,"fields":["h1"],"offset":0,"limit":10})");
  auto event = damage_event(*events);
  ASSERT_TRUE(event.has_value()) << "no damage reported";
  const auto message = get_database_damage(local).value();
  ASSERT_TRUE(message.has_value());
  EXPECT_TRUE(message->starts_with("The database file " + db.string() + " is damaged (")) << *message;
  EXPECT_EQ(parse_json(event->payload_json)->find("message")->string(), *message);
  EXPECT_EQ(save_selected_project(local, "p2").error(), *message);
  EXPECT_TRUE(load_selected_project(local).ok());
}

TEST_F(Setup, SelectedProjectRoundTrips) {
  auto setup = setup_app(default_setup_hooks());
  ASSERT_TRUE(setup.ok()) << setup.error();
  LocalDb& db = *setup->db;
  EXPECT_EQ(*load_selected_project(db), "");
  for (std::string id : {"", "project 42 ", "ünï"}) {
    ASSERT_TRUE(save_selected_project(db, id).ok());
    EXPECT_EQ(*load_selected_project(db), id);
  }
  // A value that cannot be read as text answers "" rather than failing.
  (void)db.lock().value()->execute("UPDATE app_state SET value=x'4142' WHERE key='selected_project'");
  EXPECT_EQ(*load_selected_project(db), "");
}

}  // namespace
}  // namespace pellark
