// Login-profile secrets in the system keychain. On Linux the keychain is the
// desktop's Secret Service, reached through libsecret: one item per project
// and profile, found by its "service" and "account" attributes. There is no
// other store: where no Secret Service answers, every operation fails.
//
// Thread-safety: every function may be called from any thread; each waits
// for the Secret Service to answer, at most for the limit it is given.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"

namespace pellark {

// The service attribute shared by every login-profile item.
inline constexpr std::string_view CRAWL_AUTH_SERVICE = "com.orvantis.seo.crawl-auth";

// How long an operation waits for the Secret Service before it gives up and
// fails; none leaves it to the system's own time-outs (which let the user
// answer an unlock prompt).
using KeychainLimit = std::optional<std::chrono::milliseconds>;

// How long a search that only lists items waits at most: it never asks the
// user to unlock a keyring, so a keychain that takes longer is not answering.
inline constexpr std::chrono::milliseconds KEYCHAIN_SEARCH_LIMIT{5000};

// "macOS Keychain: {message}", the text every keychain failure reaches the
// user with.
std::string keychain_error_text(std::string_view message);

// Stores `data` under (service, account), replacing the data of an item that
// already exists there. `label` is what the system's keyring manager shows
// ("Pellark login profile {account}" when empty).
Status store_profile_secret(std::string_view service, std::string_view account, std::string_view data,
                            std::string_view label = {}, KeychainLimit limit = std::nullopt);

// The data stored under (service, account); a missing item is a failure.
Result<std::string> read_profile_secret(std::string_view service, std::string_view account,
                                        KeychainLimit limit = std::nullopt);

// Removes the item under (service, account). An item that is already gone
// counts as removed; one that stays is a failure that says why: its keyring
// is locked, or it was stored again while it was being removed.
Status delete_profile_secret(std::string_view service, std::string_view account, KeychainLimit limit = std::nullopt);

// The accounts of every item of `service`, those of locked keyrings too.
Result<std::vector<std::string>> profile_secret_accounts(std::string_view service, KeychainLimit limit = std::nullopt);

}  // namespace pellark
