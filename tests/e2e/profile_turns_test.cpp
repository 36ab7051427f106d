// Login-profile calls and project deletions sent a few milliseconds apart on
// connections of their own, against the session's real keyring: the program
// runs each project's calls in the order they arrive, so every round ends as
// one of the two serial orders would, and nothing of a deleted project is
// left in the keychain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_dir.hpp"
#include "headless_process.hpp"
#include "lib/json.hpp"
#include "tools/auth_profiles.hpp"
#include "tools/keychain.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;
using testing_support::Headless;
using testing_support::TempDir;

constexpr int ROUNDS = 20;

std::string profile_args(const std::string& project, const std::string& name, const std::string& cookies) {
  JsonValue profile = JsonValue::object();
  profile.set("projectId", project);
  profile.set("name", name);
  profile.set("loginUrl", std::string());
  profile.set("loginFields", JsonValue::object());
  profile.set("cookies", cookies);
  JsonValue args = JsonValue::object();
  args.set("profile", std::move(profile));
  return to_json_text(args);
}

std::string project_args(const std::string& project, const std::string& name = "") {
  JsonValue args = JsonValue::object();
  args.set("projectId", project);
  if (!name.empty()) args.set("name", name);
  return to_json_text(args);
}

bool answered_ok(const std::string& answer) { return answer.find("\"ok\":true") != std::string::npos; }

// The names of the project's profile rows.
std::set<std::string> rows_of(Headless& app, const std::string& project) {
  std::set<std::string> names;
  const auto answer = parse_json(app.invoke("list_auth_profiles", project_args(project)));
  const JsonValue* value = answer.ok() ? answer->find("value") : nullptr;
  EXPECT_TRUE(value && value->is_array());
  if (value && value->is_array())
    for (const JsonValue& row : value->array_items()) names.insert(row.find("name")->string());
  return names;
}

// The accounts of the project's profile items in the keychain.
std::set<std::string> items_of(const std::string& project) {
  const auto accounts = profile_secret_accounts(CRAWL_AUTH_SERVICE);
  EXPECT_TRUE(accounts.ok()) << accounts.error();
  std::set<std::string> mine;
  if (accounts.ok())
    for (const std::string& account : *accounts)
      if (account.starts_with(project + ":")) mine.insert(account);
  return mine;
}

// The cookies of the profile as the keychain holds it, "" when there is none.
std::string stored_cookies(const std::string& project, const std::string& name) {
  auto secret = read_profile_secret(CRAWL_AUTH_SERVICE, auth_profile_account(project, name));
  if (!secret.ok()) return "";
  auto profile = auth_profile_input_from_json(*secret);
  return profile.ok() ? profile->cookies : "unreadable";
}

// Sends `first` now and `second` `gap` later, each on a connection of its
// own, and meanwhile a "now" command on a third; answers both answers.
struct Overlap {
  std::string first, second;
};
Overlap overlap(Headless& app, const std::string& first, const std::string& first_args, const std::string& second,
                const std::string& second_args, std::chrono::milliseconds gap) {
  Overlap answers;
  std::thread sending_first([&] { answers.first = app.invoke(first, first_args); });
  std::this_thread::sleep_for(gap);
  std::thread sending_second([&] { answers.second = app.invoke(second, second_args); });
  EXPECT_TRUE(answered_ok(app.invoke("load_selected_project", "{}")));
  sending_first.join();
  sending_second.join();
  return answers;
}

class ProfileTurns : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string probe = auth_profile_account(project("probe"), "Probe");
    auto stored = store_profile_secret(CRAWL_AUTH_SERVICE, probe, "{}");
    ASSERT_TRUE(stored.ok()) << "no usable Secret Service: " << stored.error();
    ASSERT_TRUE(delete_profile_secret(CRAWL_AUTH_SERVICE, probe).ok());
    ASSERT_GT(app.port(), 0) << app.first_line();
  }
  void TearDown() override {
    if (auto accounts = profile_secret_accounts(CRAWL_AUTH_SERVICE); accounts.ok())
      for (const std::string& account : *accounts)
        if (account.starts_with(project(""))) (void)delete_profile_secret(CRAWL_AUTH_SERVICE, account);
    EXPECT_EQ(app.stop(), 0);
  }
  // Ids unique to this process: the keyring is shared by parallel tests.
  static std::string project(const std::string& name) { return "turns-" + std::to_string(::getpid()) + "-" + name; }

  TempDir xdg;
  Headless app{xdg.path()};
};

// A delete of a profile and a save of the same profile 1-3 ms after it:
// both succeed, and the profile ends whole with the save's data (delete,
// then save) or gone whole, row and item (save, then delete).
TEST_F(ProfileTurns, ADeleteAndASaveOfOneProfileEndAsOneSerialOrder) {
  const std::string p = project("profile");
  int saved_last = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string fresh = "session=new-" + std::to_string(round);
    ASSERT_TRUE(answered_ok(app.invoke("save_auth_profile", profile_args(p, "Shop", "session=old"))));
    const Overlap answers = overlap(app, "delete_auth_profile", project_args(p, "Shop"), "save_auth_profile",
                                    profile_args(p, "Shop", fresh), std::chrono::milliseconds(1 + round % 3));
    EXPECT_TRUE(answered_ok(answers.first)) << answers.first;
    EXPECT_TRUE(answered_ok(answers.second)) << answers.second;

    const std::set<std::string> rows = rows_of(app, p);
    const std::string cookies = stored_cookies(p, "Shop");
    if (rows.empty()) {
      EXPECT_EQ(cookies, "") << "the save's item stayed without its row";
      // A later delete of the missing profile is refused, the keychain untouched.
      EXPECT_NE(app.invoke("delete_auth_profile", project_args(p, "Shop")).find("Authentication profile was not found"),
                std::string::npos);
    } else {
      ++saved_last;
      EXPECT_EQ(rows, std::set<std::string>{"Shop"});
      EXPECT_EQ(cookies, fresh);
      const std::string loaded = app.invoke("load_auth_profile", project_args(p, "Shop"));
      EXPECT_NE(loaded.find("\"cookies\":\"" + fresh + "\""), std::string::npos) << loaded;
      ASSERT_TRUE(answered_ok(app.invoke("delete_auth_profile", project_args(p, "Shop"))));
    }
    ASSERT_TRUE(items_of(p).empty());
  }
  std::cout << saved_last << " of " << ROUNDS << " rounds ran the delete first\n";
}

// A project's deletion and a save of a new profile of it 0-2 ms after it:
// both succeed, and the project ends with only the new profile, row and
// item (deletion, then save), or with nothing, no row and no item
// (save, then deletion).
TEST_F(ProfileTurns, AProjectDeletionAndASaveOfItsProfileEndAsOneSerialOrder) {
  int saved_last = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string p = project("deleted-" + std::to_string(round));
    ASSERT_TRUE(answered_ok(app.invoke("save_auth_profile", profile_args(p, "Old", "session=old"))));
    const Overlap answers = overlap(app, "delete_project_data", project_args(p), "save_auth_profile",
                                    profile_args(p, "New", "session=new"), std::chrono::milliseconds(round % 3));
    EXPECT_TRUE(answered_ok(answers.first)) << answers.first;
    EXPECT_TRUE(answered_ok(answers.second)) << answers.second;

    const std::set<std::string> rows = rows_of(app, p);
    if (rows.empty()) {
      EXPECT_EQ(items_of(p), std::set<std::string>{}) << "an item of the deleted project stayed";
    } else {
      ++saved_last;
      EXPECT_EQ(rows, std::set<std::string>{"New"});
      EXPECT_EQ(items_of(p), std::set<std::string>{auth_profile_account(p, "New")});
      EXPECT_EQ(stored_cookies(p, "New"), "session=new");
    }
    // A deletion now leaves nothing of the project either way.
    ASSERT_TRUE(answered_ok(app.invoke("delete_project_data", project_args(p))));
    EXPECT_TRUE(rows_of(app, p).empty());
    EXPECT_TRUE(items_of(p).empty());
  }
  std::cout << saved_last << " of " << ROUNDS << " rounds ran the deletion first\n";
}

}  // namespace
}  // namespace pellark
