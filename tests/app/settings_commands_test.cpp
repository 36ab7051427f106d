#include "app/export.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/command_call.hpp"
#include "../support/http_fixture.hpp"
#include "../support/temp_db.hpp"
#include "../support/temp_dir.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"
#include "app/settings.hpp"

namespace pellark {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDb;
using testing_support::TempDir;

TEST(ExportFileName, SanitisedCharacterByCharacter) {
  struct Case {
    const char* input;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"Report: é 1/2.csv", "Report____1_2.csv"},
      {"A-z_0.9", "A-z_0.9"},
      {"...", "..."},
      {"../etc/passwd", ".._etc_passwd"},
      {"日本.txt", "__.txt"},
      {"😀", "_"},
      {"a\xff"
       "b",
       "a_b"},
      {"tab\there", "tab_here"},
      {"", nullptr},
      {".", nullptr},
      {"..", nullptr},
  };
  for (const auto& c : cases) {
    auto name = sanitize_export_file_name(c.input);
    if (c.expected) {
      EXPECT_EQ(name.ok() ? *name : name.error(), c.expected) << c.input;
    } else {
      EXPECT_EQ(name.ok() ? *name : name.error(), "Invalid export file name") << c.input;
    }
  }
}

TEST(ExportFileName, DefaultFolderStaysUnderDownloads) {
  struct Case {
    const char* id;
    const char* last;
  } cases[] = {
      {"42", "project-42"},
      {" 7 ", "project-7"},
      {"", "default"},
      {" \t", "default"},
      {"/../../x", "project-_.._.._x"},
      {"..", "project-.."},
      {"a/b", "project-a_b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(default_export_directory("/home/u", c.id), fs::path("/home/u/Downloads/Pellark") / c.last) << c.id;
}

// A dialog host that records what it was asked and answers as told.
struct ScriptedDialogs : NativeDialogs {
  std::optional<std::string> answer;
  std::vector<std::string> asked;
  std::optional<std::string> save_file(const std::string& folder, const std::string& file_name) override {
    asked.push_back(folder + "|" + file_name);
    return answer;
  }
  std::optional<std::string> choose_folder(const std::optional<std::string>& start) override {
    asked.push_back(start.value_or("<none>"));
    return answer;
  }
};

class ExportCommands : public ::testing::Test {
 protected:
  std::string call(const std::string& name, const std::string& args) {
    return test::call_command(dispatcher_, name, args);
  }
  std::string setting(const std::string& key) {
    return db_.value<std::string>("SELECT coalesce((SELECT value FROM app_state WHERE key=?1),'<none>')", key);
  }
  static std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }
  fs::path downloads() const { return home_.path() / "Downloads" / "Pellark"; }

  TempDir home_;
  test::ScopedEnv home_env_{"HOME", home_.path().c_str()};
  TempDir elsewhere_;
  TempDb db_;
  std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
  AppHandle app_{home_.path() / "data", dialogs_};
  Dispatcher dispatcher_{command_table(), CommandState{&db_.db(), &app_}, 1};
};

TEST_F(ExportCommands, SelectedProjectAndExportFolderSettings) {
  EXPECT_EQ(call("load_selected_project", "{}"), R"("")");
  EXPECT_EQ(call("save_selected_project", R"({"projectId":" p 1 "})"), "null");
  EXPECT_EQ(call("load_selected_project", "{}"), R"(" p 1 ")");

  // Nothing stored, or only blanks stored: the default under $HOME, not created.
  EXPECT_EQ(call("load_export_directory", R"({"projectId":" 7 "})"), quoted(downloads() / "project-7"));
  EXPECT_EQ(call("load_export_directory", R"({"projectId":"  "})"), quoted(downloads() / "default"));
  db_.exec("INSERT INTO app_state(key,value) VALUES('export_directory:b','   ')");
  EXPECT_EQ(call("load_export_directory", R"({"projectId":"b"})"), quoted(downloads() / "project-b"));
  EXPECT_FALSE(fs::exists(downloads()));

  EXPECT_EQ(call("save_export_directory", R"({"projectId":"7","directory":"rel/dir"})"),
            "error: Export directory must be an absolute path");
  EXPECT_EQ(call("save_export_directory", R"({"projectId":"7","directory":"  "})"),
            "error: Export directory must be an absolute path");
  fs::path target = elsewhere_.path() / "a" / "b";
  EXPECT_EQ(call("save_export_directory", R"({"projectId":"7","directory":"  )" + target.string() + " \"}"), "null");
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(setting("export_directory:7"), target.string());
  EXPECT_EQ(call("load_project_export_settings", R"({"projectId":"7"})"),
            R"({"saveToDirectory":false,"directory":)" + quoted(target) + "}");

  // Off: the directory is ignored, not even checked.
  EXPECT_EQ(call("save_project_export_settings", R"({"projectId":"q","saveToDirectory":false,"directory":"rel"})"),
            "null");
  EXPECT_EQ(setting("export_to_directory:q"), "false");
  EXPECT_EQ(setting("export_directory:q"), "<none>");
  // On: the folder is checked and stored first.
  EXPECT_EQ(call("save_project_export_settings", R"({"projectId":"q","saveToDirectory":true,"directory":"rel"})"),
            "error: Export directory must be an absolute path");
  EXPECT_EQ(setting("export_to_directory:q"), "false");
  EXPECT_EQ(call("save_project_export_settings",
                 R"({"projectId":"q","saveToDirectory":true,"directory":)" + quoted(target) + "}"),
            "null");
  EXPECT_EQ(call("load_project_export_settings", R"({"projectId":"q"})"),
            R"({"saveToDirectory":true,"directory":)" + quoted(target) + "}");
  db_.exec("UPDATE app_state SET value='TRUE' WHERE key='export_to_directory:q'");
  EXPECT_EQ(call("load_project_export_settings", R"({"projectId":"q"})").substr(0, 25), R"({"saveToDirectory":false,)");

  // A folder that cannot be created is the system's error, and nothing is stored.
  std::ofstream(elsewhere_.path() / "file") << "x";
  EXPECT_EQ(call("save_export_directory",
                 R"({"projectId":"z","directory":)" + quoted(elsewhere_.path() / "file" / "sub") + "}"),
            "error: Not a directory");
  EXPECT_EQ(setting("export_directory:z"), "<none>");

  test::ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(call("load_export_directory", R"({"projectId":"none"})"), "error: Cannot locate the user home directory");
  EXPECT_EQ(call("load_export_directory", R"({"projectId":"7"})"), quoted(target));  // stored: no home needed
}

TEST_F(ExportCommands, ExportAnalysisFileWritesIntoTheProjectFolder) {
  std::string path =
      call("export_analysis_file", R"({"projectId":"42","fileName":"Report: é 1/2.csv","content":"a,b\n"})");
  fs::path expected = downloads() / "project-42" / "Report____1_2.csv";
  EXPECT_EQ(path, quoted(expected));
  EXPECT_EQ(read_file(expected), "a,b\n");
  // Replaced whole, and no temporary file is left beside it.
  call("export_analysis_file", R"({"projectId":"42","fileName":"Report: é 1/2.csv","content":"c"})");
  EXPECT_EQ(read_file(expected), "c");
  EXPECT_EQ(std::distance(fs::directory_iterator(expected.parent_path()), fs::directory_iterator()), 1);

  EXPECT_EQ(call("export_analysis_file", R"({"projectId":"42","fileName":"...","content":"x"})"),
            quoted(downloads() / "project-42" / "..."));
  for (const char* name : {"..", ".", ""})
    EXPECT_EQ(
        call("export_analysis_file", std::string(R"({"projectId":"n","fileName":")") + name + R"(","content":"x"})"),
        "error: Invalid export file name");
  EXPECT_FALSE(fs::exists(downloads() / "project-n"));

  // An id cannot lead the default folder out of Downloads/Pellark.
  EXPECT_EQ(call("export_analysis_file", R"({"projectId":"/../../x","fileName":"f.txt","content":"x"})"),
            quoted(downloads() / "project-_.._.._x" / "f.txt"));
  EXPECT_FALSE(fs::exists(home_.path() / "x"));

  // A stored folder removed meanwhile is made again.
  fs::path stored = elsewhere_.path() / "exports";
  call("save_export_directory", R"({"projectId":"s","directory":)" + quoted(stored) + "}");
  fs::remove_all(stored);
  EXPECT_EQ(call("export_analysis_file", R"({"projectId":"s","fileName":"r.md","content":"# r"})"),
            quoted(stored / "r.md"));

  // A folder that cannot be made: the system's error, no file.
  std::ofstream(elsewhere_.path() / "plain") << "x";
  db_.exec("INSERT INTO app_state(key,value) VALUES('export_directory:bad',?1)",
           (elsewhere_.path() / "plain").string());
  EXPECT_EQ(call("export_analysis_file", R"({"projectId":"bad","fileName":"r.md","content":"x"})").substr(0, 7),
            "error: ");
  EXPECT_EQ(read_file(elsewhere_.path() / "plain"), "x");
}

// A write that fails midway (here: the file-size limit) keeps the previous
// file whole under its name and leaves no temporary file behind.
TEST_F(ExportCommands, FailedWriteLeavesNoPartialFile) {
  fs::path target = elsewhere_.path() / "out.csv";
  std::ofstream(target) << "previous";
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Status written = write_file_replacing(target, std::string(4096, 'z'));
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(written.ok() ? "ok" : written.error(), "File too large");
  EXPECT_EQ(read_file(target), "previous");
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere_.path()), fs::directory_iterator()), 1);

  // A target that is a folder cannot be replaced.
  fs::create_directory(elsewhere_.path() / "folder");
  EXPECT_FALSE(write_file_replacing(elsewhere_.path() / "folder", "x").ok());
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere_.path()), fs::directory_iterator()), 2);
}

TEST_F(ExportCommands, SaveDialogWritesWhereTheUserChose) {
  fs::path chosen = elsewhere_.path() / "picked.csv";
  dialogs_->answer = chosen.string();
  EXPECT_EQ(call("save_export_file", R"({"fileName":"a b.csv","content":"1,2"})"), quoted(chosen));
  EXPECT_EQ(read_file(chosen), "1,2");
  ASSERT_EQ(dialogs_->asked.size(), 1u);
  EXPECT_EQ(dialogs_->asked[0], (home_.path() / "Downloads").string() + "|a_b.csv");

  dialogs_->answer.reset();
  EXPECT_EQ(call("save_export_file", R"({"fileName":"b.csv","content":"x"})"), "null");
  EXPECT_EQ(call("save_export_file", R"({"fileName":"..","content":"x"})"), "error: Invalid export file name");
  EXPECT_EQ(dialogs_->asked.size(), 2u);  // the refused name never reached a dialog
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere_.path()), fs::directory_iterator()), 1);

  test::ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(call("save_export_file", R"({"fileName":"b.csv","content":"x"})"),
            "error: Cannot locate the user home directory");
}

// A binary export (the rendered screenshot) arrives as base64 and is written
// as its bytes, through the export folder and the save dialog alike, under the
// same name rules; content that does not decode writes nothing and asks
// nothing.
TEST_F(ExportCommands, Base64ContentIsWrittenAsItsBytes) {
  const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
  const std::string sent = R"("content":"iVBORw0KGgoA/w==","encoding":"base64")";
  EXPECT_EQ(call("export_analysis_file", R"({"projectId":"7","fileName":"rendered page.png",)" + sent + "}"),
            quoted(downloads() / "project-7" / "rendered_page.png"));
  EXPECT_EQ(read_file(downloads() / "project-7" / "rendered_page.png"), png);

  fs::path chosen = elsewhere_.path() / "shot.png";
  dialogs_->answer = chosen.string();
  EXPECT_EQ(call("save_export_file", R"({"fileName":"rendered-page.png",)" + sent + "}"), quoted(chosen));
  EXPECT_EQ(read_file(chosen), png);
  EXPECT_EQ(dialogs_->asked.size(), 1u);

  for (const char* bad : {"iVBORw0KGgo", "iVBO Rw0K", "iV=BORw0", "iVBORw0K\\nGgo=", "====", "ab*d"}) {
    SCOPED_TRACE(bad);
    const std::string args = std::string(R"("fileName":"bad.png","content":")") + bad + R"(","encoding":"base64")";
    EXPECT_EQ(call("export_analysis_file", R"({"projectId":"b",)" + args + "}"),
              "error: The export content is not valid base64");
    EXPECT_EQ(call("save_export_file", "{" + args + "}"), "error: The export content is not valid base64");
  }
  EXPECT_EQ(call("save_export_file", R"({"fileName":"a.png","content":"","encoding":"utf16"})"),
            "error: Unknown export encoding: utf16");
  EXPECT_FALSE(fs::exists(downloads() / "project-b"));
  EXPECT_EQ(dialogs_->asked.size(), 1u);  // nothing that failed reached a dialog
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere_.path()), fs::directory_iterator()), 1);

  // Without an encoding the content is text, written as sent.
  EXPECT_EQ(call("save_export_file", R"({"fileName":"t.txt","content":"iVBORw0KGgoA/w==","encoding":null})"),
            quoted(chosen));
  EXPECT_EQ(read_file(chosen), "iVBORw0KGgoA/w==");
}

TEST_F(ExportCommands, FolderPickerStartsInAnAbsoluteCurrentFolder) {
  dialogs_->answer = "/picked";
  EXPECT_EQ(call("choose_export_directory", R"({"current":"/start/here"})"), R"("/picked")");
  EXPECT_EQ(call("choose_export_directory", R"({"current":" /start"})"), R"("/picked")");
  EXPECT_EQ(call("choose_export_directory", R"({"current":""})"), R"("/picked")");
  EXPECT_EQ(dialogs_->asked, (std::vector<std::string>{"/start/here", "<none>", "<none>"}));
  dialogs_->answer.reset();
  EXPECT_EQ(call("choose_export_directory", R"({"current":"/start"})"), "null");
}

// The settings view's figures, measured in the application's data folder.
TEST_F(ExportCommands, SystemUsageOfTheDataFolder) {
  fs::create_directories(app_.data_dir);
  std::ofstream(app_.data_dir / "pellark.sqlite3") << std::string(100, 'd');
  std::ofstream(app_.data_dir / "pellark.sqlite3-wal") << std::string(10, 'w');
  auto usage = parse_json(call("get_system_usage", "{}"));
  ASSERT_TRUE(usage.ok());
  std::vector<std::string> keys;
  for (const auto& [key, value] : usage->members()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"processCpuPercent", "processMemoryBytes", "systemMemoryUsedBytes",
                                            "systemMemoryTotalBytes", "localDatabaseBytes", "appDataBytes",
                                            "diskAvailableBytes", "diskTotalBytes", "logicalCpuCount"}));
  EXPECT_EQ(usage->find("localDatabaseBytes")->to_u64(), 110u);
  EXPECT_EQ(usage->find("appDataBytes")->to_u64(), 110u);
}

// Without a desktop window (the headless host) every dialog is cancelled.
TEST(ExportHeadless, DialogsAnswerCancelled) {
  TempDir home;
  test::ScopedEnv home_env("HOME", home.path().c_str());
  AppHandle app{home.path(), nullptr};
  EXPECT_EQ(save_export_file(app, "r.csv", "x").value(), std::nullopt);
  EXPECT_EQ(choose_export_directory(app, "/tmp").value(), std::nullopt);
  EXPECT_TRUE(fs::is_empty(home.path()));
}

}  // namespace
}  // namespace pellark
