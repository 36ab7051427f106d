/*
 * Checks that an authentication profile is split between two stores. save_auth_profile validates
 * the input, then writes a row to auth_profiles holding the trimmed name, login URL and keychain
 * account. It puts the whole input, cookies and login fields included, into the secret store under
 * CRAWL_AUTH_SERVICE and the account from auth_profile_account. load_auth_profile and
 * delete_auth_profile find the row and then read or remove its item. Items outlive the temporary
 * database, so the accounts are built from PROJECT and the fixture removes the items the tests may
 * have made.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../support/temp_db.hpp"
#include "store/project_rows.hpp"
#include "tools/auth_profiles.hpp"
#include "tools/keychain.hpp"

namespace pellark {
namespace {

using testing_support::TempDb;

// A project id unique to this process: the keyring is shared by parallel
// test binaries.
const std::string PROJECT = "auth-" + std::to_string(::getpid());

// Builds an input for PROJECT; the login fields are copied into loginFields pair by pair, so the
// default empty map leaves it empty.
AuthProfileInput profile(std::string name, std::string login_url, std::string cookies,
                         std::map<std::string, std::string> fields = {}) {
  AuthProfileInput p;
  p.projectId = PROJECT;
  p.name = std::move(name);
  p.loginUrl = std::move(login_url);
  p.cookies = std::move(cookies);
  for (auto& [k, v] : fields) p.loginFields.emplace(k, v);
  return p;
}

class AuthProfiles : public ::testing::Test {
 protected:
  // Deleting an item that is already gone succeeds, and any error is ignored anyway, so every name
  // the tests save under PROJECT is removed whether or not this test made it; the joined-id test
  // removes its own other accounts.
  void TearDown() override {
    for (const char* name : {"Shop", "Admin", "Form", "Broken"})
      (void)delete_profile_secret(CRAWL_AUTH_SERVICE, auth_profile_account(PROJECT, name));
  }
  // A fresh database per test, so row counts start at zero.
  TempDb t;
};

TEST_F(AuthProfiles, SaveValidation) {
  struct Case {
    AuthProfileInput input;
    const char* error;
  };
  // A project id of one space counts as blank, as does a tab for the name in the next case: both
  // are judged after trimming.
  auto blank_project = profile("Shop", "", "a=b");
  blank_project.projectId = " ";
  // Login fields alone are not enough, so the third case gets the URL-or-cookie message; a URL
  // that is given must be absolute HTTP(S) even when a cookie is present, as the mailto case
  // shows.
  const std::vector<Case> cases = {
      {blank_project, "Project and profile name are required"},
      {profile("\t", "https://e.test/login", ""), "Project and profile name are required"},
      {profile("Shop", " ", " ", {{"user", "me"}}), "Add a login URL or a session cookie"},
      {profile("Shop", "/login", ""), "Login URL must be absolute"},
      {profile("Shop", "https://", ""), "Login URL must be absolute"},
      {profile("Shop", "ftp://e.test/login", ""), "Login URL must use HTTP(S)"},
      {profile("Shop", "mailto:me@e.test", "a=b"), "Login URL must use HTTP(S)"},
  };
  // Each failed save must leave nothing behind, which the row count and the missing Shop item
  // check after the loop.
  for (const auto& c : cases) {
    auto saved = save_auth_profile(t.db(), c.input);
    ASSERT_FALSE(saved.ok()) << c.input.name << " " << c.input.loginUrl;
    EXPECT_EQ(saved.error(), c.error);
  }
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM auth_profiles"), 0);
  EXPECT_FALSE(read_profile_secret(CRAWL_AUTH_SERVICE, auth_profile_account(PROJECT, "Shop")).ok());
}

TEST_F(AuthProfiles, TheSecretLivesInTheKeychainOnly) {
  // Name and URL carry surrounding spaces so the row can be seen to hold trimmed values.
  auto saved = save_auth_profile(
      t.db(), profile(" Shop ", " https://e.test/login ", "sid=cookie-secret-1", {{"password", "field-secret-2"}}));
  ASSERT_TRUE(saved.ok()) << saved.error();
  const std::string account = auth_profile_account(PROJECT, "Shop");
  // The account joins the project and the trimmed name with a colon.
  EXPECT_EQ(account, PROJECT + ":Shop");
  EXPECT_EQ(t.value<std::string>("SELECT keychain_account FROM auth_profiles"), account);
  EXPECT_EQ(t.value<std::string>("SELECT login_url FROM auth_profiles"), "https://e.test/login");

  auto secret = read_profile_secret(CRAWL_AUTH_SERVICE, account);
  ASSERT_TRUE(secret.ok()) << secret.error();
  EXPECT_NE(secret->find("cookie-secret-1"), std::string::npos);
  EXPECT_NE(secret->find("field-secret-2"), std::string::npos);
  // The whole database file is searched as bytes, so the check covers more than the columns a
  // query would return.
  const std::string on_disk = t.file_bytes();
  ASSERT_NE(on_disk.find(account), std::string::npos);            // the row is there...
  EXPECT_EQ(on_disk.find("cookie-secret-1"), std::string::npos);  // ...its secrets are not
  EXPECT_EQ(on_disk.find("field-secret-2"), std::string::npos);

  // Stored under the trimmed name, loaded only by it; the profile comes back untrimmed.
  auto loaded = load_auth_profile(t.db(), PROJECT, "Shop");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->name, " Shop ");
  EXPECT_EQ(loaded->loginUrl, " https://e.test/login ");
  EXPECT_EQ(loaded->cookies, "sid=cookie-secret-1");
  EXPECT_EQ(loaded->loginFields.at("password"), "field-secret-2");
  // Neither lookup trims or folds case, and delete matches rows the same way load does.
  for (const char* wrong : {" Shop ", "shop"}) {
    EXPECT_EQ(load_auth_profile(t.db(), PROJECT, wrong).error(), "Authentication profile was not found");
    EXPECT_EQ(delete_auth_profile(t.db(), PROJECT, wrong).error(), "Authentication profile was not found");
  }
}

TEST_F(AuthProfiles, ListNewestFirstAndResaveReplaces) {
  // A project with no profiles lists as an empty vector, not an error.
  EXPECT_TRUE(list_auth_profiles(t.db(), PROJECT)->empty());
  ASSERT_TRUE(save_auth_profile(t.db(), profile("Shop", "", "a=1")).ok());
  ASSERT_TRUE(save_auth_profile(t.db(), profile("Admin", "http://e.test/admin", "")).ok());
  ASSERT_TRUE(save_auth_profile(t.db(), profile("Form", "https://e.test/f", "")).ok());
  // Same second: name order. Older save: later.
  t.exec("UPDATE auth_profiles SET updated_at='2026-01-01 00:00:00' WHERE name='Form'");
  // Admin and Shop share the newer time and come in name order; Form, pushed back to an older
  // time, comes last although it was saved last.
  auto list = list_auth_profiles(t.db(), PROJECT);
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].name, "Admin");
  EXPECT_EQ((*list)[0].loginUrl, "http://e.test/admin");
  EXPECT_EQ((*list)[1].name, "Shop");
  EXPECT_EQ((*list)[2].name, "Form");
  EXPECT_EQ((*list)[2].updatedAt, "2026-01-01 00:00:00");

  // A second save of Form: one row, new data, back on top.
  t.exec("UPDATE auth_profiles SET updated_at='2026-01-01 00:00:00'");
  // Every row is first made equally old, so Form reaching index 0 shows the resave refreshed
  // updated_at; the count shows the row was replaced, and its login URL is now the new input's
  // empty one.
  ASSERT_TRUE(save_auth_profile(t.db(), profile("Form", "", "b=2")).ok());
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM auth_profiles WHERE name='Form'"), 1);
  EXPECT_EQ((*list_auth_profiles(t.db(), PROJECT))[0].loginUrl, "");
  EXPECT_EQ(load_auth_profile(t.db(), PROJECT, "Form")->cookies, "b=2");
}

TEST_F(AuthProfiles, DeleteRemovesItemAndRow) {
  ASSERT_TRUE(save_auth_profile(t.db(), profile("Shop", "", "a=1")).ok());
  ASSERT_TRUE(save_auth_profile(t.db(), profile("Admin", "", "a=2")).ok());
  ASSERT_TRUE(delete_auth_profile(t.db(), PROJECT, "Shop").ok());
  EXPECT_FALSE(read_profile_secret(CRAWL_AUTH_SERVICE, auth_profile_account(PROJECT, "Shop")).ok());
  EXPECT_EQ(load_auth_profile(t.db(), PROJECT, "Shop").error(), "Authentication profile was not found");

  // An item already removed outside the program counts as deleted.
  ASSERT_TRUE(delete_profile_secret(CRAWL_AUTH_SERVICE, auth_profile_account(PROJECT, "Admin")).ok());
  // With the row left but its item gone, load reports the secret store's error under the keychain
  // label instead of not-found.
  auto broken = load_auth_profile(t.db(), PROJECT, "Admin");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("macOS Keychain: ", 0), 0u) << broken.error();
  // Delete tolerates the missing item and still removes the row, leaving the table empty.
  ASSERT_TRUE(delete_auth_profile(t.db(), PROJECT, "Admin").ok());
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM auth_profiles"), 0);
}

TEST_F(AuthProfiles, AnUnreadableSecretIsReported) {
  ASSERT_TRUE(save_auth_profile(t.db(), profile("Broken", "", "a=1")).ok());
  // The item is overwritten with JSON lacking the name field, so the row exists but its secret no
  // longer reads back as a profile.
  ASSERT_TRUE(
      store_profile_secret(CRAWL_AUTH_SERVICE, auth_profile_account(PROJECT, "Broken"), "{\"projectId\":\"p\"}").ok());
  auto loaded = load_auth_profile(t.db(), PROJECT, "Broken");
  ASSERT_FALSE(loaded.ok());
  // rfind with position 0 is a prefix test: the message starts with this text and may carry more
  // detail after it.
  EXPECT_EQ(loaded.error().rfind("Invalid Keychain profile: missing field `name`", 0), 0u) << loaded.error();
}

// Project "P:b" with profile "c" and project "P" with profile "b:c" once both
// lived under the account "P:b:c" and read and deleted each other's secret.
TEST_F(AuthProfiles, ProfilesWhoseIdsJoinAlikeKeepTheirOwnSecrets) {
  // Joining with a bare colon, project outer with name c and project PROJECT with name b:c both
  // give legacy_account; the escaped accounts keep them apart.
  const std::string outer = PROJECT + ":b", legacy_account = PROJECT + ":b:c";
  auto first = profile("c", "", "sid=first");
  first.projectId = outer;
  auto second = profile("b:c", "", "sid=second");
  auto legacy_first = first;
  legacy_first.cookies = "sid=legacy-first";
  auto cleanup = [&] {
    for (const std::string& account :
         {auth_profile_account(outer, "c"), auth_profile_account(PROJECT, "b:c"), legacy_account})
      (void)delete_profile_secret(CRAWL_AUTH_SERVICE, account);
  };
  // Removes any items left under these accounts before the test starts.
  cleanup();

  ASSERT_TRUE(save_auth_profile(t.db(), first).ok());
  ASSERT_TRUE(save_auth_profile(t.db(), second).ok());
  EXPECT_NE(auth_profile_account(outer, "c"), auth_profile_account(PROJECT, "b:c"));
  // Worked example: the project's '%' becomes '%25', so 'a%3A' turns into 'a%253A' and cannot pass
  // for an escaped colon, and ' b ' is trimmed to 'b' before the colon joins them.
  EXPECT_EQ(auth_profile_account("a%3A", " b "), "a%253A:b");
  EXPECT_EQ(load_auth_profile(t.db(), outer, "c")->cookies, "sid=first");
  EXPECT_EQ(load_auth_profile(t.db(), PROJECT, "b:c")->cookies, "sid=second");
  // Deleting one profile leaves the other's item readable.
  ASSERT_TRUE(delete_auth_profile(t.db(), outer, "c").ok());
  EXPECT_EQ(load_auth_profile(t.db(), PROJECT, "b:c")->cookies, "sid=second");
  ASSERT_TRUE(delete_auth_profile(t.db(), PROJECT, "b:c").ok());

  // Two rows of an earlier version sharing one item, which holds the profile
  // saved last (the second): the first is not handed the second's secret,
  // and deleting the first keeps the item for the second.
  t.exec("INSERT INTO auth_profiles(project_id,name,login_url,keychain_account) VALUES(?1,'c','',?3),(?2,'b:c','',?3)",
         outer, PROJECT, legacy_account);
  // The shared item holds the second's input, as a save made last under that account would have
  // left it.
  ASSERT_TRUE(store_profile_secret(CRAWL_AUTH_SERVICE, legacy_account, auth_profile_input_to_json(second)).ok());
  EXPECT_EQ(load_auth_profile(t.db(), PROJECT, "b:c")->cookies, "sid=second");
  // The first row records the shared account, but the profile in the item is not its own, so load
  // reports not-found instead of returning the second's cookies.
  EXPECT_EQ(load_auth_profile(t.db(), outer, "c").error(), "Authentication profile was not found");
  // Deleting the first removes its row but keeps the item, which the second row still records.
  ASSERT_TRUE(delete_auth_profile(t.db(), outer, "c").ok());
  EXPECT_EQ(load_auth_profile(t.db(), PROJECT, "b:c")->cookies, "sid=second");
  // Saved again, the second moves to its own account and the old item goes.
  ASSERT_TRUE(save_auth_profile(t.db(), second).ok());
  // Only the second's row remains, so this single-value query reads its new account.
  EXPECT_EQ(t.value<std::string>("SELECT keychain_account FROM auth_profiles"), auth_profile_account(PROJECT, "b:c"));
  EXPECT_FALSE(read_profile_secret(CRAWL_AUTH_SERVICE, legacy_account).ok());
  EXPECT_EQ(load_auth_profile(t.db(), PROJECT, "b:c")->cookies, "sid=second");

  // A project's deletion leaves an item another project's row still records.
  t.exec("INSERT INTO auth_profiles(project_id,name,login_url,keychain_account) VALUES(?1,'c','',?2)", outer,
         legacy_account);
  // Now both projects' rows record legacy_account: outer's newly inserted row and PROJECT's
  // rewritten ones.
  t.exec("UPDATE auth_profiles SET keychain_account=?1 WHERE project_id=?2", legacy_account, PROJECT);
  {
    // project_keychain_accounts takes an open connection, so the database lock is held for the
    // whole block.
    auto conn = t.db().lock();
    ASSERT_TRUE(conn.ok());
    // An account that another project's row also records is left out of the items a project's
    // deletion may remove.
    EXPECT_TRUE(project_keychain_accounts(**conn, PROJECT)->empty());
    ASSERT_TRUE((*conn)->execute("DELETE FROM auth_profiles WHERE project_id=?1", PROJECT).ok());
    // With PROJECT's rows gone, outer's row is the only one recording the account, so it is
    // listed.
    EXPECT_EQ(*project_keychain_accounts(**conn, outer), std::vector<std::string>{legacy_account});
  }
  cleanup();
}

// A fresh process whose session bus does not exist: the save fails with the
// keychain text and leaves no row (and no secret) anywhere.
TEST(AuthProfilesDeathTest, WithoutSecretServiceNothingIsSaved) {
  // The threadsafe style re-runs the test binary for the death test, so the environment changes
  // inside affect only that child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child prints the save error, the row count and whether the cookie text is in the file,
  // split by bars; the pattern requires a keychain error, no row and no cookie bytes, and exit
  // code 0 requires the save to have failed.
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pellark-bus", 1);
        ::unsetenv("DISPLAY");
        TempDb t;
        auto saved = save_auth_profile(t.db(), profile("Shop", "", "sid=never-stored"));
        const auto rows = t.value<std::int64_t>("SELECT COUNT(*) FROM auth_profiles");
        const bool on_disk = t.file_bytes().find("never-stored") != std::string::npos;
        std::cerr << saved.error() << "|" << rows << "|" << on_disk << std::endl;
        std::exit(saved.ok() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "^macOS Keychain: .+\\|0\\|0");
}

}  // namespace
}  // namespace pellark
