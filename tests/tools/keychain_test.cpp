#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "../support/secret_service.hpp"
#include "tools/keychain.hpp"

namespace pellark {
namespace {

// Accounts unique to this process, so parallel test binaries never share an item.
std::string account(const std::string& name) { return "keychain-test-" + std::to_string(::getpid()) + ":" + name; }

TEST(Keychain, StoresReplacesReadsAndDeletesAnItem) {
  const std::string acct = account("Shop");
  ASSERT_TRUE(delete_profile_secret(CRAWL_AUTH_SERVICE, acct).ok());

  // Reachable Secret Service first: without one this fails with its own text.
  const std::string first = std::string("{\"name\":\"Sh\xC3\xB6p\"}\0tail", 20);
  auto stored = store_profile_secret(CRAWL_AUTH_SERVICE, acct, first);
  ASSERT_TRUE(stored.ok()) << "no usable Secret Service: " << stored.error();
  auto read = read_profile_secret(CRAWL_AUTH_SERVICE, acct);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, first);  // bytes kept exactly, NUL and UTF-8 included

  ASSERT_TRUE(store_profile_secret(CRAWL_AUTH_SERVICE, acct, "second").ok());
  EXPECT_EQ(*read_profile_secret(CRAWL_AUTH_SERVICE, acct), "second");

  // Another service with the same account is another item.
  EXPECT_FALSE(read_profile_secret("other.service", acct).ok());

  ASSERT_TRUE(delete_profile_secret(CRAWL_AUTH_SERVICE, acct).ok());
  auto gone = read_profile_secret(CRAWL_AUTH_SERVICE, acct);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().rfind("macOS Keychain: ", 0), 0u) << gone.error();
  // Deleting an item that is already gone succeeds.
  EXPECT_TRUE(delete_profile_secret(CRAWL_AUTH_SERVICE, acct).ok());
}

// An item that stays after a removal is reported as locked only while the
// keyring that holds it is: unlocked, the same removal takes it.
TEST(Keychain, ARemovalSaysLockedOnlyWhileItsKeyringIsLocked) {
  test::KeyringClient keyring;
  const std::string acct = account("Locked"), password = "pw-" + acct;
  const std::map<std::string, std::string> attributes = {{"service", std::string(CRAWL_AUTH_SERVICE)},
                                                         {"account", acct}};
  const std::string collection = keyring.create_collection("Pellark keychain test " + acct, password);
  ASSERT_FALSE(collection.empty());
  ASSERT_TRUE(keyring.store(collection, attributes, "{}"));
  ASSERT_TRUE(keyring.lock(collection));

  auto kept = delete_profile_secret(CRAWL_AUTH_SERVICE, acct);
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error(), "macOS Keychain: the keyring that holds the item is locked");
  EXPECT_EQ(keyring.count(attributes), 1u);

  ASSERT_TRUE(keyring.unlock(collection, password));
  auto removed = delete_profile_secret(CRAWL_AUTH_SERVICE, acct);
  EXPECT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(keyring.count(attributes), 0u);
  keyring.remove(collection);
}

// Runs in a fresh process whose session bus does not exist: the store must
// fail with the keychain text rather than keep the secret anywhere else.
TEST(KeychainDeathTest, WithoutSecretServiceEveryOperationFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pellark-bus", 1);
        ::unsetenv("DISPLAY");
        auto stored = store_profile_secret(CRAWL_AUTH_SERVICE, account("Lost"), "secret");
        auto read = read_profile_secret(CRAWL_AUTH_SERVICE, account("Lost"));
        auto deleted = delete_profile_secret(CRAWL_AUTH_SERVICE, account("Lost"));
        std::cerr << stored.error() << "|" << read.error() << "|" << deleted.error() << std::endl;
        std::exit(stored.ok() || read.ok() || deleted.ok() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "^macOS Keychain: .+\\|macOS Keychain: .+\\|macOS Keychain: .+");
}

// A Secret Service that takes every call and never answers: each operation
// given a limit fails when it runs out, saying so. Exits 0 when all four do.
void fail_at_the_limit_of_a_silent_secret_service() {
  bool all = true;
  {
    test::SilentSecretService silent;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", silent.address().c_str(), 1);
    const KeychainLimit limit = std::chrono::milliseconds(300);
    const std::string silent_text = "macOS Keychain: the Secret Service did not answer within 1 second";
    const std::vector<std::string> texts = {
        store_profile_secret(CRAWL_AUTH_SERVICE, account("Silent"), "secret", {}, limit).error(),
        read_profile_secret(CRAWL_AUTH_SERVICE, account("Silent"), limit).error(),
        delete_profile_secret(CRAWL_AUTH_SERVICE, account("Silent"), limit).error(),
        profile_secret_accounts(CRAWL_AUTH_SERVICE, limit).error(),
    };
    for (const std::string& text : texts) {
      std::cerr << text << "|";
      all = all && text == silent_text;
    }
  }
  std::exit(all ? 0 : 1);
}

// In a fresh process, whose session bus is the silent one.
TEST(KeychainDeathTest, ASilentSecretServiceFailsEveryOperationAtItsLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fail_at_the_limit_of_a_silent_secret_service(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pellark
