#include "tools/auth_profiles.hpp"

#include <optional>

#include "lib/text.hpp"
#include "lib/url.hpp"
#include "store/collect_rows.hpp"
#include "tools/keychain.hpp"

namespace pellark {
namespace {

constexpr const char* NOT_FOUND_TEXT = "Authentication profile was not found";

Status validate_auth_profile(const AuthProfileInput& profile) {
  if (is_blank(profile.projectId) || is_blank(profile.name))
    return Error{"Project and profile name are required"};
  if (is_blank(profile.loginUrl) && is_blank(profile.cookies))
    return Error{"Add a login URL or a session cookie"};
  if (!is_blank(profile.loginUrl)) {
    auto url = Url::parse(trim(profile.loginUrl));
    if (!url.ok()) return Error{"Login URL must be absolute"};
    if ((url->scheme() != "http" && url->scheme() != "https") || url->hostname().empty())
      return Error{"Login URL must use HTTP(S)"};
  }
  return ok_status();
}

// The keychain account recorded for (project_id, name) as given. No row and
// a failing query alike answer the not-found text.
Result<std::string> recorded_account(LocalDb& db, const std::string& project_id, const std::string& name) {
  TRY_ASSIGN(auto conn, db.lock());
  auto account = conn->query_value<std::string>(
      "SELECT keychain_account FROM auth_profiles WHERE project_id=?1 AND name=?2", project_id, name);
  if (!account.ok()) return Error{NOT_FOUND_TEXT};
  return std::move(account).value();
}

}  // namespace

std::string auth_profile_account(std::string_view project_id, std::string_view name) {
  return std::string(trim(project_id)) + ":" + std::string(trim(name));
}

Status save_auth_profile(LocalDb& db, const AuthProfileInput& profile) {
  TRY(validate_auth_profile(profile));
  const std::string account = auth_profile_account(profile.projectId, profile.name);
  // The keychain first, without the database lock; the row only once the
  // secret is safely stored.
  TRY(store_profile_secret(CRAWL_AUTH_SERVICE, account, auth_profile_input_to_json(profile)));
  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute(
      "INSERT INTO auth_profiles(project_id,name,login_url,keychain_account,updated_at) "
      "VALUES(?1,?2,?3,?4,CURRENT_TIMESTAMP) ON CONFLICT(project_id,name) DO UPDATE SET "
      "login_url=excluded.login_url,keychain_account=excluded.keychain_account,updated_at=CURRENT_TIMESTAMP",
      trim(profile.projectId), trim(profile.name), trim(profile.loginUrl), account));
  return ok_status();
}

Result<std::vector<AuthProfileSummary>> list_auth_profiles(LocalDb& db, const std::string& project_id) {
  TRY_ASSIGN(auto conn, db.lock());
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
  TRY_ASSIGN(std::string account, recorded_account(db, project_id, name));
  TRY_ASSIGN(std::string secret, read_profile_secret(CRAWL_AUTH_SERVICE, account));
  auto profile = auth_profile_input_from_json(secret);
  if (!profile.ok()) return Error{"Invalid Keychain profile: " + profile.error()};
  return std::move(profile).value();
}

Status delete_auth_profile(LocalDb& db, const std::string& project_id, const std::string& name) {
  TRY_ASSIGN(std::string account, recorded_account(db, project_id, name));
  TRY(delete_profile_secret(CRAWL_AUTH_SERVICE, account));
  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute("DELETE FROM auth_profiles WHERE project_id=?1 AND name=?2", project_id, name));
  return ok_status();
}

}  // namespace pellark
