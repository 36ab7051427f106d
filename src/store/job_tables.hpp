// The crawl_jobs and crawl_job_rows tables: a project's recorded background
// job and the rows its crawl has written so far. The jobs layer decides what
// to record; these functions only read and write the rows.
// Thread-safety: functions over one connection; the caller serialises use of
// a connection.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.hpp"
#include "records/crawl_jobs.hpp"
#include "records/crawl_row.hpp"
#include "store/sqlite.hpp"

namespace pellark {

// A recorded job, its state as stored.
struct RecordedJob {
  CrawlJobStatus status;
  std::uint64_t limit = 0;
  std::string options_json;
  bool secret_settings = false;  // its secret settings are kept in the keychain
};

// The project's new job replaces its previous one: the previous job's rows go
// and the job is recorded "running". `secret_settings`: the job has settings
// that options_json leaves out. A replaced job whose keychain item was not
// yet seen gone leaves its project in crawl_job_keychain_leftovers.
Status record_job_start(sql::Connection& conn, const std::string& project_id, const std::string& job_id,
                        const std::string& start_url, std::uint64_t started_at, std::uint64_t limit,
                        const std::string& options_json, bool secret_settings = false);
// The message of the project's job `job_id` while it runs.
Status record_job_message(sql::Connection& conn, const std::string& project_id, const std::string& job_id,
                          const std::string& message);
// Every keychain item of the project's jobs is gone, but for its job that
// still runs: nothing is left to remove for the project.
Status record_job_secrets_forgotten(sql::Connection& conn, const std::string& project_id);
// A keychain item of one of the project's jobs may be left (its project's
// rows are being deleted): kept in crawl_job_keychain_leftovers.
Status record_job_secrets_left(sql::Connection& conn, const std::string& project_id);
// Whether a keychain item of one of the project's jobs may be left.
Result<bool> job_secrets_may_be_left(sql::Connection& conn, const std::string& project_id);
// The projects of crawl_job_keychain_leftovers.
Result<std::vector<std::string>> projects_with_job_secrets_left(sql::Connection& conn);
// The project's job's new state (pause, resume, stop; an interrupted job
// brought back running also loses its error).
Status record_job_state(sql::Connection& conn, const std::string& project_id, std::string_view state,
                        bool clear_error = false);
// The end of the project's job `job_id`: its final state and outcome.
Status record_job_end(sql::Connection& conn, const std::string& project_id, const std::string& job_id,
                      std::string_view state, std::uint64_t url_count, std::optional<std::int64_t> crawl_id,
                      const std::optional<std::string>& error);

// The URL texts each row's page offered to the crawl queue, by row position;
// positions without an entry are stored as unknown.
using JobRowOffers = std::map<std::uint64_t, std::vector<std::string>>;

// Writes the rows from the first position not yet stored for `job_id`, in one
// transaction, with their offers, and the project's job's url_count.
Status append_job_rows(sql::Connection& conn, const std::string& project_id, const std::string& job_id,
                       const std::vector<CrawlRow>& rows, const JobRowOffers& offers = {});
// How many rows are stored for `job_id`.
Result<std::uint64_t> count_job_rows(sql::Connection& conn, const std::string& job_id);

Result<std::vector<RecordedJob>> read_recorded_jobs(sql::Connection& conn);
// The job's stored rows in position order; unreadable ones are skipped and
// rows stored without tabs are classified again.
Result<std::vector<CrawlRow>> read_job_rows(sql::Connection& conn, const std::string& job_id);
// The same rows and, for each, its stored offers (none where unknown or
// unreadable).
struct JobRowsRead {
  std::vector<CrawlRow> rows;
  std::vector<std::optional<std::vector<std::string>>> offers;
};
Result<JobRowsRead> read_job_rows_with_offers(sql::Connection& conn, const std::string& job_id);

}  // namespace pellark
