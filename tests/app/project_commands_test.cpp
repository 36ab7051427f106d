/*
 * Runs every project command through the command surface in order, as one project's life. Each
 * step's arguments and expected answer use $P for a per-process project ID, and database
 * timestamps are masked so answers compare exactly. The dispatcher gets the temporary database and
 * a CrawlJobs instance. Later steps depend on earlier ones: the ids, the deletions and
 * delete_project_data clearing what was saved. A final check reads the auth-profile secret store
 * directly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "../support/command_call.hpp"
#include "../support/temp_db.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"
#include "jobs/crawl_jobs.hpp"
#include "tools/auth_profiles.hpp"
#include "tools/keychain.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;

// The answer's JSON text, or "error: {text}"; database times become "T".
std::string answer_text(Dispatcher& d, const std::string& name, const std::string& args) {
  // Matches the YYYY-MM-DD HH:MM:SS form, so updatedAt values compare as "T".
  static const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  return std::regex_replace(test::call_command(d, name, args), time, "T");
}

// Every project command through the command surface, in one project's life:
// argument keys, argument order and the JSON of each answer.
TEST(ProjectCommands, AnswerThroughTheCommandSurface) {
  testing_support::TempDb t;
  CrawlJobs jobs;
  Dispatcher d(command_table(), CommandState{&t.db(), nullptr, &jobs}, 1);
  // Carries the process id, so the auth-profile secret checked at the end, which lives outside the
  // temporary database, is named differently in each test process.
  const std::string p = "cmd-" + std::to_string(::getpid());
  auto with_p = [&](std::string text) {
    // Each search starts again from the beginning; it still ends because p, "cmd-" and digits,
    // holds no "$P".
    for (std::size_t at; (at = text.find("$P")) != std::string::npos;) text.replace(at, 2, p);
    return text;
  };
  struct Step {
    const char* command;
    const char* args;
    const char* answer;
  };
  // The first ids are 1 on a fresh database, and " Blog " is saved trimmed as "Blog". configJson
  // is kept as the same text, spaces included. delete_project_data trims " $P " and clears config
  // profiles, auth profiles and Google properties, which then load as empty strings; a blank ID is
  // refused.
  const std::vector<Step> steps = {
      {"save_crawl_segment", R"({"projectId":"$P","name":" Blog ","field":"url","operator":"regex","value":"^/b"})",
       "1"},
      {"save_crawl_segment", R"({"projectId":"$P","name":"X","field":"url","operator":"regex","value":"("})",
       "error: Invalid segment regex: missing ): ("},
      {"list_crawl_segments", R"({"projectId":"$P"})",
       R"([{"id":1,"projectId":"$P","name":"Blog","field":"url","operator":"regex","value":"^/b","position":0}])"},
      {"delete_crawl_segment", R"({"projectId":"$P","segmentId":1})", "null"},
      {"list_crawl_segments", R"({"projectId":"$P"})", "[]"},
      {"save_extraction_schema", R"({"projectId":"$P","name":"H1","mode":"css","expression":"h1"})", "1"},
      {"list_extraction_schemas", R"({"projectId":"$P"})",
       R"([{"id":1,"projectId":"$P","name":"H1","mode":"css","expression":"h1","updatedAt":"T"}])"},
      {"delete_extraction_schema", R"({"schemaId":1,"projectId":"$P"})", "null"},
      {"save_crawl_config_profile", R"({"projectId":"$P","name":"Deep","configJson":"{ \"maxDepth\": 9 }"})", "1"},
      {"list_crawl_config_profiles", R"({"projectId":"$P"})",
       R"([{"id":1,"projectId":"$P","name":"Deep","configJson":"{ \"maxDepth\": 9 }","updatedAt":"T"}])"},
      {"save_project_google_properties", R"({"projectId":"$P","gscProperty":"sc-domain:e.test","ga4Property":""})",
       "null"},
      {"load_project_google_properties", R"({"projectId":"$P"})",
       R"({"gscProperty":"sc-domain:e.test","ga4Property":""})"},
      {"save_auth_profile",
       R"({"profile":{"projectId":"$P","name":"Shop","loginUrl":"https://e.test/in","loginFields":{"u":"me"},"cookies":""}})",
       "null"},
      {"list_auth_profiles", R"({"projectId":"$P"})",
       R"([{"name":"Shop","loginUrl":"https://e.test/in","updatedAt":"T"}])"},
      {"load_auth_profile", R"({"projectId":"$P","name":"Shop"})",
       R"({"projectId":"$P","name":"Shop","loginUrl":"https://e.test/in","loginFields":{"u":"me"},"cookies":""})"},
      {"delete_project_data", R"({"projectId":" $P "})", "null"},
      {"list_crawl_config_profiles", R"({"projectId":"$P"})", "[]"},
      {"list_auth_profiles", R"({"projectId":"$P"})", "[]"},
      {"load_project_google_properties", R"({"projectId":"$P"})", R"({"gscProperty":"","ga4Property":""})"},
      {"delete_project_data", R"({"projectId":" "})", "error: Project ID is required"},
  };
  for (const Step& step : steps)
    EXPECT_EQ(answer_text(d, step.command, with_p(step.args)), with_p(step.answer)) << step.command << " " << step.args;
  // After delete_project_data, the Shop profile's secret can no longer be read.
  EXPECT_FALSE(read_profile_secret(CRAWL_AUTH_SERVICE, auth_profile_account(p, "Shop")).ok());
  // Stopped explicitly while jobs and t, which it was given, are still in scope.
  d.stop();
}

}  // namespace
}  // namespace pellark
