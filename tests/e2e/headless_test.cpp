// Starts the real program with `--headless` and talks to its command bridge
// over HTTP, as the page would.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_dir.hpp"
#include "headless_process.hpp"
#include "lib/json.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;
using testing_support::Headless;
using testing_support::TempDir;

// Builds a refused call's answer as the compact JSON text that invoke returns, with "error" ahead
// of "ok", so expected answers compare as whole strings; write_json_string escapes the message, so
// quotes or backticks in it need no care at the call sites.
std::string error_answer(const std::string& text) {
  std::string out = R"({"error":)";
  write_json_string(out, text);
  return out + R"(,"ok":false})";
}

// With --host-file the line is also in that file, owner-only and whole, by
// the time it is printed; a stale file of an earlier run is replaced.
TEST(Headless, PrintsOneLineAndStopsCleanly) {
  // Each run gets its own data folder through XDG_DATA_HOME, so no run sees another's database.
  TempDir xdg;
  const auto host_file = xdg.path() / "host.json";
  // A stale host file with looser permissions is placed first, so the checks below show it
  // replaced and its mode tightened rather than merely created.
  std::ofstream(host_file) << "from an earlier run";
  std::filesystem::permissions(host_file, std::filesystem::perms(0644));
  // The given token reaches the child through PELLARK_BRIDGE_TOKEN, so the printed line can be
  // matched exactly.
  Headless app(xdg.path(), "given-token", {"--host-file", host_file.string()});
  ASSERT_GT(app.port(), 0) << app.first_line();
  // The expected text ends in "\n" because fgets keeps the newline in first_line.
  EXPECT_EQ(app.first_line(), R"({"url":"http://127.0.0.1:)" + std::to_string(app.port()) +
                                  R"(","token":"given-token",)" + R"("page":"http://127.0.0.1:)" +
                                  std::to_string(app.port()) + R"(/#token=given-token",)" +
                                  R"("gateway":"https://127.0.0.1:18443"})" + "\n");
  // Starting is enough to create the database under the app folder; no call has been made yet.
  EXPECT_TRUE(std::filesystem::exists(xdg.path() / "com.orvantis.pellark" / "pellark.sqlite3"));
  std::ifstream written(host_file);
  // Comparing the whole file with the printed line, newline included, shows the file was written
  // whole.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), app.first_line());
  EXPECT_EQ(std::filesystem::status(host_file).permissions(), std::filesystem::perms(0600));
  // Listing the folder catches a temporary file that could be left beside host.json while it is
  // written.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(xdg.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"com.orvantis.pellark", "host.json"}));  // no temporary file left
  // stop sends SIGTERM and answers the exit status; 0 means the program ended on its own within
  // wait_exit's limit.
  EXPECT_EQ(app.stop(), 0);
}

// Each case breaks the data folder before the start; the program must print no line, exit with 1,
// and give its reason on stderr.
TEST(Headless, SetupFailuresEndTheStartWithTheirText) {
  struct Case {
    const char* what;
    bool folder_is_file;
    const char* expected;
  };
  for (const Case& c : {Case{"data folder taken by a file", true, "Failed to setup app: "},
                        Case{"database that is not SQLite", false, "Failed to setup app: The database file "}}) {
    TempDir xdg;
    auto folder = xdg.path() / "com.orvantis.pellark";
    // A plain file where the app folder belongs leaves no folder to create.
    if (c.folder_is_file) {
      std::ofstream(folder) << "x";
    } else {
      std::filesystem::create_directories(folder);
      // Text in place of the database makes the open fail, so the message names the database file.
      std::ofstream(folder / "pellark.sqlite3") << "this is plain text and certainly not a database file";
    }
    Headless app(xdg.path());
    // No first line also leaves port at 0, since the port is read from that line.
    EXPECT_EQ(app.first_line(), "") << c.what;
    // wait_exit polls 400 times 50 ms, 20 s in all, and answers -1 if the program is still running
    // then.
    EXPECT_EQ(app.wait_exit(), 1) << c.what;
    // read_all reads to end of file, which comes once the exited child's write end of the pipe is
    // closed.
    std::string err = app.stderr_text();
    EXPECT_TRUE(err.starts_with(c.expected)) << c.what << ": " << err;
    // The message must carry a reason after the prefix, not just the prefix and a newline.
    EXPECT_GT(err.size(), std::string("Failed to setup app: \n").size()) << c.what;
  }
}

TEST(Headless, DecodesArgumentsAsTheCommandTableSays) {
  TempDir xdg;
  Headless app(xdg.path());
  ASSERT_GT(app.port(), 0);
  // Composes the bridge's message for an argument that failed to decode; missing wraps the detail
  // given when a required key is absent.
  auto invalid = [](const char* key, const char* command, const std::string& detail) {
    return error_answer(std::string("invalid args `") + key + "` for command `" + command + "`: " + detail);
  };
  auto missing = [&](const char* key, const char* command) {
    return invalid(key, command, std::string("command ") + command + " missing required key " + key);
  };
  // Decoding let the call through to the command, whatever the command
  // itself answers.
  const std::string accepted = "accepted";
  struct Case {
    const char* command;
    const char* body;
    std::string expected;
  };
  // Each case pins the exact answer, or only that decoding let the call through;
  // 9223372036854775808 is 2^63, one past the largest i64, while -3 decodes and fails in the
  // command itself.
  const std::vector<Case> cases = {
      {"no_such_command", "{}", error_answer("Command no_such_command not found")},
      {"Load_Selected_Project", "{}", error_answer("Command Load_Selected_Project not found")},
      {"load_crawl", "{}", missing("crawlId", "load_crawl")},
      {"load_crawl", R"({"crawlId":"5"})",
       invalid("crawlId", "load_crawl", R"(invalid type: string "5", expected i64)")},
      {"load_crawl", R"({"crawlId":2.5})",
       invalid("crawlId", "load_crawl", "invalid type: floating point `2.5`, expected i64")},
      {"load_crawl", R"({"crawlId":9223372036854775808})",
       invalid("crawlId", "load_crawl", "invalid value: integer `9223372036854775808`, expected i64")},
      {"load_crawl", R"({"crawlId":-3})", error_answer("Query returned no rows")},
      {"get_live_crawl_page", R"({"projectId":"p","offset":-1,"limit":5})",
       invalid("offset", "get_live_crawl_page", "invalid value: integer `-1`, expected usize")},
      // The first argument in table order that fails is the one reported.
      {"get_live_crawl_page", R"({"offset":-1})", missing("projectId", "get_live_crawl_page")},
      {"get_live_crawl_page", R"({"projectId":7,"limit":-1})",
       invalid("projectId", "get_live_crawl_page", "invalid type: integer `7`, expected a string")},
      {"delete_extraction_schema", R"({"projectId":5})", missing("schemaId", "delete_extraction_schema")},
      {"set_issue_ignored", R"({"projectId":"p","issueId":"i","ignored":"true"})",
       invalid("ignored", "set_issue_ignored", R"(invalid type: string "true", expected a boolean)")},
      {"save_selected_project", R"({"projectId":null})",
       invalid("projectId", "save_selected_project", "invalid type: null, expected a string")},
      {"crawl_site", R"({"startUrl":"https://a.test/","limit":5,"options":"all"})",
       invalid("options", "crawl_site", R"(invalid type: string "all", expected struct CrawlOptions)")},
      {"save_crawl", R"({"projectId":"p","startUrl":"u","rows":{}})",
       invalid("rows", "save_crawl", "invalid type: map, expected a sequence")},
      // Records are read with their own readers' messages.
      {"save_crawl", R"({"projectId":"p","startUrl":"u","rows":[{}]})",
       invalid("rows", "save_crawl", "missing field `url`")},
      // A number no count can hold is refused naming its option.
      {"crawl_site", R"({"startUrl":"u","limit":1,"options":{"timeout":-1}})",
       invalid("options", "crawl_site", "Request timeout must be a whole number from 1 to 120")},
      {"list_crawl_segments", R"({"projectId":"p"})", R"({"ok":true,"value":[]})"},
      // Optional arguments may be missing or null. (The jobs start: their
      // site is a loopback address, refused as private, so nothing is looked
      // up or sent.)
      {"start_crawl_job", R"({"projectId":"p","startUrl":"http://127.0.6.40:9/","limit":10})", accepted},
      {"start_crawl_job", R"({"projectId":"p","startUrl":"http://127.0.6.40:9/","limit":10,"options":null})", accepted},
      {"gateway_notifications", "{}", accepted},
      {"gateway_notifications", R"({"after":null})", accepted},
      // Keys no argument uses are ignored.
      {"load_selected_project", R"({"projectId":"ignored","x":[1,{"y":2}]})", R"({"ok":true,"value":""})"},
  };
  // The "accepted" marker stands for any answer without "invalid args"; every other case must
  // match in full.
  for (const Case& c : cases) {
    std::string answer = app.invoke(c.command, c.body);
    if (c.expected == accepted)
      EXPECT_EQ(answer.find("invalid args"), std::string::npos) << c.command << " " << c.body << ": " << answer;
    else
      EXPECT_EQ(answer, c.expected) << c.command << " " << c.body;
  }

  // An octet-stream body arrives as a bytes payload, which has no keys, so even a required string
  // argument cannot be found in it.
  auto bytes = app.post("save_selected_project", "raw", {{"Authorization", "Bearer " + app.token()}},
                        "application/octet-stream");
  ASSERT_TRUE(bytes);
  // Parsing and reprinting puts the answer in the compact form error_answer builds.
  EXPECT_EQ(to_json_text(*parse_json(bytes->body)),
            error_answer("invalid args `projectId` for command `save_selected_project`: command "
                         "save_selected_project expected a value for key projectId but the IPC call "
                         "used a bytes payload"));
}

// The inner scope stops the first run before the second opens the same folder, so the value can
// only come from the database.
TEST(Headless, SelectedProjectIsKeptAcrossStarts) {
  TempDir xdg;
  {
    Headless app(xdg.path());
    // An empty body is taken as no arguments, and an empty string is answered while nothing is
    // stored.
    EXPECT_EQ(app.invoke("load_selected_project", ""), R"({"ok":true,"value":""})");
    // An id with quotes shows the value is kept and answered escaped, byte for byte.
    EXPECT_EQ(app.invoke("save_selected_project", R"({"projectId":"proj \"7\""})"), R"({"ok":true,"value":null})");
    EXPECT_EQ(app.invoke("load_selected_project", "{}"), R"({"ok":true,"value":"proj \"7\""})");
    EXPECT_EQ(app.stop(), 0);
  }
  // This run is never stopped here; Headless's destructor stops it.
  Headless again(xdg.path());
  EXPECT_EQ(again.invoke("load_selected_project", "{}"), R"({"ok":true,"value":"proj \"7\""})");
}

// A missing or wrong token is refused with 401; a right token from a foreign origin or host is
// refused with 403.
TEST(Headless, RefusesCallsWithoutTheTokenOrFromAnotherOrigin) {
  TempDir xdg;
  Headless app(xdg.path());
  ASSERT_GT(app.port(), 0);
  std::string own = "http://127.0.0.1:" + std::to_string(app.port());
  std::string bearer = "Bearer " + app.token();
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  };
  // The wrong token has the real one's length, so only its content differs from the real token.
  const std::vector<Case> cases = {
      {"no token", {}, 401},
      {"wrong token", {{"Authorization", "Bearer " + std::string(app.token().size(), 'a')}}, 401},
      {"token without scheme", {{"Authorization", app.token()}}, 401},
      {"foreign origin", {{"Authorization", bearer}, {"Origin", "http://evil.test"}}, 403},
      {"other loopback port", {{"Authorization", bearer}, {"Origin", "http://127.0.0.1:1"}}, 403},
      {"foreign host", {{"Authorization", bearer}, {"Host", "evil.test:" + std::to_string(app.port())}}, 403},
      {"own origin", {{"Authorization", bearer}, {"Origin", own}}, 200},
  };
  // Every case posts the same save, so only the case answered 200 can change the stored project.
  for (const Case& c : cases) {
    auto res = app.post("save_selected_project", R"({"projectId":"x"})", c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
  }
  // Only the one call that was let in reached the database.
  EXPECT_EQ(app.invoke("load_selected_project", "{}"), R"({"ok":true,"value":"x"})");

  // A plain client sends no Authorization header, so the event stream is refused like an
  // unauthorized command call.
  httplib::Client client("127.0.0.1", app.port());
  auto events = client.Get("/events");
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 401);
}

}  // namespace
}  // namespace pellark
