// Login profiles: per project, a named login form and/or captured session
// cookie. The whole profile, secrets included, lives only in the keychain;
// the table auth_profiles records which profiles exist, their login URL and
// the keychain account that holds each one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "records/project_inputs.hpp"
#include "store/db.hpp"

namespace pellark {

// Keychain account of a profile: trimmed project id, ":", trimmed name, each
// part with "%" written as "%25" and ":" as "%3A", so that no two profiles
// share an account (project "a:b" with name "c" and project "a" with name
// "b:c" would both be "a:b:c" otherwise). Ids and names without either
// character keep the plain form earlier versions used.
//
// Rows saved by earlier versions keep their recorded account until saved
// again. Two such rows may share one item; that item is then read only by
// the profile it holds and deleted only with the last row that records it.
std::string auth_profile_account(std::string_view project_id, std::string_view name);

Status save_auth_profile(LocalDb& db, const AuthProfileInput& profile);
// Newest first; profiles saved in the same second in name order.
Result<std::vector<AuthProfileSummary>> list_auth_profiles(LocalDb& db, const std::string& project_id);
// The profile as last saved; project id and name are matched as given.
Result<AuthProfileInput> load_auth_profile(LocalDb& db, const std::string& project_id, const std::string& name);
Status delete_auth_profile(LocalDb& db, const std::string& project_id, const std::string& name);

}  // namespace pellark
