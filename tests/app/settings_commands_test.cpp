#include "app/export.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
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
  // The same with staged parts (staged before the limit), copied in before the content.
  std::string id = export_parts().begin(elsewhere_.path() / "parts").value();
  ASSERT_TRUE(export_parts().add(id, 0, std::string(4096, 'p')).ok());
  db_.exec("INSERT INTO app_state(key,value) VALUES('export_directory:f',?1)", elsewhere_.path().string());
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto with_parts = export_analysis_file(db_.db(), "f", "out.csv", "tail", std::nullopt, id);
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(written.ok() ? "ok" : written.error(), "File too large");
  EXPECT_EQ(with_parts.ok() ? "ok" : with_parts.error(), "File too large");
  EXPECT_EQ(read_file(target), "previous");
  EXPECT_EQ(export_parts().open_sets(), 0u);
  fs::remove_all(elsewhere_.path() / "parts");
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

// A large export comes in parts: they are staged by the core (never under a
// name anyone can see) and written, followed by the final call's content, as
// one file replaced whole; the set is used up by that call, whatever its end.
TEST_F(ExportCommands, PartsAreWrittenAsOneFileByTheFinalCall) {
  auto begin = [&] {
    std::string id = call("begin_export_parts", "{}");
    EXPECT_EQ(id.size(), 34u) << id;  // 32 hexadecimal digits, quoted
    return id;
  };
  std::string id = begin();
  EXPECT_EQ(call("add_export_part", R"({"partsId":)" + id + R"(,"index":0,"content":"URL\n"})"), "4");
  EXPECT_EQ(call("add_export_part", R"({"partsId":)" + id + R"(,"index":1,"content":"é,1\n"})"), "9");
  EXPECT_EQ(call("add_export_part", R"({"partsId":)" + id + R"(,"index":2,"content":"","encoding":null})"), "9");
  // The staging folder shows nothing: the parts live in an unlinked file.
  EXPECT_TRUE(fs::is_empty(app_.data_dir / "export-parts"));
  fs::path target = downloads() / "project-3" / "links.csv";
  EXPECT_EQ(call("export_analysis_file",
                 R"({"projectId":"3","fileName":"links.csv","content":"b,2\n","partsId":)" + id + "}"),
            quoted(target));
  EXPECT_EQ(read_file(target), "URL\né,1\nb,2\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
  // Used up: the same id is gone.
  EXPECT_EQ(
      call("export_analysis_file", R"({"projectId":"3","fileName":"links.csv","content":"x","partsId":)" + id + "}"),
      std::string("error: ") + UNKNOWN_EXPORT_PARTS_TEXT);
  EXPECT_EQ(read_file(target), "URL\né,1\nb,2\n");

  // Through the save dialog, shown once every part is in; base64 parts
  // decoded each on its own.
  fs::path chosen = elsewhere_.path() / "shot.png";
  dialogs_->answer = chosen.string();
  id = begin();
  call("add_export_part", R"({"partsId":)" + id + R"(,"index":0,"content":"iVBORw==","encoding":"base64"})");
  EXPECT_EQ(call("save_export_file",
                 R"({"fileName":"shot.png","content":"DQoaCgD/","encoding":"base64","partsId":)" + id + "}"),
            quoted(chosen));
  EXPECT_EQ(read_file(chosen), std::string("\x89PNG\r\n\x1a\n\0\xff", 10));

  // Cancelled in the dialog: nothing written, the parts dropped.
  dialogs_->answer.reset();
  id = begin();
  call("add_export_part", R"({"partsId":)" + id + R"(,"index":0,"content":"a"})");
  EXPECT_EQ(call("save_export_file", R"({"fileName":"c.csv","content":"","partsId":)" + id + "}"), "null");
  EXPECT_EQ(call("add_export_part", R"({"partsId":)" + id + R"(,"index":1,"content":"b"})"),
            std::string("error: ") + UNKNOWN_EXPORT_PARTS_TEXT);
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere_.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(export_parts().open_sets(), 0u);
}

// Whatever is refused says why, drops the set (a later final call finds it
// gone and writes nothing) and leaves the file already there as it was.
TEST_F(ExportCommands, RefusedPartsDropTheSetAndKeepTheFile) {
  fs::path target = downloads() / "project-4" / "r.csv";
  fs::create_directories(target.parent_path());
  std::ofstream(target) << "previous";
  const std::string dropped = "; the export was dropped";
  struct Case {
    std::string args;  // after the partsId
    std::string error;
  } cases[] = {
      {R"("index":1,"content":"b")", "Export part 1 came where part 0 was expected" + dropped},
      {R"("index":0,"content":"ab*d","encoding":"base64")", "The export content is not valid base64" + dropped},
      {R"("index":0,"content":"a","encoding":"utf16")", "Unknown export encoding: utf16" + dropped},
      {R"("index":-1,"content":"a")", "Export part -1 came where part 0 was expected" + dropped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string id = call("begin_export_parts", "{}");
    std::string answer = call("add_export_part", R"({"partsId":)" + id + "," + c.args + "}");
    EXPECT_EQ(answer, "error: " + c.error);
    EXPECT_EQ(
        call("export_analysis_file", R"({"projectId":"4","fileName":"r.csv","content":"new","partsId":)" + id + "}"),
        std::string("error: ") + UNKNOWN_EXPORT_PARTS_TEXT);
    EXPECT_EQ(read_file(target), "previous");
  }
  // An id the core never gave, in either form.
  for (const char* id : {"\"../../etc/passwd\"", "\"0123456789abcdef0123456789abcdef\""}) {
    SCOPED_TRACE(id);
    const bool well_formed = std::string(id).size() == 34;
    const std::string expected =
        std::string("error: ") + (well_formed ? UNKNOWN_EXPORT_PARTS_TEXT : INVALID_EXPORT_PARTS_ID_TEXT);
    EXPECT_EQ(call("add_export_part", R"({"partsId":)" + std::string(id) + R"(,"index":0,"content":"a"})"), expected);
    EXPECT_EQ(call("save_export_file", R"({"fileName":"r.csv","content":"x","partsId":)" + std::string(id) + "}"),
              expected);
    EXPECT_EQ(call("drop_export_parts", R"({"partsId":)" + std::string(id) + "}"), well_formed ? "null" : expected);
  }
  // A bad name fails first and still drops the parts.
  std::string id = call("begin_export_parts", "{}");
  EXPECT_EQ(call("export_analysis_file", R"({"projectId":"4","fileName":"..","content":"","partsId":)" + id + "}"),
            "error: Invalid export file name");
  EXPECT_EQ(call("add_export_part", R"({"partsId":)" + id + R"(,"index":0,"content":"a"})"),
            std::string("error: ") + UNKNOWN_EXPORT_PARTS_TEXT);
  EXPECT_EQ(read_file(target), "previous");
  EXPECT_EQ(dialogs_->asked.size(), 0u);
  EXPECT_EQ(export_parts().open_sets(), 0u);
}

// The bounds of a set and of the sets together, and the idle time after
// which a set is dropped.
TEST(ExportParts, BoundedInSizeCountAndTime) {
  TempDir folder;
  auto now = std::chrono::steady_clock::time_point{};
  ExportParts parts({.part_bytes = 4, .total_bytes = 10, .parts = 3, .open_sets = 2, .idle = std::chrono::minutes(1)},
                    [&] { return now; });
  auto text = [](auto result) { return result.ok() ? std::to_string(*result) : result.error(); };
  const std::string dropped = "; the export was dropped";

  std::string a = parts.begin(folder.path()).value();
  EXPECT_EQ(text(parts.add(a, 0, "1234")), "4");
  EXPECT_EQ(text(parts.add(a, 1, "12345")), "An export part can be at most 4 bytes" + dropped);
  EXPECT_EQ(text(parts.add(a, 1, "1")), UNKNOWN_EXPORT_PARTS_TEXT);

  a = parts.begin(folder.path()).value();
  ASSERT_TRUE(parts.add(a, 0, "1234").ok());
  ASSERT_TRUE(parts.add(a, 1, "1234").ok());
  EXPECT_EQ(text(parts.add(a, 2, "123")), "An export can be at most 10 bytes" + dropped);

  a = parts.begin(folder.path()).value();
  for (std::int64_t i = 0; i < 3; ++i) ASSERT_TRUE(parts.add(a, i, "1").ok());
  EXPECT_EQ(text(parts.add(a, 3, "1")), "An export can have at most 3 parts" + dropped);

  // Two sets at most; one left unused for the idle time makes room.
  a = parts.begin(folder.path()).value();
  now += std::chrono::seconds(30);
  std::string b = parts.begin(folder.path()).value();
  auto third = parts.begin(folder.path());
  EXPECT_EQ(third.ok() ? "begun" : third.error(),
            "Too many exports are being prepared at once (2); let one finish or cancel it first");
  now += std::chrono::seconds(31);
  EXPECT_EQ(parts.open_sets(), 1u);  // `a`, unused for a minute, is gone
  EXPECT_EQ(text(parts.add(a, 0, "1")), UNKNOWN_EXPORT_PARTS_TEXT);
  EXPECT_EQ(text(parts.add(b, 0, "ab")), "2");  // `b` was used 31 s ago: kept, and now used again
  now += std::chrono::seconds(59);
  auto taken = parts.take(b);
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ((*taken)->bytes(), 2u);
  EXPECT_EQ(parts.open_sets(), 0u);
  EXPECT_TRUE(fs::is_empty(folder.path()));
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
