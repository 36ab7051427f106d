// Login profiles: per project, a named login form and/or captured session
// cookie. The whole profile, secrets included, lives only in the keychain;
// the table auth_profiles records which profiles exist, their login URL and
// the keychain account that holds each one.
//
// Thread-safety: any thread. The keychain is called without the database
// lock, so two calls for the same profile that overlap could interleave
// their keychain and row steps: the dispatcher runs a project's calls of
// save, load and delete (and its deletion) one at a time, in arrival order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "records/project_inputs.hpp"
#include "store/db.hpp"
#include "tools/keychain.hpp"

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

// The accounts of login-profile items in the keychain that belong to the
// project by their account alone (the project's part of
// auth_profile_account, ":", a name without ":") and that no row of
// auth_profiles records: left by a save whose row was not written. An
// earlier version's account whose project cannot be told (a name with ":")
// is not the project's. `limit` bounds the keychain's search.
Result<std::vector<std::string>> unrecorded_profile_accounts(LocalDb& db, const std::string& project_id,
                                                             KeychainLimit limit);

Status save_auth_profile(LocalDb& db, const AuthProfileInput& profile);
// Newest first; profiles saved in the same second in name order.
Result<std::vector<AuthProfileSummary>> list_auth_profiles(LocalDb& db, const std::string& project_id);
// The profile as last saved; project id and name are matched as given.
Result<AuthProfileInput> load_auth_profile(LocalDb& db, const std::string& project_id, const std::string& name);
Status delete_auth_profile(LocalDb& db, const std::string& project_id, const std::string& name);

}  // namespace pellark
