/*
 * Tests delete_project_data, which removes one project's rows from the project tables and from the
 * tables hanging off its crawls, jobs, monitors and trackers. It also removes the project's
 * settings keys, login-profile keychain items and in-memory job registry entries. Each test fills
 * projects through fill_project, then compares counts before and after with rows_left and
 * dependent_rows. Those two helpers find their tables from the live schema rather than a fixed
 * list. The fixture creates lazily made tables first so the fills can insert into them, and
 * TearDown removes stored keychain items, since the keychain outlives the temporary database.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/temp_db.hpp"
#include "app/project_deletion.hpp"
#include "jobs/crawl_jobs.hpp"
#include "store/project_rows.hpp"
#include "store/row_links.hpp"
#include "store/schema.hpp"
#include "tools/auth_profiles.hpp"
#include "tools/keychain.hpp"

namespace pellark {
namespace {

using testing_support::TempDb;

// Both projects get a row in every table the deletion covers (the lazily
// created ones only when asked), plus login profiles with keychain items.
void fill_project(TempDb& t, const std::string& p) {
  t.exec("INSERT INTO crawls(project_id,start_url,url_count,results_json) VALUES(?1,'https://e.test/',1,'[]')", p);
  // MAX(id) is the crawl just inserted, since each fill adds one crawl; every crawl-dependent row
  // below hangs off it.
  const std::int64_t crawl = t.value<std::int64_t>("SELECT MAX(id) FROM crawls");
  t.exec("INSERT INTO crawl_rows(crawl_id,position,row_json) VALUES(?1,0,'{}')", crawl);
  t.exec("INSERT INTO crawl_facets(crawl_id,facets_json) VALUES(?1,'{}')", crawl);
  t.exec("INSERT INTO crawl_view_facets(crawl_id,facets_json) VALUES(?1,'{}')", crawl);
  t.exec(
      "INSERT INTO crawl_row_index(crawl_id,position,address,status,indexability,words,depth,inlinks,"
      "search_text) VALUES(?1,0,'https://e.test/',200,'Indexable',1,0,0,'')",
      crawl);
  t.exec("INSERT INTO crawl_row_facets(crawl_id,tab,label,position) VALUES(?1,'All','',0)", crawl);
  t.exec("INSERT INTO crawl_link_sources(crawl_id,target,source_count,sources) VALUES(?1,'https://e.test',1,x'00')",
         crawl);
  t.exec("INSERT INTO crawl_link_source_crawls(crawl_id) VALUES(?1)", crawl);
  t.exec("INSERT INTO crawl_requirement_cache(crawl_id,results_json) VALUES(?1,'[]')", crawl);
  t.exec(
      "INSERT INTO crawl_issue_groups(crawl_id,issue_class,issue_type,title,detail,impact,confidence,effort,"
      "url_count,urls_json,priority,lifecycle,fixability) VALUES(?1,'c','t','','','Low','','',0,'[]',0,'New','')",
      crawl);
  // The job id is derived from the project ("job-" plus p), which rows_left relies on to find
  // crawl_job_rows, a table with no project_id.
  t.exec(
      "INSERT INTO crawl_jobs(project_id,job_id,start_url,state,started_at) "
      "VALUES(?1,?2,'https://e.test/','completed',1)",
      p, "job-" + p);
  t.exec("INSERT INTO crawl_job_rows(job_id,position,row_json) VALUES(?1,0,'{}')", "job-" + p);
  t.exec("INSERT INTO extraction_schemas(project_id,name,mode,expression) VALUES(?1,'s','css','h1')", p);
  t.exec("INSERT INTO crawl_segments(project_id,name,field,operator,value) VALUES(?1,'s','url','contains','x')", p);
  t.exec("INSERT INTO crawl_config_profiles(project_id,name,config_json) VALUES(?1,'c','{}')", p);
  t.exec("INSERT INTO proxy_health(project_id,proxy) VALUES(?1,'http://proxy.test:8080')", p);
  t.exec("INSERT INTO local_monitor_rules(project_id,name,url) VALUES(?1,'m','https://e.test/')", p);
  // The snapshot links to the monitor rule inserted just above through MAX(id); the rank snapshot
  // below does the same with its tracker.
  t.exec("INSERT INTO local_monitor_snapshots(monitor_id) VALUES((SELECT MAX(id) FROM local_monitor_rules))");
  t.exec("INSERT INTO local_rank_trackers(project_id,keyword,domain) VALUES(?1,'k','e.test')", p);
  t.exec("INSERT INTO local_rank_snapshots(tracker_id) VALUES((SELECT MAX(id) FROM local_rank_trackers))");
  // These keys end with the project id after a colon, e.g. export_directory:del-a-42, matching
  // rows_left's first LIKE pattern.
  for (const char* key : {"export_directory:", "export_to_directory:"})
    t.exec("INSERT INTO app_state(key,value) VALUES(?1,'x')", key + p);
  // Here the id sits between colons, as in google_property:del-a-42:gsc, matching rows_left's
  // second LIKE pattern.
  for (const char* suffix : {":gsc", ":ga4"})
    t.exec("INSERT INTO app_state(key,value) VALUES(?1,'x')", "google_property:" + p + suffix);
  for (const char* name : {"Shop", "Admin"}) {
    AuthProfileInput profile;
    profile.projectId = p;
    profile.name = name;
    profile.cookies = "session=" + p;
    // Saving a profile with cookies stores a keychain item besides its row; has_secret later
    // probes those items.
    auto saved = save_auth_profile(t.db(), profile);
    // ASSERT in a void helper returns only from fill_project; the calling test carries on, though
    // it is marked failed.
    ASSERT_TRUE(saved.ok()) << saved.error();
  }
}

// The tables of the file; a full-text table's own storage tables are part of
// it, not tables of their own.
std::vector<std::string> table_names(TempDb& t) {
  std::vector<std::string> names;
  auto conn = t.db().lock();
  EXPECT_TRUE(
      (*conn)
          ->for_each_row("SELECT name FROM pragma_table_list WHERE schema='main' AND type IN ('table','virtual') AND "
                         "name NOT LIKE 'sqlite_%'",
                         [&](const sql::Row& row) -> Status {
                           TRY_ASSIGN(std::string name, row.get<std::string>(0));
                           names.push_back(std::move(name));
                           return ok_status();
                         })
          .ok());
  return names;
}

bool has_column(TempDb& t, const std::string& table, const char* column) {
  return t.value<std::int64_t>("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name=?2", table, column) > 0;
}

// Rows of `p` left in every table with a project_id column, its job rows and
// its settings keys.
std::int64_t rows_left(TempDb& t, const std::string& p) {
  std::int64_t left = 0;
  // Tables come from the schema, so a table added later with a project_id column is counted
  // without editing this helper.
  for (const std::string& table : table_names(t))
    if (has_column(t, table, "project_id"))
      left += t.value<std::int64_t>("SELECT COUNT(*) FROM \"" + table + "\" WHERE project_id=?1", p);
  // Worked example for p = del-a-42: export_directory:del-a-42 matches '%:del-a-42',
  // google_property:del-a-42:gsc matches '%:del-a-42:%'. selected_project holds the id as its
  // value, not its key, so it is not counted.
  return left + t.value<std::int64_t>(
                    "SELECT (SELECT COUNT(*) FROM crawl_job_rows WHERE job_id='job-'||?1)"
                    "+(SELECT COUNT(*) FROM app_state WHERE key LIKE '%:'||?1 OR key LIKE '%:'||?1||':%')",
                    p);
}

// Rows of the tables that hang off a crawl, job, monitor or tracker, of every
// project.
std::int64_t dependent_rows(TempDb& t) {
  std::int64_t rows = 0;
  for (const std::string& table : table_names(t)) {
    // Tables with project_id are counted by rows_left; skipping them here keeps the two counts
    // from overlapping.
    if (has_column(t, table, "project_id")) continue;
    for (const char* parent : {"crawl_id", "job_id", "monitor_id", "tracker_id"})
      if (has_column(t, table, parent)) {
        // Every row is counted, of every project, since these tables carry no project id; the
        // break counts a table once even if it has two parent columns.
        rows += t.value<std::int64_t>("SELECT COUNT(*) FROM \"" + table + "\"");
        break;
      }
  }
  return rows;
}

bool has_secret(const std::string& p, const char* name) {
  // A successful read means the keychain item still exists; any failure, including a missing item,
  // counts as absent.
  return read_profile_secret(CRAWL_AUTH_SERVICE, auth_profile_account(p, name)).ok();
}

class ProjectDeletion : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = t.db().lock();
    ASSERT_TRUE(conn.ok());
    // fill_project inserts into tables these functions create lazily; without them its inserts
    // would fail.
    for (auto* ensure : {&ensure_crawl_view_tables, &ensure_issue_group_tables, &ensure_link_source_tables})
      ASSERT_TRUE((*ensure)(**conn).ok());
  }
  void TearDown() override {
    for (const std::string& p : {p1, p2})
      for (const char* name : {"Shop", "Admin"})
        (void)delete_profile_secret(CRAWL_AUTH_SERVICE, auth_profile_account(p, name));
  }
  TempDb t;
  CrawlJobs jobs_;
  // Ids unique to this process: the keyring is shared by parallel test binaries.
  const std::string p1 = "del-a-" + std::to_string(::getpid());
  const std::string p2 = "del-b-" + std::to_string(::getpid());
};

TEST_F(ProjectDeletion, RemovesEveryRowSecretAndKeyOfTheTrimmedProjectOnly) {
  fill_project(t, p1);
  fill_project(t, p2);
  t.exec("INSERT INTO app_state(key,value) VALUES('selected_project',?1),('theme','dark')", p2);
  const std::int64_t dependent_before = dependent_rows(t);
  const std::int64_t p2_before = rows_left(t, p2);

  // crawl_recommendations, ignored_issue_groups and local_lighthouse_reports
  // do not exist yet: they are skipped.
  auto deleted = delete_project_data(t.db(), jobs_, "  " + p1 + "\n");
  ASSERT_TRUE(deleted.ok()) << deleted.error();

  EXPECT_EQ(rows_left(t, p1), 0);
  EXPECT_EQ(rows_left(t, p2), p2_before);
  // Both fills add the same number of dependent rows, so a count halved exactly shows that p1's
  // went and p2's stayed.
  EXPECT_EQ(dependent_rows(t) * 2, dependent_before);  // only p1's half went
  EXPECT_FALSE(has_secret(p1, "Shop"));
  EXPECT_FALSE(has_secret(p1, "Admin"));
  EXPECT_TRUE(has_secret(p2, "Shop"));
  EXPECT_TRUE(has_secret(p2, "Admin"));
  // Another project's selection and unrelated settings stay.
  EXPECT_EQ(t.value<std::string>("SELECT value FROM app_state WHERE key='selected_project'"), p2);
  EXPECT_EQ(t.value<std::string>("SELECT value FROM app_state WHERE key='theme'"), "dark");

  // Now with every lazily created table present, and p2 selected.
  {
    auto conn = t.db().lock();
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(ensure_recommendations_table(**conn).ok());
    ASSERT_TRUE(ensure_ignored_issues_table(**conn).ok());
    ASSERT_TRUE((*conn)->execute_batch(LOCAL_LIGHTHOUSE_REPORTS_TABLE).ok());
  }
  // The recommendation hangs off p2's crawl, so it must be reached through the crawl, as
  // crawl_recommendations has no project_id.
  const std::int64_t crawl = t.value<std::int64_t>("SELECT id FROM crawls WHERE project_id=?1", p2);
  t.exec("INSERT INTO local_lighthouse_reports(project_id,url,report_json,report_html) VALUES(?1,'u','{}','')", p2);
  t.exec("INSERT INTO ignored_issue_groups(project_id,source_issue_id) VALUES(?1,'c::t')", p2);
  t.exec(
      "INSERT INTO crawl_recommendations(crawl_id,source_issue_id,issue_class,issue_type,title,action,"
      "rationale,affected_count,urls_json,priority,status) VALUES(?1,'c::t','c','t','','','',0,'[]',0,'open')",
      crawl);
  // p2 is the selected project as well, so its selected_project key must go while theme stays.
  ASSERT_TRUE(delete_project_data(t.db(), jobs_, p2).ok());
  EXPECT_EQ(rows_left(t, p2), 0);
  EXPECT_EQ(dependent_rows(t), 0);
  EXPECT_EQ(t.value<std::int64_t>("SELECT (SELECT COUNT(*) FROM local_lighthouse_reports)"
                                  "+(SELECT COUNT(*) FROM ignored_issue_groups)"
                                  "+(SELECT COUNT(*) FROM crawl_recommendations)"),
            0);
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM app_state WHERE key='selected_project'"), 0);
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM app_state"), 1);  // theme
}

TEST_F(ProjectDeletion, RefusesABlankIdAndDeletesNothing) {
  fill_project(t, p1);
  const std::int64_t before = rows_left(t, p1);
  // The empty string and whitespace alike are refused, so blank input is caught after trimming.
  for (const char* blank : {"", " \t\n"}) {
    auto deleted = delete_project_data(t.db(), jobs_, blank);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error(), "Project ID is required");
  }
  // Neither the database nor the keychain was touched before the refusal.
  EXPECT_EQ(rows_left(t, p1), before);
  EXPECT_TRUE(has_secret(p1, "Shop"));
}

TEST_F(ProjectDeletion, AKeychainItemAlreadyGoneCountsAsDeleted) {
  fill_project(t, p1);
  // Admin's item is removed beforehand; the deletion must take a missing item as done and still
  // clear Shop's item and every row.
  ASSERT_TRUE(delete_profile_secret(CRAWL_AUTH_SERVICE, auth_profile_account(p1, "Admin")).ok());
  auto deleted = delete_project_data(t.db(), jobs_, p1);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_EQ(rows_left(t, p1), 0);
  EXPECT_FALSE(has_secret(p1, "Shop"));
}

// A profile item no row records (its save's row never written) goes with
// its project, found by its account; items whose account names another
// project, or whose project an earlier version's account leaves in doubt,
// stay.
TEST_F(ProjectDeletion, RemovesTheProjectsProfileItemsThatNoRowRecords) {
  fill_project(t, p1);
  // orphan has a name containing a colon; other_project shares p1 as a prefix yet names another
  // project; in_doubt is an account whose project its text leaves unclear; recorded_elsewhere is
  // recorded by a p2 row.
  const std::string orphan = auth_profile_account(p1, "Orph:an"), other_project = p1 + "0:Orphan",
                    in_doubt = p1 + ":a:b", recorded_elsewhere = auth_profile_account(p1, "Kept");
  for (const std::string& account : {orphan, other_project, in_doubt, recorded_elsewhere})
    ASSERT_TRUE(store_profile_secret(CRAWL_AUTH_SERVICE, account, "{}").ok());
  // An earlier version's row of another project may record the same account.
  t.exec("INSERT INTO auth_profiles(project_id,name,keychain_account) VALUES(?1,'x',?2)", p2, recorded_elsewhere);

  auto deleted = delete_project_data(t.db(), jobs_, p1);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  const auto accounts = profile_secret_accounts(CRAWL_AUTH_SERVICE);
  ASSERT_TRUE(accounts.ok()) << accounts.error();
  const std::set<std::string> left(accounts->begin(), accounts->end());
  EXPECT_FALSE(left.contains(orphan));
  EXPECT_FALSE(has_secret(p1, "Shop"));
  // TearDown removes only the Shop and Admin items, so the items kept here are removed by hand.
  for (const std::string& account : {other_project, in_doubt, recorded_elsewhere}) {
    EXPECT_TRUE(left.contains(account)) << account;
    (void)delete_profile_secret(CRAWL_AUTH_SERVICE, account);
  }
}

TEST_F(ProjectDeletion, AFailingStatementRollsBackEveryTable) {
  fill_project(t, p1);
  const std::int64_t before = rows_left(t, p1);
  const std::int64_t dependent_before = dependent_rows(t);
  // One of the last tables refuses the delete, after most others ran.
  t.exec(
      "CREATE TRIGGER keep_trackers BEFORE DELETE ON local_rank_trackers "
      "BEGIN SELECT RAISE(ABORT,'trackers are kept'); END");
  // The trigger's RAISE message comes back unchanged as the error text.
  auto deleted = delete_project_data(t.db(), jobs_, p1);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error(), "trackers are kept");
  // Unchanged counts show that deletes already run on other tables were rolled back with the
  // failing one, so all deletes share one transaction.
  EXPECT_EQ(rows_left(t, p1), before);
  EXPECT_EQ(dependent_rows(t), dependent_before);
}

// Every table the program creates is either cleared by the deletion or known
// to hold no project's data, so a new table cannot slip past it.
TEST_F(ProjectDeletion, EveryTableIsClearedOrHoldsNoProjectData) {
  {
    auto conn = t.db().lock();
    ASSERT_TRUE(conn.ok());
    // Every lazily created table is made first, so the check sees the whole schema.
    for (auto* ensure : {&ensure_ignored_issues_table, &ensure_recommendations_table, &ensure_stored_crawl_tables,
                         &ensure_crawl_row_table})
      ASSERT_TRUE((*ensure)(**conn).ok());
    ASSERT_TRUE((*conn)->execute_batch(lighthouse_reports_batch()).ok());
  }
  const std::vector<std::string_view> cleared = project_data_tables();
  // Only these tables may escape the deletion; a new table must join project_data_tables() or this
  // set, or the test fails naming it.
  const std::set<std::string> no_project_data = {"app_state", "help_center_cache", "crawl_link_source_format"};
  for (const std::string& table : table_names(t)) {
    const bool covered = std::find(cleared.begin(), cleared.end(), table) != cleared.end();
    EXPECT_TRUE(covered || no_project_data.contains(table)) << table << " is not cleared with its project";
  }
}

template <typename Registry>
std::size_t entries(Registry& registry, const std::string& p) {
  // with runs the lambda under the registry's lock and returns a result, dereferenced here as if
  // it succeeded.
  return *registry.with([&](auto& m) { return m.count(p); });
}

void register_job(CrawlJobs& jobs, const std::string& p) {
  CrawlJob job;
  job.project_id = p;
  job.state = JobState::kRunning;
  // The comma expression assigns and then yields 0, giving with() a value to return.
  ASSERT_TRUE(jobs.jobs.with([&](auto& m) { return m[p] = job, 0; }).ok());
  ASSERT_TRUE(jobs.progress.with([&](auto& m) { return m[p] = CrawlProgress{}, 0; }).ok());
  ASSERT_TRUE(jobs.live_rows.with([&](auto& m) { return m[p].emplace_back(), 0; }).ok());
}

TEST_F(ProjectDeletion, EmptiesTheProjectsRegistryEntries) {
  register_job(jobs_, p1);
  register_job(jobs_, p2);
  ASSERT_TRUE(delete_project_data(t.db(), jobs_, " " + p1).ok());
  EXPECT_EQ(entries(jobs_.jobs, p1) + entries(jobs_.progress, p1) + entries(jobs_.live_rows, p1), 0u);
  // p2 keeps one entry in each of the three registries.
  EXPECT_EQ(entries(jobs_.jobs, p2) + entries(jobs_.progress, p2) + entries(jobs_.live_rows, p2), 3u);

  // A poisoned registry is reported after the rows are gone; the registries
  // after it keep their entries.
  fill_project(t, p2);
  try {
    // Throwing while the guard is held leaves the progress lock poisoned, as the error checked
    // below shows.
    auto held = jobs_.progress.lock();
    throw std::runtime_error("task failed");
  } catch (const std::runtime_error&) {
  }
  auto deleted = delete_project_data(t.db(), jobs_, p2);
  // Cleared before the asserts, so a failing assert cannot leave the lock poisoned for the retry
  // at the end.
  jobs_.progress.clear_poison();
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error(), "poisoned lock: another task failed inside");
  // The rows went before the registries were touched. jobs, handled before progress, lost its
  // entry, while progress and the registry after it kept theirs.
  EXPECT_EQ(rows_left(t, p2), 0);
  EXPECT_EQ(entries(jobs_.jobs, p2), 0u);
  EXPECT_EQ(entries(jobs_.progress, p2), 1u);
  EXPECT_EQ(entries(jobs_.live_rows, p2), 1u);
  // Once the poison is cleared, a second call removes the entries the first one left.
  ASSERT_TRUE(delete_project_data(t.db(), jobs_, p2).ok());
  EXPECT_EQ(entries(jobs_.progress, p2) + entries(jobs_.live_rows, p2), 0u);
}

}  // namespace
}  // namespace pellark
