#include "app/tool_commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../support/command_call.hpp"
#include "../support/http_fixture.hpp"
#include "../support/temp_db.hpp"
#include "../support/temp_dir.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"

namespace pellark {
namespace {

using test::call_command;

// The rule cache, monitor, tracker and audit commands answer through the
// command surface with their argument keys.
TEST(ToolCommands, AnswerThroughTheCommandSurface) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  testing_support::TempDb t;
  testing_support::TempDir data;
  AppHandle app{data.path() / "app"};
  Dispatcher d(command_table(), CommandState{&t.db(), &app}, 1);
  test::FixtureServer site("127.0.5.7");
  site.page("/", "abc");

  EXPECT_EQ(call_command(d, "load_local_seo_rule_cache", "{}"), "\"\"");
  EXPECT_EQ(call_command(d, "save_local_seo_rule_cache", R"({"payload":"rules"})"), "null");
  EXPECT_EQ(call_command(d, "load_local_seo_rule_cache", "{}"), "\"rules\"");

  EXPECT_EQ(call_command(d, "create_local_monitor",
                         R"({"input":{"projectId":"p","name":"n","url":")" + site.url("/") +
                             R"(","expectedStatus":200,"intervalMinutes":0,"alertChannels":["email"]}})"),
            "1");
  const std::string snapshot = call_command(d, "run_local_monitor", R"({"monitorId":1})");
  EXPECT_NE(snapshot.find(R"("status":200,)"), std::string::npos) << snapshot;
  EXPECT_NE(snapshot.find(R"("contentHash":"ef09e0f4895a251d","noindex":false,"error":"",)"), std::string::npos)
      << snapshot;
  EXPECT_NE(call_command(d, "list_local_monitors", R"({"projectId":"p"})").find(R"("intervalMinutes":1,)"),
            std::string::npos);
  EXPECT_NE(call_command(d, "local_monitor_history", R"({"monitorId":1})").find(R"("changed":false})"),
            std::string::npos);
  EXPECT_EQ(call_command(d, "delete_local_monitor", R"({"monitorId":1})"), "null");

  EXPECT_EQ(call_command(d, "create_local_rank_tracker",
                         R"({"projectId":"p","keyword":"k","domain":"d","country":"us","language":"en"})"),
            "1");
  EXPECT_EQ(call_command(d, "save_local_rank_snapshot", R"({"trackerId":1,"position":3,"rankingUrl":"u"})"), "null");
  const std::string trackers = call_command(d, "list_local_rank_trackers", R"({"projectId":"p","dueOnly":false})");
  EXPECT_NE(trackers.find(R"("position":3,"previousPosition":null,"rankingUrl":"u",)"), std::string::npos) << trackers;
  EXPECT_EQ(call_command(d, "list_local_rank_trackers", R"({"projectId":"p","dueOnly":true})"), "[]");
  EXPECT_EQ(call_command(d, "delete_local_rank_tracker", R"({"trackerId":1})"), "null");

  EXPECT_EQ(call_command(d, "list_local_lighthouse_history", R"({"projectId":"p"})"), "[]");
  EXPECT_EQ(call_command(d, "run_local_lighthouse",
                         R"({"projectId":"p","url":"http://a.test/","force":true,"strategy":"tablet"})"),
            "error: Unsupported Lighthouse device");
  EXPECT_EQ(call_command(d, "load_local_lighthouse_report", R"({"reportId":9})"), "error: Query returned no rows");
}

TEST(ToolCommands, ResourceFolderFromTheEnvironment) {
  test::ScopedEnv dir{"PELLARK_RESOURCE_DIR", "/opt/pellark/resources"};
  EXPECT_EQ(*resolve_app_resource_dir(), "/opt/pellark/resources");
}

}  // namespace
}  // namespace pellark
