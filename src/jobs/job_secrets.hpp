// The six settings of a crawl that its job's crawl_jobs row never holds:
// custom headers, proxy list, PAC script, cookies, login URL and login
// fields. A job crawls with them from memory; so that it can go on after a
// restart they are also kept in the system keychain, one item per job, until
// the job ends or its project is deleted.
//
// Thread-safety: plain functions over their arguments; the keychain calls
// may run on any thread and wait for the Secret Service to answer, at most
// JOB_KEYCHAIN_LIMIT each.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "records/crawl_options.hpp"

namespace pellark {

// The service attribute of every job's keychain item (the account names the
// project and the job).
inline constexpr std::string_view CRAWL_JOB_SECRETS_SERVICE = "com.orvantis.seo.crawl-job";

// What a restored job ends with when its secret settings cannot be read back.
inline constexpr std::string_view JOB_SECRETS_LOST_TEXT =
    "This crawl used a login, cookies, custom headers or proxies, which could not be read back from the system "
    "keychain after the restart; start it again.";

// What a job's keychain call waits for the Secret Service at most: a job
// crawls without its item rather than wait on a keychain that does not
// answer.
inline constexpr std::chrono::milliseconds JOB_KEYCHAIN_LIMIT{5000};

// The note a job whose settings could not be kept keeps in its record.
inline constexpr std::string_view JOB_SECRETS_NOT_KEPT_TEXT =
    "The system keychain did not keep this crawl's login, cookies, custom headers or proxies, so the crawl cannot "
    "go on after a restart: if the program closes before the crawl ends, start it again.";

// A copy without the six settings: what crawl_jobs records.
std::optional<CrawlOptions> resumable_crawl_options(const std::optional<CrawlOptions>& options);

// Only the six settings, when one of them changes what the crawl does; none
// when they are absent or idle (blank texts, no headers, login fields
// without a login URL).
std::optional<CrawlOptions> secret_crawl_settings(const std::optional<CrawlOptions>& options);

// `resumable` with the six settings of `secrets` put back.
CrawlOptions with_secret_settings(const std::optional<CrawlOptions>& resumable, const CrawlOptions& secrets);

// The job's keychain item: written (replacing one that exists), read back
// (a missing item or unreadable data is a failure) and removed (an item
// already gone counts as removed, one that stays in a locked keyring does
// not).
Status keep_job_secrets(const std::string& project_id, const std::string& job_id, const CrawlOptions& secrets);
Result<CrawlOptions> recall_job_secrets(const std::string& project_id, const std::string& job_id);
Status forget_job_secrets(const std::string& project_id, const std::string& job_id);

// The job ids of every keychain item the project's jobs left, found by the
// project whichever job kept them.
Result<std::vector<std::string>> project_job_secret_ids(const std::string& project_id);

}  // namespace pellark
