/*
 * Keeps login profiles split between the keychain, which holds each profile's full JSON under an
 * account built by auth_profile_account, and the auth_profiles table, which records that account
 * for each (project_id, name). Saving writes the keychain item before the row, then deletes an
 * older account only when no row records it any more. Loading and deleting first look the account
 * up through recorded_account, and deletion keeps an item that another row still records.
 * unrecorded_profile_accounts works the other way, from keychain accounts to rows, to find items
 * no row points to. No keychain call is made while the database lock is held.
 */
#include "tools/auth_profiles.hpp"

#include <algorithm>
#include <optional>

#include "lib/text.hpp"
#include "lib/url.hpp"
#include "store/collect_rows.hpp"
#include "tools/keychain.hpp"

namespace pellark {
namespace {

constexpr const char* NOT_FOUND_TEXT = "Authentication profile was not found";

Status validate_auth_profile(const AuthProfileInput& profile) {
  if (is_blank(profile.projectId) || is_blank(profile.name)) return Error{"Project and profile name are required"};
  if (is_blank(profile.loginUrl) && is_blank(profile.cookies)) return Error{"Add a login URL or a session cookie"};
  if (!is_blank(profile.loginUrl)) {
    auto url = Url::parse(trim(profile.loginUrl));
    if (!url.ok()) return Error{"Login URL must be absolute"};
    if ((url->scheme() != "http" && url->scheme() != "https") || url->hostname().empty())
      return Error{"Login URL must use HTTP(S)"};
  }
  return ok_status();
}

// What recorded_account answers: the account to read, and whether deleting this profile must keep
// its keychain item.
struct RecordedAccount {
  std::string account;
  bool shared = false;  // another profile's row records the same account
};

// The keychain account recorded for (project_id, name) as given. No row and
// a failing query alike answer the not-found text.
Result<RecordedAccount> recorded_account(LocalDb& db, const std::string& project_id, const std::string& name) {
  TRY_ASSIGN(auto conn, db.lock());
  auto account = conn->query_value<std::string>(
      "SELECT keychain_account FROM auth_profiles WHERE project_id=?1 AND name=?2", project_id, name);
  if (!account.ok()) return Error{NOT_FOUND_TEXT};
  // Only other profiles' rows count here; the profile's own row always matches keychain_account,
  // so without the NOT clause every account would look shared.
  auto shared = conn->query_value<bool>(
      "SELECT EXISTS(SELECT 1 FROM auth_profiles WHERE keychain_account=?1 AND NOT (project_id=?2 AND name=?3))",
      *account, project_id, name);
  if (!shared.ok()) return Error{NOT_FOUND_TEXT};
  return RecordedAccount{std::move(account).value(), *shared};
}

// Escaping '%' as well as ':' keeps an input's literal "%3A" from colliding with an escaped colon:
// it becomes "%253A", and a name "50%" becomes "50%25".
void append_account_part(std::string& out, std::string_view part) {
  for (char c : part) {
    if (c == '%')
      out += "%25";
    else if (c == ':')
      out += "%3A";
    else
      out += c;
  }
}

}  // namespace

// Trimming comes before escaping, so " a " and "a" give the same account.
std::string auth_profile_account(std::string_view project_id, std::string_view name) {
  std::string account;
  append_account_part(account, trim(project_id));
  account += ':';
  append_account_part(account, trim(name));
  return account;
}

Result<std::vector<std::string>> unrecorded_profile_accounts(LocalDb& db, const std::string& project_id,
                                                             KeychainLimit limit) {
  // The prefix is built exactly as auth_profile_account builds the project part, so project "a"
  // gives "a:".
  std::string prefix;
  append_account_part(prefix, trim(project_id));
  prefix += ':';
  TRY_ASSIGN(const std::vector<std::string> accounts, profile_secret_accounts(CRAWL_AUTH_SERVICE, limit));
  std::vector<std::string> found;
  for (const std::string& account : accounts) {
    if (!account.starts_with(prefix)) continue;
    const std::string_view name = std::string_view(account).substr(prefix.size());
    // An escaped name never holds ':', so for prefix "a:" the account "a:b:c" (name part "b:c") is
    // skipped, and so is "a:" with an empty name.
    if (name.empty() || name.find(':') != std::string_view::npos) continue;
    // Keeps the keychain's order and drops repeats of an account.
    if (std::find(found.begin(), found.end(), account) == found.end()) found.push_back(account);
  }
  // Returns before taking the database lock when no account matched.
  if (found.empty()) return found;
  TRY_ASSIGN(auto conn, db.lock());
  std::vector<std::string> unrecorded;
  for (std::string& account : found) {
    // One failing lookup fails the whole call rather than skipping that account; the lock is held
    // across all the lookups.
    TRY_ASSIGN(
        const bool recorded,
        conn->query_value<bool>("SELECT EXISTS(SELECT 1 FROM auth_profiles WHERE keychain_account=?1)", account));
    if (!recorded) unrecorded.push_back(std::move(account));
  }
  return unrecorded;
}

Status save_auth_profile(LocalDb& db, const AuthProfileInput& profile) {
  TRY(validate_auth_profile(profile));
  const std::string account = auth_profile_account(profile.projectId, profile.name);
  // The keychain first, without the database lock; the row only once the
  // secret is safely stored.
  TRY(store_profile_secret(CRAWL_AUTH_SERVICE, account, auth_profile_input_to_json(profile)));
  std::optional<std::string> left_behind;  // an earlier version's account that no row records any more
  {
    TRY_ASSIGN(auto conn, db.lock());
    // The row is keyed by the trimmed id and name, the same trimmed parts the account was built
    // from.
    const std::string project_id(trim(profile.projectId)), name(trim(profile.name));
    // A failed lookup, including no row, is treated as a first save: there is then no older
    // account to remove.
    auto previous = conn->query_value<std::string>(
        "SELECT keychain_account FROM auth_profiles WHERE project_id=?1 AND name=?2", project_id, name);
    TRY(conn->execute(
        "INSERT INTO auth_profiles(project_id,name,login_url,keychain_account,updated_at) "
        "VALUES(?1,?2,?3,?4,CURRENT_TIMESTAMP) ON CONFLICT(project_id,name) DO UPDATE SET "
        "login_url=excluded.login_url,keychain_account=excluded.keychain_account,updated_at=CURRENT_TIMESTAMP",
        project_id, name, trim(profile.loginUrl), account));
    // A different previous account comes from a row written by an earlier version, such as one
    // recorded as "a:b:c" and now saved as "a:b%3Ac".
    if (previous.ok() && *previous != account) {
      // This check runs after the upsert, so this row no longer records the old account; only
      // another profile's row keeps it, and a failed check keeps the item too.
      auto still_used =
          conn->query_value<bool>("SELECT EXISTS(SELECT 1 FROM auth_profiles WHERE keychain_account=?1)", *previous);
      if (still_used.ok() && !*still_used) left_behind = std::move(previous).value();
    }
  }
  // The saved profile no longer needs it; failing to remove it changes nothing.
  if (left_behind) (void)delete_profile_secret(CRAWL_AUTH_SERVICE, *left_behind);
  return ok_status();
}

Result<std::vector<AuthProfileSummary>> list_auth_profiles(LocalDb& db, const std::string& project_id) {
  TRY_ASSIGN(auto conn, db.lock());
  // A NULL in any of the three columns fails the whole list, since get<std::string> reads NULL
  // only into an optional.
  return collect_rows(
      *conn, "SELECT name,login_url,updated_at FROM auth_profiles WHERE project_id=?1 ORDER BY updated_at DESC,name",
      [](const sql::Row& row) -> Result<AuthProfileSummary> {
        AuthProfileSummary s;
        TRY_ASSIGN(s.name, row.get<std::string>(0));
        TRY_ASSIGN(s.loginUrl, row.get<std::string>(1));
        TRY_ASSIGN(s.updatedAt, row.get<std::string>(2));
        return s;
      },
      project_id);
}

Result<AuthProfileInput> load_auth_profile(LocalDb& db, const std::string& project_id, const std::string& name) {
  TRY_ASSIGN(RecordedAccount recorded, recorded_account(db, project_id, name));
  TRY_ASSIGN(std::string secret, read_profile_secret(CRAWL_AUTH_SERVICE, recorded.account));
  auto profile = auth_profile_input_from_json(secret);
  if (!profile.ok()) return Error{"Invalid Keychain profile: " + profile.error()};
  // An item shared under an earlier version's account holds whichever of its
  // profiles was saved last: never hand it to the other one.
  if (trim(profile->projectId) != trim(project_id) || trim(profile->name) != trim(name)) return Error{NOT_FOUND_TEXT};
  return std::move(profile).value();
}

Status delete_auth_profile(LocalDb& db, const std::string& project_id, const std::string& name) {
  // The lookup uses project_id and name as given, while rows are saved trimmed, so a name passed
  // with surrounding spaces is not found.
  TRY_ASSIGN(RecordedAccount recorded, recorded_account(db, project_id, name));
  // A shared item stays for the other profile that records it.
  if (!recorded.shared) TRY(delete_profile_secret(CRAWL_AUTH_SERVICE, recorded.account));
  // If deleting the keychain item failed, the call has already returned and the row stays, so the
  // profile is still listed and can be deleted again.
  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute("DELETE FROM auth_profiles WHERE project_id=?1 AND name=?2", project_id, name));
  return ok_status();
}

}  // namespace pellark
