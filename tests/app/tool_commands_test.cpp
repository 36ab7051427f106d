/*
 * Drives the tool commands through a Dispatcher built over a temporary database and app folder.
 * Each command is called by name with JSON argument text, and the test compares the JSON text it
 * answers, or its "error: ..." string. The first test walks the rule cache, monitor, rank tracker
 * and audit commands in order, so later calls rely on rows that earlier ones created (monitor 1,
 * tracker 1). The second test writes many large audit reports straight into their table, starts
 * the history listing without waiting, and checks that a command sent after it is answered first.
 * The last test reads the resource folder from the environment.
 */
#include "app/tool_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "../support/command_call.hpp"
#include "../support/http_fixture.hpp"
#include "../support/temp_db.hpp"
#include "../support/temp_dir.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"
#include "store/schema.hpp"

namespace pellark {
namespace {

using test::call_command;

// The rule cache, monitor, tracker and audit commands answer through the
// command surface with their argument keys.
TEST(ToolCommands, AnswerThroughTheCommandSurface) {
  // The fixture site listens on a loopback address, and this variable is set so the monitor's
  // fetch of it is allowed.
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  testing_support::TempDb t;
  testing_support::TempDir data;
  AppHandle app{data.path() / "app"};
  Dispatcher d(command_table(), CommandState{&t.db(), &app}, 1);
  test::FixtureServer site("127.0.5.7");
  site.page("/", "abc");

  // Before any save, the cache loads as an empty JSON string rather than null. A save answers
  // null, and the next load returns the saved payload.
  EXPECT_EQ(call_command(d, "load_local_seo_rule_cache", "{}"), "\"\"");
  EXPECT_EQ(call_command(d, "save_local_seo_rule_cache", R"({"payload":"rules"})"), "null");
  EXPECT_EQ(call_command(d, "load_local_seo_rule_cache", "{}"), "\"rules\"");

  // Ids start at 1 in the fresh database, so the calls below name monitor 1. The input asks for
  // intervalMinutes 0, but the listing below reports 1, so the stored interval is raised to one
  // minute.
  EXPECT_EQ(call_command(d, "create_local_monitor",
                         R"({"input":{"projectId":"p","name":"n","url":")" + site.url("/") +
                             R"(","expectedStatus":200,"intervalMinutes":0,"alertChannels":["email"]}})"),
            "1");
  // Running the monitor fetches the fixture page "abc". It answers a snapshot with the status, a
  // hash of the body, the noindex flag and an empty error.
  const std::string snapshot = call_command(d, "run_local_monitor", R"({"monitorId":1})");
  EXPECT_NE(snapshot.find(R"("status":200,)"), std::string::npos) << snapshot;
  EXPECT_NE(snapshot.find(R"("contentHash":"ef09e0f4895a251d","noindex":false,"error":"",)"), std::string::npos)
      << snapshot;
  EXPECT_NE(call_command(d, "list_local_monitors", R"({"projectId":"p"})").find(R"("intervalMinutes":1,)"),
            std::string::npos);
  // After a single run, the history entry for it is marked unchanged.
  EXPECT_NE(call_command(d, "local_monitor_history", R"({"monitorId":1})").find(R"("changed":false})"),
            std::string::npos);
  EXPECT_EQ(call_command(d, "delete_local_monitor", R"({"monitorId":1})"), "null");

  EXPECT_EQ(call_command(d, "create_local_rank_tracker",
                         R"({"projectId":"p","keyword":"k","domain":"d","country":"us","language":"en"})"),
            "1");
  // Position 3 becomes the tracker's latest snapshot; with no earlier snapshot, previousPosition
  // is null.
  EXPECT_EQ(call_command(d, "save_local_rank_snapshot", R"({"trackerId":1,"position":3,"rankingUrl":"u"})"), "null");
  const std::string trackers = call_command(d, "list_local_rank_trackers", R"({"projectId":"p","dueOnly":false})");
  EXPECT_NE(trackers.find(R"("position":3,"previousPosition":null,"rankingUrl":"u",)"), std::string::npos) << trackers;
  // Right after a snapshot the tracker is not due, so the due-only listing is empty.
  EXPECT_EQ(call_command(d, "list_local_rank_trackers", R"({"projectId":"p","dueOnly":true})"), "[]");
  EXPECT_EQ(call_command(d, "delete_local_rank_tracker", R"({"trackerId":1})"), "null");

  EXPECT_EQ(call_command(d, "list_local_lighthouse_history", R"({"projectId":"p"})"), "[]");
  // The strategy "tablet" is refused as an unsupported device. Failures come back as text
  // beginning "error: ", not as JSON.
  EXPECT_EQ(call_command(d, "run_local_lighthouse",
                         R"({"projectId":"p","url":"http://a.test/","force":true,"strategy":"tablet"})"),
            "error: Unsupported Lighthouse device");
  // Loading a report id with no row passes the database's no-row message through.
  EXPECT_EQ(call_command(d, "load_local_lighthouse_report", R"({"reportId":9})"), "error: Query returned no rows");
}

// A report of about the size a real site's audit stores (0.84 MB): audits
// with large details, which the history leaves out.
std::string stored_report(int n) {
  // Each of the 40 audits carries a 21000-character details string, so the report is a little over
  // 840000 bytes. n goes into every audit's title, so a listing entry can be matched to the report
  // it came from.
  std::string report = R"({"audits":{)";
  for (int a = 0; a < 40; ++a) {
    if (a) report += ',';
    report += R"("audit-)" + std::to_string(a) + R"(":{"score":0.5,"title":"Audit )" + std::to_string(n) +
              R"(","details":{"data":")" + std::string(21000, 'x') + R"("}})";
  }
  report += R"(},"categories":{"performance":{"score":0.75}},"fetchTime":"2026-01-01T00:00:00Z"})";
  return report;
}

// The history of many reports stored before their history entries were
// kept (so the listing writes them first, the slowest it gets) holds no
// other command: one sent while it runs is answered before it.
TEST(ToolCommands, TheAuditHistoryHoldsNoOtherCommand) {
  testing_support::TempDb t;
  testing_support::TempDir data;
  AppHandle app{data.path() / "app"};
  Dispatcher d(command_table(), CommandState{&t.db(), &app}, 1);
  // Sixty reports of this size make the listing slow enough for a command sent after it to finish
  // first.
  constexpr int REPORTS = 60;
  {
    auto conn = t.db().lock();
    ASSERT_TRUE(conn.ok());
    // The table is created and filled directly, with no history entries, so the listing has to
    // build an entry for every report.
    ASSERT_TRUE((*conn)->execute_batch(lighthouse_reports_batch()).ok());
    for (int n = 1; n <= REPORTS; ++n) {
      ASSERT_TRUE((*conn)
                      ->execute("INSERT INTO local_lighthouse_reports(project_id,url,report_json,report_html) "
                                "VALUES('p',?1,?2,'')",
                                "https://site.test/" + std::to_string(n), stored_report(n))
                      .ok());
    }
  }
  // The selected project is read back by the command sent while the history runs.
  ASSERT_EQ(call_command(d, "save_selected_project", R"({"projectId":"p"})"), "null");

  std::promise<CommandResult> history;
  auto listed = history.get_future();
  // dispatch returns without waiting; its callback fulfils the promise once the history is
  // answered.
  d.dispatch("list_local_lighthouse_history", *parse_json(R"({"projectId":"p"})"),
             [&](CommandResult r) { history.set_value(std::move(r)); });
  // call_command waits for its own answer, so the later command has finished by now; the history
  // future must still be pending at that point.
  EXPECT_EQ(call_command(d, "load_selected_project", "{}"), R"("p")");
  EXPECT_EQ(listed.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the history was answered before the command sent after it";

  // The slow listing gets up to a minute to finish.
  ASSERT_EQ(listed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const CommandResult answer = listed.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  auto entries = parse_json(*answer);
  ASSERT_TRUE(entries.ok()) << entries.error();
  ASSERT_EQ(entries->array_items().size(), static_cast<std::size_t>(REPORTS));
  // The report inserted last (url 60) is listed first.
  const JsonValue& newest = entries->array_items()[0];
  EXPECT_EQ(newest.find("url")->string(), "https://site.test/" + std::to_string(REPORTS));
  // A history entry keeps each audit's score and title but drops its large details, so audit-0
  // compares equal to just those two fields.
  EXPECT_EQ(to_json_text(*newest.find("lighthouseResult")->find("audits")->find("audit-0")),
            R"({"score":0.5,"title":"Audit )" + std::to_string(REPORTS) + R"("})");
}

TEST(ToolCommands, ResourceFolderFromTheEnvironment) {
  // The variable's value is returned unchanged as the resource folder.
  test::ScopedEnv dir{"PELLARK_RESOURCE_DIR", "/opt/pellark/resources"};
  EXPECT_EQ(*resolve_app_resource_dir(), "/opt/pellark/resources");
}

}  // namespace
}  // namespace pellark
