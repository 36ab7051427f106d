/*
 * Tests local Lighthouse audits. run_local_lighthouse_audit checks the project, URL and strategy,
 * and unless forced, reuses a recent stored report of the same URL and strategy. Otherwise it
 * finds the runner directory through a RunnerDirFinder, runs its node file with the request JSON
 * on standard input, and stores the reply's report and HTML. Stored reports come back through
 * history, measurement pages and single loads, built from narrowed entries kept beside the reports
 * and remade when damaged. Most tests use a shell script as node; two real audits run only when
 * Chromium and the bundled runner are installed.
 */
#include "tools/local_lighthouse.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "../support/connection_counter.hpp"
#include "../support/http_fixture.hpp"
#include "../support/temp_db.hpp"
#include "../support/temp_dir.hpp"
#include "crawl/http.hpp"

namespace pellark {
namespace {

using test::FixtureServer;
using test::ScopedEnv;
using testing_support::read_file;
using testing_support::TempDb;
using testing_support::TempDir;

// A runner directory whose "node" is a shell script standing in for the
// real runner; it is started with the path of runner.mjs as its argument.
struct FakeRunner {
  TempDir dir;
  explicit FakeRunner(const std::string& script) {
    // The script first changes to its own directory, so files it writes by relative name, such as
    // request.json, land where file() reads them.
    std::ofstream(dir.path() / "node") << "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n" << script << "\n";
    // owner_all grants the owner read, write and execute, so the script can be started as a
    // program.
    std::filesystem::permissions(dir.path() / "node", std::filesystem::perms::owner_all);
    std::ofstream(dir.path() / "runner.mjs") << "// stand-in\n";
  }
  std::filesystem::path path() const { return dir.path(); }
  std::string file(const char* name) const { return read_file(dir.path() / name); }
  // The finder returns this directory every time, so the code under test never searches for a
  // runner.
  RunnerDirFinder finder() const {
    return [p = path()]() -> Result<std::filesystem::path> { return p; };
  }
};

// Echoes the request to request.json and answers a small report.
constexpr const char* GOOD_RUNNER =
    "cat > request.json\n"
    "printf '%s' '{\"extra\":1,\"lighthouseResult\":{\"categories\":{\"seo\":{\"score\":0.9}},"
    "\"audits\":{\"a\":{\"score\":1,\"details\":{\"items\":[1]}},\"b\":7},\"lighthouseVersion\":\"12.8.2\","
    "\"finalUrl\":\"x\"},\"reportHtml\":\"<html>report</html>\"}'";

// Signal 0 sends nothing; kill only checks whether the process exists.
bool process_gone_now(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  // A zombie nobody reaps (no init in a container) is gone too.
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The state follows the last ')' and a space, because the command name in parentheses may hold
  // spaces or parentheses; an unreadable stat file has no ')' and counts as gone.
  auto close = stat.rfind(')');
  return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

// A killed process dies as soon as it is scheduled: allow it a moment.
bool process_gone(pid_t pid) {
  // Up to 200 tries 10 ms apart, about two seconds in all.
  for (int i = 0; i < 200; ++i) {
    if (process_gone_now(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class Lighthouse : public ::testing::Test {
 protected:
  // The history as the page reads it.
  Result<JsonValue> history(const std::string& project) {
    TRY_ASSIGN(const std::string text, lighthouse_history_text(t.db(), project));
    return parse_json(text);
  }
  // Audit targets here are loopback URLs, so private outbound is allowed in every test unless one
  // turns it off.
  ScopedEnv allow_{"ALLOW_PRIVATE_OUTBOUND", "true"};
  TempDb t;

  // Forced by default so each call runs the script; passing force false lets a stored report
  // answer. An absent strategy is sent as mobile.
  Result<JsonValue> run(const FakeRunner& runner, const std::string& url, bool force = true,
                        std::optional<std::string> strategy = std::nullopt, const std::string& project = "p1") {
    return run_local_lighthouse_audit(t.db(), project, url, force, strategy, runner.finder());
  }
};

TEST_F(Lighthouse, FreshRunStoresReportAndHtml) {
  FakeRunner runner(GOOD_RUNNER);
  auto fresh = run(runner, "http://127.0.5.5:8080", false);
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  // The request is compact with members in name order; the URL gains a trailing slash and the
  // absent strategy becomes mobile.
  EXPECT_EQ(runner.file("request.json"), R"({"strategy":"mobile","url":"http://127.0.5.5:8080/"})");
  // The HTML is stored but left out of the reply; a fresh run is marked cached false, and other
  // top-level members of the runner's output are kept.
  EXPECT_FALSE(fresh->find("reportHtml"));
  EXPECT_EQ(fresh->find("cached")->boolean(), false);
  EXPECT_EQ(fresh->find("extra")->to_i64(), 1) << "other keys pass through";
  const auto id = *fresh->find("reportId")->to_i64();
  EXPECT_EQ(*load_local_lighthouse_report(t.db(), id), "<html>report</html>");
  EXPECT_EQ(t.value<std::string>("SELECT url FROM local_lighthouse_reports WHERE id=?1", id), "http://127.0.5.5:8080/");

  // Reused within 24 hours, with or without the slash.
  std::filesystem::remove(runner.path() / "request.json");
  auto reused = run(runner, "http://127.0.5.5:8080/", false);
  ASSERT_TRUE(reused.ok()) << reused.error();
  // A reused report has exactly five members: cached, reportId, runner, generatedAt and
  // lighthouseResult, so extra members of the first reply are not kept.
  EXPECT_EQ(reused->members().size(), 5u);
  EXPECT_TRUE(reused->find("cached")->boolean());
  EXPECT_EQ(reused->find("reportId")->to_i64(), id);
  EXPECT_EQ(reused->find("runner")->string(), "local-lighthouse");
  EXPECT_TRUE(reused->find("generatedAt")->is_string());
  EXPECT_EQ(*reused->find("lighthouseResult"), *fresh->find("lighthouseResult"));
  EXPECT_FALSE(std::filesystem::exists(runner.path() / "request.json")) << "the runner did not run";

  // Another strategy, or a forced run, runs again; a report too old is not reused.
  auto desktop = run(runner, "http://127.0.5.5:8080/", false, "desktop");
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  // The strategy is part of the reuse key: desktop runs the script although a mobile report of the
  // URL exists.
  EXPECT_FALSE(desktop->find("cached")->boolean());
  EXPECT_EQ(runner.file("request.json"), R"({"strategy":"desktop","url":"http://127.0.5.5:8080/"})");
  auto forced = run(runner, "http://127.0.5.5:8080/", true, "mobile");
  // A forced run writes a new report even though a recent one exists.
  EXPECT_NE(forced->find("reportId")->to_i64(), id);
  // Aging every report past 24 hours makes the next unforced run go to the runner again.
  t.exec("UPDATE local_lighthouse_reports SET created_at=datetime('now','-25 hours')");
  EXPECT_FALSE(run(runner, "http://127.0.5.5:8080/", false)->find("cached")->boolean());

  // A missing runner does not stop a reusable report from coming back.
  FakeRunner gone("exit 0");
  std::filesystem::remove(gone.path() / "node");
  // The reuse lookup comes before the runner lookup, so a stored report returns with no node file;
  // only the forced run meets the missing runner.
  EXPECT_TRUE(run(gone, "http://127.0.5.5:8080/", false)->find("cached")->boolean());
  EXPECT_EQ(run(gone, "http://127.0.5.5:8080/", true).error(),
            "Local Lighthouse components are missing. Rebuild the application resources.");
}

TEST_F(Lighthouse, ArgumentChecks) {
  FakeRunner runner(GOOD_RUNNER);
  struct Case {
    std::string project, url;
    std::optional<std::string> strategy;
    std::string error;
  };
  // Strategies match exactly, so a capitalised Desktop fails; the invalid-URL case is a prefix
  // check because the parser's own text follows.
  for (const Case& c : std::vector<Case>{
           {"p1", "http://127.0.5.5/", "Desktop", "Unsupported Lighthouse device"},
           {"   ", "http://127.0.5.5/", std::nullopt, "Select a project before running Lighthouse"},
           {"p1", "not a url", std::nullopt, "Invalid Lighthouse URL: "},
           {"p1", "ftp://127.0.5.5/", std::nullopt, "Lighthouse accepts only HTTP(S) URLs"},
           {"p1", "http://user:pw@127.0.5.5/", std::nullopt, "URLs with embedded credentials are not allowed"},
       }) {
    auto r = run(runner, c.url, true, c.strategy, c.project);
    ASSERT_FALSE(r.ok()) << c.url;
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
  }
  {
    // With private outbound no longer allowed, the loopback target is refused with the shared
    // refusal text.
    ScopedEnv off{"ALLOW_PRIVATE_OUTBOUND", nullptr};
    EXPECT_EQ(run(runner, "http://127.0.5.5/").error(), REFUSED_DESTINATION_TEXT);
  }
  // No failing case reached the runner, which would have written request.json.
  EXPECT_FALSE(std::filesystem::exists(runner.path() / "request.json"));
  // A project of spaces alone is refused, yet a project with text is stored as given, spaces
  // included.
  auto spaced = run(runner, "http://127.0.5.5/", true, std::nullopt, " p ");
  ASSERT_TRUE(spaced.ok()) << spaced.error();
  EXPECT_EQ(t.value<std::string>("SELECT project_id FROM local_lighthouse_reports"), " p ");
}

TEST_F(Lighthouse, RunnerFailures) {
  // 700 bytes on standard error are cut to their first 600 in the message.
  const std::string long_text(700, 'x');
  struct Case {
    std::string script;
    std::string error;
    bool prefix = false;  // the reader's own text follows
  };
  // Standard error is passed through as written, newline included; a killed runner leaves an empty
  // tail; output after the JSON makes the report invalid; a reply with no lighthouseResult member,
  // or one that is not an object, has no audit result; 33,554,433 bytes of spaces are refused for
  // size.
  for (const Case& c : std::vector<Case>{
           {"echo boom >&2; exit 1", "Local Lighthouse audit failed: boom\n"},
           {"exit 1", "Local Lighthouse audit failed: "},
           {"kill -9 $$", "Local Lighthouse audit failed: "},
           {"printf '%s\\n' '" + long_text + "' >&2; exit 3",
            "Local Lighthouse audit failed: " + long_text.substr(0, 600)},
           {"echo '{\"lighthouseResult\":{}}'; echo more", "Invalid local Lighthouse report: ", true},
           {"echo '{\"other\":1}'", "Local Lighthouse returned no audit result"},
           {"echo '[1]'", "Local Lighthouse returned no audit result"},
           {"head -c 33554433 /dev/zero | tr '\\0' ' '", "Lighthouse report exceeds the size limit"},
       }) {
    // A fresh runner directory per case, so no output carries over between scripts.
    FakeRunner runner(c.script);
    auto r = run(runner, "http://127.0.5.5/");
    ASSERT_FALSE(r.ok()) << c.script;
    if (c.prefix) {
      EXPECT_TRUE(r.error().starts_with(c.error) && r.error().size() > c.error.size()) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error) << c.script;
    }
  }
  // No failing run leaves a report row.
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM local_lighthouse_reports"), 0);

  FakeRunner dir_node("exit 0");
  std::filesystem::remove(dir_node.path() / "node");
  // A directory named node is treated like a missing runner.
  std::filesystem::create_directory(dir_node.path() / "node");
  EXPECT_EQ(run(dir_node, "http://127.0.5.5/").error(),
            "Local Lighthouse components are missing. Rebuild the application resources.");
}

TEST_F(Lighthouse, RunnerEnvironmentAndOddOutputs) {
  // Both variables change how node loads code; the runner's environment must lack them.
  ScopedEnv options{"NODE_OPTIONS", "--require=/nonexistent.js"};
  ScopedEnv path{"NODE_PATH", "/nonexistent"};
  // The script records its environment and working directory, then answers with leading spaces, a
  // null lighthouseResult and a numeric reportHtml.
  FakeRunner runner("env > env.txt; pwd > pwd.txt; printf '  {\"lighthouseResult\":null,\"reportHtml\":5}\\n'");
  auto r = run(runner, "http://127.0.5.5/");
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string env = runner.file("env.txt");
  EXPECT_EQ(env.find("NODE_OPTIONS"), std::string::npos);
  EXPECT_EQ(env.find("NODE_PATH"), std::string::npos);
  EXPECT_NE(env.find("ALLOW_PRIVATE_OUTBOUND=true"), std::string::npos);
  // pwd's trailing newline is cut before comparing, and the comparison is with the canonical path
  // because the working directory is the resolved one.
  EXPECT_EQ(std::filesystem::path(runner.file("pwd.txt").substr(0, runner.file("pwd.txt").size() - 1)),
            std::filesystem::canonical(runner.path()));
  const auto id = *r->find("reportId")->to_i64();
  // A null lighthouseResult is stored as the text null, and a reportHtml that is not a string is
  // stored as empty.
  EXPECT_EQ(t.value<std::string>("SELECT report_json FROM local_lighthouse_reports WHERE id=?1", id), "null");
  EXPECT_EQ(*load_local_lighthouse_report(t.db(), id), "");
  auto listed = history("p1");
  ASSERT_TRUE(listed.ok()) << listed.error();
  // The history entry lists seven lighthouseResult members in name order, each null here because
  // the report is null.
  EXPECT_EQ(to_json_text(*listed->array_items()[0].find("lighthouseResult")),
            R"({"audits":null,"categories":null,"configSettings":null,"environment":null,"fetchTime":null,)"
            R"("lighthouseVersion":null,"userAgent":null})");
}

TEST_F(Lighthouse, TimeOutKillsTheWholeProcessGroup) {
  // The runner leaves a grandchild holding its pipes and never answers.
  FakeRunner runner("sleep 60 & echo $! > grandchild.pid; exec sleep 60");
  // An 800 ms limit with the system resolver; the run must end well before the runner's 60-second
  // sleep.
  const auto started = std::chrono::steady_clock::now();
  auto r = run_local_lighthouse_audit(t.db(), "p1", "http://127.0.5.5/", true, std::nullopt, runner.finder(),
                                      {resolve_with_system, std::chrono::milliseconds(800)});
  EXPECT_EQ(r.error(), "Local Lighthouse audit timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // The grandchild shares the runner's process group, so its death shows the whole group was
  // killed, not only the direct child.
  const pid_t grandchild = std::stoi(runner.file("grandchild.pid"));
  EXPECT_TRUE(process_gone(grandchild));

  // A runner that answers and exits, leaving a grandchild on its output,
  // is not waited for, and the grandchild goes with the audit.
  FakeRunner leaves("sleep 60 & echo $! > grandchild.pid; echo '{\"lighthouseResult\":{}}'");
  // The runner exits while the grandchild still holds its output pipe; the audit returns without
  // waiting for that pipe to close.
  auto done = run(leaves, "http://127.0.5.5/");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(process_gone(std::stoi(leaves.file("grandchild.pid"))));

  // Taking AUDIT_LOCK here shows none of the runs above, timed out or not, left it held.
  EXPECT_TRUE(AUDIT_LOCK.try_lock()) << "every path releases the audit lock";
  AUDIT_LOCK.unlock();
}

TEST_F(Lighthouse, AuditsRunOneAtATime) {
  // The script fails with "overlap" if another copy is inside its 0.3 s window, which the busy
  // file in the shared directory marks.
  FakeRunner runner("if [ -e busy ]; then echo overlap >&2; exit 1; fi; touch busy; sleep 0.3; rm busy; " +
                    std::string(GOOD_RUNNER));
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so results needs no lock.
  std::vector<Status> results(3);
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&, i] {
      auto r = run(runner, "http://127.0.5.5/");
      results[i] = r.ok() ? Status{} : Status{Error{r.error()}};
    });
  for (auto& th : threads) th.join();
  for (auto& s : results) EXPECT_TRUE(s.ok()) << s.error();
  // Three runs give three reports, and a summary and a measurement row are written with each.
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM local_lighthouse_reports"), 3);
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM local_lighthouse_summaries"), 3) << "written with the report";
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM local_lighthouse_measurements"), 3);
}

TEST_F(Lighthouse, HistoryAndLoads) {
  // Before any audit the tables do not exist: single loads return the database error, while
  // history returns normally.
  EXPECT_EQ(load_local_lighthouse_json(t.db(), "p1", 1).error(), "no such table: local_lighthouse_reports");
  EXPECT_EQ(load_local_lighthouse_report(t.db(), 1).error(), "no such table: local_lighthouse_reports");
  ASSERT_TRUE(history("p1").ok());

  // The 501 reports for p1 get ids 1 to 501; the p2 report inserted next gets 502.
  t.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<501) "
      "INSERT INTO local_lighthouse_reports(project_id,url,report_json,report_html) "
      "SELECT 'p1','http://a.test/'||i,'{\"audits\":{\"x\":{\"details\":1,\"score\":0}},\"finalUrl\":\"f\"}','' FROM "
      "n");
  t.exec("INSERT INTO local_lighthouse_reports(project_id,url,report_json,report_html) VALUES('p2','u','[1,2]','h')");
  auto listed = history("p1");
  ASSERT_TRUE(listed.ok()) << listed.error();
  const auto& items = listed->array_items();
  // History holds only the newest 500, so id 501 comes first and id 1 is cut, leaving id 2 last.
  ASSERT_EQ(items.size(), 500u);
  EXPECT_EQ(items.front().find("url")->string(), "http://a.test/501");
  EXPECT_EQ(items.back().find("url")->string(), "http://a.test/2");
  // Rows inserted without a strategy list as mobile.
  EXPECT_EQ(items.front().find("strategy")->string(), "mobile");
  // Audits are narrowed to their score, dropping details, and finalUrl is not carried into the
  // entry.
  EXPECT_EQ(to_json_text(*items.front().find("lighthouseResult")->find("audits")), R"({"x":{"score":0}})");
  EXPECT_FALSE(items.front().find("lighthouseResult")->find("finalUrl"));

  auto odd = history("p2");  // a stored array does not stop the list
  ASSERT_TRUE(odd.ok()) << odd.error();
  // A report that is an array gives an entry with null audits instead of failing the list.
  EXPECT_TRUE(odd->array_items()[0].find("lighthouseResult")->find("audits")->is_null());

  // Loads are scoped to the project: id 502 belongs to p2.
  EXPECT_EQ(load_local_lighthouse_json(t.db(), "p1", 502).error(), "Query returned no rows") << "another project's";
  EXPECT_EQ(to_json_text(*load_local_lighthouse_json(t.db(), "p2", 502)), "[1,2]");
  EXPECT_EQ(*load_local_lighthouse_report(t.db(), 502), "h");
  // Written as the JSON writer writes it: compact, members in order.
  const std::string text = *lighthouse_history_text(t.db(), "p1");
  EXPECT_EQ(to_json_text(*parse_json(text)), text);

  // Listed from the entries stored beside the reports: a report is not read
  // again once its entry is written...
  t.exec("UPDATE local_lighthouse_reports SET report_json='{' WHERE id=501");
  // Report 501's entry already exists from the listing above, so its broken JSON is never parsed.
  EXPECT_TRUE(history("p1").ok());
  // ...but one stored without an entry that is not JSON fails the listing,
  t.exec("INSERT INTO local_lighthouse_reports(project_id,url,report_json,report_html) VALUES('p1','late','{','')");
  // A report with no entry yet has to be parsed, and its broken JSON fails the whole listing.
  EXPECT_FALSE(history("p1").ok());
  t.exec("DELETE FROM local_lighthouse_reports WHERE url='late'");
  // and an entry that is not whole JSON (a damaged file) is written again.
  t.exec("UPDATE local_lighthouse_summaries SET entry_json='{\"cut' WHERE report_id=500");
  auto mended = history("p1");
  ASSERT_TRUE(mended.ok()) << mended.error();
  // Entry 500 is rebuilt from its still-valid report and keeps its place after 501.
  EXPECT_EQ(mended->array_items()[1].find("url")->string(), "http://a.test/500");
  EXPECT_EQ(mended->array_items()[1].find("reportId")->to_i64(), 500);
}

// The narrow form the Performance view reads, held to the table of cases
// the page's own test reads too (tests/data/lighthouse_measurement_cases.json).
TEST(LighthouseMeasurements, NarrowEachEntryAsTheCasesSay) {
  // Each case gives an entry and its expected narrowed form, compared as JSON text.
  auto doc = parse_json(read_file(std::filesystem::path(PELLARK_TEST_DATA_DIR) / "lighthouse_measurement_cases.json"));
  ASSERT_TRUE(doc.ok()) << doc.error();
  const JsonValue* cases = doc->find("cases");
  ASSERT_TRUE(cases && !cases->array_items().empty());
  for (const JsonValue& c : cases->array_items()) {
    EXPECT_EQ(to_json_text(measurement_entry(*c.find("entry"))), to_json_text(*c.find("narrowed")))
        << c.find("name")->string();
  }
}

// Pages of the narrowed history: newest first, never past the newest 500,
// read from the stored entries (a damaged one written again from its report).
TEST_F(Lighthouse, MeasurementsComeInPagesOfTheNewest500) {
  // Collects the reportId of each item on one page; a failing call is a test failure and returns
  // an empty page.
  auto page = [&](std::size_t offset, std::size_t limit) -> std::vector<std::int64_t> {
    auto text = lighthouse_measurements_text(t.db(), "p1", offset, limit);
    EXPECT_TRUE(text.ok()) << text.error();
    std::vector<std::int64_t> ids;
    if (!text.ok()) return ids;
    const JsonValue list = *parse_json(*text);
    for (const JsonValue& e : list.array_items()) ids.push_back(*e.find("reportId")->to_i64());
    return ids;
  };
  EXPECT_TRUE(page(0, 100).empty()) << "no audit yet";
  t.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<503) "
      "INSERT INTO local_lighthouse_reports(project_id,url,report_json,report_html) "
      "SELECT 'p1','http://a.test/'||i,'{\"audits\":{\"x\":{\"details\":1,\"score\":1,\"title\":\"t\"}},"
      "\"categories\":{\"performance\":{\"score\":0.5,\"auditRefs\":[]}}}','' FROM n");
  // The 503 reports get ids 1 to 503, so the newest 500 are ids 503 down to 4.
  EXPECT_EQ(page(0, 2), (std::vector<std::int64_t>{503, 502}));
  // Offset 498 within those 500 leaves two items, ids 5 and 4; id 3 and below are never paged.
  EXPECT_EQ(page(498, 100), (std::vector<std::int64_t>{5, 4})) << "the newest 500 only";
  EXPECT_TRUE(page(500, 100).empty());
  // A limit past the cap still yields 500 items.
  EXPECT_EQ(page(0, 1000).size(), 500u);
  auto first = lighthouse_measurements_text(t.db(), "p1", 0, 1);
  ASSERT_TRUE(first.ok());
  // Written as the JSON writer writes it, the passing audit's title and the
  // category's references left out.
  const JsonValue got = *parse_json(*first);
  EXPECT_EQ(to_json_text(got), *first);
  EXPECT_EQ(got.array_items()[0].find("url")->string(), "http://a.test/503");
  // Passing audit x keeps only its score, the performance category only its score, and missing
  // lighthouseResult members come out as null.
  EXPECT_EQ(to_json_text(*got.array_items()[0].find("lighthouseResult")),
            R"({"audits":{"x":{"score":1}},"categories":{"performance":{"score":0.5}},"configSettings":null,)"
            R"("environment":null,"fetchTime":null,"lighthouseVersion":null,"userAgent":null})");
  // Each of the 500 paged reports keeps a narrowed row after being read.
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM local_lighthouse_measurements"), 500) << "kept once narrowed";
  // A narrowed entry that is not whole JSON (a damaged file) is narrowed
  // again from its history entry, and one of a history entry that is not
  // JSON from its report.
  t.exec("UPDATE local_lighthouse_measurements SET entry_json='{\"cut' WHERE report_id=502");
  // Measurement 502 is rebuilt from its stored history entry and keeps its place.
  EXPECT_EQ(page(1, 1), (std::vector<std::int64_t>{502}));
  t.exec("UPDATE local_lighthouse_summaries SET entry_json='{\"cut' WHERE report_id=501");
  t.exec("DELETE FROM local_lighthouse_measurements WHERE report_id=501");
  // With 501's measurement deleted and its history entry broken, both are rebuilt from the report
  // itself.
  EXPECT_EQ(page(2, 1), (std::vector<std::int64_t>{501}));
}

// One real audit of a loopback page with the bundled runner and Chromium.
TEST_F(Lighthouse, RealAuditOfALoopbackPage) {
  // The bundled runner directory in the source tree; the skips below mark the test skipped when
  // Chromium or the runner's packages are absent.
  const std::filesystem::path dir = std::filesystem::path(PELLARK_SOURCE_DIR) / "resources" / LIGHTHOUSE_RUNNER_DIR;
  if (!std::filesystem::exists("/usr/bin/chromium"))
    GTEST_SKIP() << "/usr/bin/chromium is not installed (scripts/test installs it)";
  if (!std::filesystem::exists(dir / "node_modules" / "lighthouse"))
    GTEST_SKIP() << dir / "node_modules"
                 << " is missing (scripts/test runs npm ci there)";

  FixtureServer site("127.0.5.6");
  site.page("/",
            "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Local page</title>"
            "<meta name=\"viewport\" content=\"width=device-width\"><meta name=\"description\" content=\"A page\">"
            "</head><body><h1>Hello</h1><p>A small page.</p></body></html>");
  site.page("/robots.txt", "User-agent: *\nAllow: /\n", "text/plain");
  // The finder returns the bundled directory, so this run uses the real node runner and Chromium.
  auto r = run_local_lighthouse_audit(t.db(), "p1", site.url("/"), true, "desktop",
                                      [&]() -> Result<std::filesystem::path> { return dir; });
  ASSERT_TRUE(r.ok()) << r.error();
  const JsonValue* categories = r->find("lighthouseResult")->find("categories");
  ASSERT_TRUE(categories && categories->is_object());
  // Each of the four categories must have a score above zero.
  for (const char* name : {"performance", "accessibility", "best-practices", "seo"}) {
    const JsonValue* category = categories->find(name);
    ASSERT_TRUE(category) << name;
    auto score = category->find("score")->to_double();
    ASSERT_TRUE(score) << name;
    EXPECT_GT(*score, 0.0) << name;
  }
  EXPECT_EQ(r->find("lighthouseResult")->find("configSettings")->find("formFactor")->string(), "desktop");
  const auto id = *r->find("reportId")->to_i64();
  auto html = load_local_lighthouse_report(t.db(), id);
  ASSERT_TRUE(html.ok());
  EXPECT_NE(html->find("<html"), std::string::npos);
  // The stored HTML must be a full report, larger than 10,000 bytes.
  EXPECT_GT(html->size(), 10000u);

  auto listed = history("p1");
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->array_items().size(), 1u);
  const JsonValue& entry = listed->array_items()[0];
  EXPECT_EQ(entry.find("reportId")->to_i64(), id);
  EXPECT_EQ(entry.find("url")->string(), site.url("/"));
  EXPECT_EQ(entry.find("strategy")->string(), "desktop");
  EXPECT_EQ(to_json_text(*entry.find("lighthouseResult")->find("categories")), to_json_text(*categories));
  // History entries keep audits without their details.
  for (const auto& [name, audit] : entry.find("lighthouseResult")->find("audits")->members())
    EXPECT_FALSE(audit.find("details")) << name;
}

// Chromium processes below this one, and how many sockets they listen on
// (from /proc/net/tcp and tcp6, state 0A).
struct ChromiumSample {
  int processes = 0;
  int listening = 0;
};

// Builds a parent map of all processes from /proc, then keeps the processes named chrom... whose
// parent chain reaches this process, and collects the socket inodes they hold.
ChromiumSample sample_chromium_descendants() {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename();
    // Only numeric directory names are processes.
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    // The name lies between the first '(' and the last ')', since it may contain either; state and
    // parent pid follow it.
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(id)] = ppid;
    name[std::stoi(id)] = stat.substr(open + 1, close - open - 1);
  }
  std::set<std::string> socket_links;
  ChromiumSample sample;
  for (const auto& [pid, _] : parent) {
    if (name[pid].rfind("chrom", 0) != 0) continue;
    // Walks up the parents until init, pid 0 or this process; a parent missing from the map ends
    // the walk at 0.
    pid_t up = pid;
    while (up > 1 && up != ::getpid()) up = parent.count(up) ? parent[up] : 0;
    if (up != ::getpid()) continue;
    ++sample.processes;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      const auto target = std::filesystem::read_symlink(fd.path(), ec);
      // A socket link reads socket:[inode]; the eight-character prefix and the closing bracket are
      // removed to leave the inode.
      if (!ec && target.string().rfind("socket:[", 0) == 0)
        socket_links.insert(target.string().substr(8, target.string().size() - 9));
    }
  }
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(read_file(table));
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      // The inode is the tenth field of a row; only listening rows whose inode a Chromium
      // descendant holds are counted.
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state == "0A" && socket_links.count(inode)) ++sample.listening;
    }
  }
  return sample;
}

// Real audits of a "public" page (public for the check through the tests'
// resolver map) whose sub-resources and redirect point at private
// addresses: nothing reaches them, and Chromium listens on no port while the
// audit runs.
TEST_F(Lighthouse, RealAuditsReachNoPrivateAddressAndOpenNoDevToolsPort) {
  const std::filesystem::path dir = std::filesystem::path(PELLARK_SOURCE_DIR) / "resources" / LIGHTHOUSE_RUNNER_DIR;
  if (!std::filesystem::exists("/usr/bin/chromium"))
    GTEST_SKIP() << "/usr/bin/chromium is not installed (scripts/test installs it)";
  if (!std::filesystem::exists(dir / "node_modules" / "lighthouse"))
    GTEST_SKIP() << dir / "node_modules"
                 << " is missing (scripts/test runs npm ci there)";

  ScopedEnv strict("ALLOW_PRIVATE_OUTBOUND", nullptr);
  // The map makes the site's address count as public and resolves rebind.test to loopback, so the
  // page passes the check while its links point at private addresses.
  ScopedEnv map("PELLARK_TEST_OUTBOUND", R"({"publicAddresses":["127.0.5.7"],"hosts":{"rebind.test":["127.0.0.1"]}})");
  // A loopback listener counting the connections made to it, in place of any private service the
  // audit could reach.
  test::ConnectionCounter secret("127.0.0.1");
  const std::string port = std::to_string(secret.port());
  FixtureServer site("127.0.5.7");
  // The page aims at the listener four ways: HTTPS and HTTP to its address, a hostname that
  // resolves to it, and its IPv4-mapped IPv6 form from a script.
  site.page("/",
            "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Public page</title>"
            "<link rel=\"stylesheet\" href=\"https://127.0.0.1:" +
                port +
                "/style.css\"></head><body>"
                "<h1>Hello</h1><img alt=\"\" src=\"http://127.0.0.1:" +
                port +
                "/a.png\">"
                "<img alt=\"\" src=\"http://rebind.test:" +
                port +
                "/b.png\">"
                "<script>fetch('http://[::ffff:127.0.0.1]:" +
                port + "/c').catch(() => {});</script></body></html>");
  // A redirect from the public page to the private listener.
  site.redirect("/go", "http://127.0.0.1:" + port + "/secret");

  std::atomic<bool> auditing{true};
  std::atomic<int> chromium_seen{0}, listening_seen{0};
  // Samples every 20 ms until both audits end, keeping the largest counts seen.
  std::thread sampler([&] {
    while (auditing) {
      const ChromiumSample sample = sample_chromium_descendants();
      chromium_seen = std::max(chromium_seen.load(), sample.processes);
      listening_seen = std::max(listening_seen.load(), sample.listening);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // run_with_strategy is called directly with the bundled directory, without the database or the
  // reuse step.
  auto page = run_with_strategy(dir, site.url("/"), "desktop");
  auto redirected = run_with_strategy(dir, site.url("/go"), "mobile");
  auditing = false;
  sampler.join();

  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page->find("lighthouseResult")->find("finalDisplayedUrl")->string(), site.url("/"));
  // The redirect's audit fails or reports the failed load: the private
  // listener below counts what would have been its page.
  if (redirected.ok()) {
    EXPECT_NE(redirected->find("lighthouseResult")->find("runtimeError"), nullptr);
  }
  // Zero connections means none of the sub-resources, the script fetch or the redirect reached the
  // private listener.
  EXPECT_EQ(secret.count(), 0) << "a private address was reached";
  // Seeing Chromium at least once shows the sampler ran during the audits, so the zero listening
  // count is meaningful.
  EXPECT_GT(chromium_seen.load(), 0) << "the sampler never saw the audit's Chromium";
  EXPECT_EQ(listening_seen.load(), 0) << "Chromium listened on a port during the audit";
}

}  // namespace
}  // namespace pellark
