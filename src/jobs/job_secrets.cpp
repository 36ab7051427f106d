/*
 * Splits a crawl's options into the six settings the job row never stores and everything else, and
 * merges the two parts back together. The six settings are kept in the keychain as one item per
 * job, under the account "project/job". resumable_crawl_options clears the six settings.
 * secret_crawl_settings copies them out, but only when they change the crawl, and
 * with_secret_settings puts them back. The store, read, delete and list functions share one
 * service name and one wait limit.
 */
#include "jobs/job_secrets.hpp"

#include "lib/text.hpp"
#include "tools/keychain.hpp"

namespace pellark {
namespace {

// Calls `f` with a pointer to each of the six members.
template <typename F>
void for_each_secret_setting(F&& f) {
  // This list is what every splitting, merging and storing function here covers, so a member added
  // here is handled by all of them.
  f(&CrawlOptions::customHeaders);
  f(&CrawlOptions::proxyUrl);
  f(&CrawlOptions::pacScript);
  f(&CrawlOptions::cookies);
  f(&CrawlOptions::loginUrl);
  f(&CrawlOptions::loginFields);
}

// An absent or blank text is treated as idle.
bool non_blank(const std::optional<std::string>& text) { return text && !is_blank(*text); }

// Login fields act only with a login URL; the other five act once they hold
// anything.
bool in_effect(const CrawlOptions& o) {
  return (o.customHeaders && !o.customHeaders->empty()) || non_blank(o.proxyUrl) || non_blank(o.pacScript) ||
         non_blank(o.cookies) || non_blank(o.loginUrl);
}

// The project id may hold any character; a job id never holds "/", so the
// last "/" tells the two apart.
std::string job_account(const std::string& project_id, const std::string& job_id) { return project_id + "/" + job_id; }

}  // namespace

std::optional<CrawlOptions> resumable_crawl_options(const std::optional<CrawlOptions>& options) {
  if (!options) return std::nullopt;
  CrawlOptions copy = *options;
  for_each_secret_setting([&](auto member) { (copy.*member).reset(); });
  return copy;
}

std::optional<CrawlOptions> secret_crawl_settings(const std::optional<CrawlOptions>& options) {
  if (!options || !in_effect(*options)) return std::nullopt;
  CrawlOptions secrets;
  // `secrets` starts from defaults, so it carries only these six members.
  for_each_secret_setting([&](auto member) { secrets.*member = (*options).*member; });
  return secrets;
}

CrawlOptions with_secret_settings(const std::optional<CrawlOptions>& resumable, const CrawlOptions& secrets) {
  // If `resumable` is absent, the result is the defaults plus the six settings.
  CrawlOptions merged = resumable.value_or(CrawlOptions{});
  for_each_secret_setting([&](auto member) { merged.*member = secrets.*member; });
  return merged;
}

Status keep_job_secrets(const std::string& project_id, const std::string& job_id, const CrawlOptions& secrets) {
  const std::string account = job_account(project_id, job_id);
  return store_profile_secret(CRAWL_JOB_SECRETS_SERVICE, account, crawl_options_to_json(secrets),
                              "Pellark crawl job " + account, JOB_KEYCHAIN_LIMIT);
}

Result<CrawlOptions> recall_job_secrets(const std::string& project_id, const std::string& job_id) {
  TRY_ASSIGN(const std::string data,
             read_profile_secret(CRAWL_JOB_SECRETS_SERVICE, job_account(project_id, job_id), JOB_KEYCHAIN_LIMIT));
  TRY_ASSIGN(std::optional<CrawlOptions> secrets, crawl_options_from_json(data));
  // If the data decodes to no options at all, that counts as a failure.
  if (!secrets) return Error{"The job's keychain item holds no settings"};
  return std::move(*secrets);
}

Status forget_job_secrets(const std::string& project_id, const std::string& job_id) {
  return delete_profile_secret(CRAWL_JOB_SECRETS_SERVICE, job_account(project_id, job_id), JOB_KEYCHAIN_LIMIT);
}

Result<std::vector<std::string>> project_job_secret_ids(const std::string& project_id) {
  TRY_ASSIGN(const std::vector<std::string> accounts,
             profile_secret_accounts(CRAWL_JOB_SECRETS_SERVICE, JOB_KEYCHAIN_LIMIT));
  std::vector<std::string> job_ids;
  for (const std::string& account : accounts) {
    const std::size_t slash = account.rfind('/');
    // Example: for project "a/b" and account "a/b/j1", the last "/" is at 3, which equals the
    // project's length, so the job id is "j1". The account "a/bc/j" is skipped because its last
    // "/" is at 4.
    if (slash == project_id.size() && account.starts_with(project_id)) job_ids.push_back(account.substr(slash + 1));
  }
  return job_ids;
}

}  // namespace pellark
