/*
 * Reads and writes the SQLite rows for each project's one background crawl job, the rows that job
 * has produced, and the crawl_job_keychain_leftovers set of projects whose keychain items may
 * still exist. crawl_jobs holds one row per project. record_job_start creates or replaces that
 * row, and record_job_message, record_job_state, append_job_rows and record_job_end then update
 * it. Job rows live in crawl_job_rows, keyed by job_id and position. Reads return them in position
 * order and reclassify any row stored without tabs. Each function works on a connection the caller
 * already holds.
 */
#include "store/job_tables.hpp"

#include "analysis/classifier.hpp"
#include "store/crawl_store.hpp"

namespace pellark {

Status record_job_start(sql::Connection& conn, const std::string& project_id, const std::string& job_id,
                        const std::string& start_url, std::uint64_t started_at, std::uint64_t limit,
                        const std::string& options_json, bool secret_settings) {
  // Every job of the project loses its rows before the new job row replaces the old one, so
  // appends for the new job_id start at position 0.
  TRY(conn.execute("DELETE FROM crawl_job_rows WHERE job_id IN (SELECT job_id FROM crawl_jobs WHERE project_id=?1)",
                   project_id));
  // Must run before the upsert below, because it reads the old job's secret_settings and the
  // upsert overwrites them. INSERT OR IGNORE keeps a single leftover row per project, however many
  // replaced jobs had secrets.
  TRY(
      conn.execute("INSERT OR IGNORE INTO crawl_job_keychain_leftovers(project_id) SELECT project_id FROM crawl_jobs "
                   "WHERE project_id=?1 AND secret_settings<>0",
                   project_id));
  // ON CONFLICT(project_id) keeps one row per project. The update branch also resets url_count,
  // crawl_id and error, so none of the old job's outcome survives into the new one.
  TRY(conn.execute(
      "INSERT INTO crawl_jobs(project_id,job_id,start_url,state,started_at,url_count,error,url_limit,options_json,"
      "secret_settings) VALUES(?1,?2,?3,'running',?4,0,NULL,?5,?6,?7) ON CONFLICT(project_id) DO UPDATE SET "
      "job_id=excluded.job_id,start_url=excluded.start_url,state='running',started_at=excluded.started_at,"
      "url_count=0,crawl_id=NULL,error=NULL,url_limit=excluded.url_limit,options_json=excluded.options_json,"
      "secret_settings=excluded.secret_settings,updated_at=CURRENT_TIMESTAMP",
      project_id, job_id, start_url, started_at, limit, options_json, secret_settings));
  return ok_status();
}

Status record_job_message(sql::Connection& conn, const std::string& project_id, const std::string& job_id,
                          const std::string& message) {
  // Because job_id must match too, a message from a job that a later start has replaced updates
  // nothing.
  TRY(conn.execute("UPDATE crawl_jobs SET error=?3,updated_at=CURRENT_TIMESTAMP WHERE project_id=?1 AND job_id=?2",
                   project_id, job_id, message));
  return ok_status();
}

Status record_job_secrets_forgotten(sql::Connection& conn, const std::string& project_id) {
  // Both statements commit together, so the leftover mark cannot be dropped while the job row's
  // flag update fails, or the other way round.
  return sql::in_transaction(conn, [&]() -> Status {
    TRY(conn.execute("DELETE FROM crawl_job_keychain_leftovers WHERE project_id=?1", project_id));
    // A running or paused job keeps its flag, since it may still need its keychain item; only jobs
    // in other states are cleared.
    TRY(conn.execute(
        "UPDATE crawl_jobs SET secret_settings=0 WHERE project_id=?1 AND state NOT IN ('running','paused')",
        project_id));
    return ok_status();
  });
}

Status record_job_secrets_left(sql::Connection& conn, const std::string& project_id) {
  // A second call for the same project leaves the single existing row in place.
  TRY(conn.execute("INSERT OR IGNORE INTO crawl_job_keychain_leftovers(project_id) VALUES(?1)", project_id));
  return ok_status();
}

Result<bool> job_secrets_may_be_left(sql::Connection& conn, const std::string& project_id) {
  // True when either source says so: the current job row still flags secrets, or a leftover mark
  // remains from a replaced or deleted job.
  return conn.query_value<bool>(
      "SELECT EXISTS(SELECT 1 FROM crawl_jobs WHERE project_id=?1 AND secret_settings<>0) OR "
      "EXISTS(SELECT 1 FROM crawl_job_keychain_leftovers WHERE project_id=?1)",
      project_id);
}

Result<std::vector<std::string>> projects_with_job_secrets_left(sql::Connection& conn) {
  std::vector<std::string> projects;
  TRY(conn.for_each_row("SELECT project_id FROM crawl_job_keychain_leftovers", [&](const sql::Row& row) -> Status {
    TRY_ASSIGN(std::string project, row.get<std::string>(0));
    projects.push_back(std::move(project));
    return ok_status();
  }));
  return projects;
}

Status record_job_state(sql::Connection& conn, const std::string& project_id, std::string_view state,
                        bool clear_error) {
  // With clear_error the stored message goes as well, for example when an interrupted job is set
  // back to running; otherwise the last message stays.
  if (clear_error) {
    TRY(conn.execute("UPDATE crawl_jobs SET state=?2,error=NULL,updated_at=CURRENT_TIMESTAMP WHERE project_id=?1",
                     project_id, std::string(state)));
  } else {
    TRY(conn.execute("UPDATE crawl_jobs SET state=?2,updated_at=CURRENT_TIMESTAMP WHERE project_id=?1", project_id,
                     std::string(state)));
  }
  return ok_status();
}

Status record_job_end(sql::Connection& conn, const std::string& project_id, const std::string& job_id,
                      std::string_view state, std::uint64_t url_count, std::optional<std::int64_t> crawl_id,
                      const std::optional<std::string>& error) {
  // Filtered on job_id as well, so a job that ends after a newer start on the same project cannot
  // overwrite the newer job's row.
  TRY(
      conn.execute("UPDATE crawl_jobs SET state=?2,url_count=?3,crawl_id=?4,error=?5,updated_at=CURRENT_TIMESTAMP "
                   "WHERE project_id=?1 AND job_id=?6",
                   project_id, std::string(state), url_count, crawl_id, error, job_id));
  return ok_status();
}

Status append_job_rows(sql::Connection& conn, const std::string& project_id, const std::string& job_id,
                       const std::vector<CrawlRow>& rows, const JobRowOffers& offers) {
  // The next free position is one past the highest stored, or 0 when nothing is stored. With
  // positions 0 to 4 stored, next is 5, and a 7-row vector writes only rows 5 and 6.
  TRY_ASSIGN(const std::int64_t next,
             conn.query_value<std::int64_t>("SELECT COALESCE(MAX(position) + 1, 0) FROM crawl_job_rows WHERE job_id=?1",
                                            job_id));
  // Nothing is written when every row is already stored (next is at or beyond rows.size());
  // url_count is then left unchanged too.
  if (next < 0 || static_cast<std::uint64_t>(next) >= rows.size()) return ok_status();
  return sql::in_transaction(conn, [&]() -> Status {
    // One prepared statement is reused for every row. INSERT OR REPLACE overwrites any row already
    // at that position.
    TRY_ASSIGN(sql::Statement insert,
               conn.prepare("INSERT OR REPLACE INTO crawl_job_rows(job_id,position,row_json,offers_json) "
                            "VALUES(?1,?2,?3,?4)"));
    for (std::size_t i = static_cast<std::size_t>(next); i < rows.size(); ++i) {
      // The reset lets the same statement be bound and run again for the next row.
      insert.reset();
      std::optional<std::string> offered;
      // Offers are looked up by vector index. An index with no entry stores NULL, which reads back
      // as unknown.
      if (auto it = offers.find(i); it != offers.end()) offered = to_json(it->second);
      TRY(insert.bind_all(job_id, static_cast<std::int64_t>(i), crawl_row_to_json(rows[i]), offered));
      TRY(insert.run());
    }
    // url_count becomes the full vector size, not the number written in this call, because rows
    // holds all of the job's rows so far.
    TRY(conn.execute("UPDATE crawl_jobs SET url_count=?2,updated_at=CURRENT_TIMESTAMP WHERE project_id=?1", project_id,
                     static_cast<std::int64_t>(rows.size())));
    return ok_status();
  });
}

Result<std::vector<RecordedJob>> read_recorded_jobs(sql::Connection& conn) {
  std::vector<RecordedJob> jobs;
  TRY(conn.for_each_row(
      "SELECT project_id,job_id,start_url,state,started_at,url_count,crawl_id,error,url_limit,options_json,"
      "secret_settings FROM crawl_jobs",
      [&](const sql::Row& row) -> Status {
        RecordedJob job;
        TRY_ASSIGN(job.status.projectId, row.get<std::string>(0));
        TRY_ASSIGN(job.status.jobId, row.get<std::string>(1));
        TRY_ASSIGN(job.status.startUrl, row.get<std::string>(2));
        TRY_ASSIGN(job.status.state, row.get<std::string>(3));
        TRY_ASSIGN(job.status.startedAt, row.get<std::uint64_t>(4));
        TRY_ASSIGN(job.status.urlCount, row.get<std::uint64_t>(5));
        TRY_ASSIGN(job.status.crawlId, row.get<std::optional<std::int64_t>>(6));
        TRY_ASSIGN(job.status.error, row.get<std::optional<std::string>>(7));
        TRY_ASSIGN(const std::int64_t limit, row.get<std::int64_t>(8));
        // A negative stored limit is read as 1; any other value converts unchanged.
        job.limit = limit < 0 ? 1 : static_cast<std::uint64_t>(limit);
        TRY_ASSIGN(job.options_json, row.get<std::string>(9));
        TRY_ASSIGN(job.secret_settings, row.get<bool>(10));
        jobs.push_back(std::move(job));
        return ok_status();
      }));
  return jobs;
}

Result<std::uint64_t> count_job_rows(sql::Connection& conn, const std::string& job_id) {
  TRY_ASSIGN(const std::int64_t count,
             conn.query_value<std::int64_t>("SELECT COUNT(*) FROM crawl_job_rows WHERE job_id=?1", job_id));
  // A negative count is clamped to 0 before the unsigned conversion.
  return static_cast<std::uint64_t>(count < 0 ? 0 : count);
}

Result<JobRowsRead> read_job_rows_with_offers(sql::Connection& conn, const std::string& job_id) {
  JobRowsRead read;
  TRY(conn.for_each_row(
      "SELECT row_json,offers_json FROM crawl_job_rows WHERE job_id=?1 ORDER BY position",
      [&](const sql::Row& row) -> Status {
        auto text = row.get<std::string>(0);
        // A row whose text cannot be read or parsed is skipped, and no offers entry is added for
        // it. This keeps rows and offers the same length and index-aligned.
        if (!text.ok()) return ok_status();
        std::optional<CrawlRow> parsed = stored_row_from_json(*text);
        if (!parsed) return ok_status();
        // Rows stored without tabs are passed through classify_crawl_row; rows that have tabs are
        // kept exactly as stored.
        read.rows.push_back(parsed->tabs.empty() ? classify_crawl_row(std::move(*parsed)) : std::move(*parsed));
        std::optional<std::vector<std::string>> offers;
        // A NULL offers_json and unparsable text both leave offers empty, meaning unknown.
        if (auto offers_text = row.get<std::optional<std::string>>(1); offers_text.ok() && *offers_text) {
          if (auto list = from_json<std::vector<std::string>>(**offers_text); list.ok()) offers = std::move(*list);
        }
        read.offers.push_back(std::move(offers));
        return ok_status();
      },
      job_id));
  return read;
}

Result<std::vector<CrawlRow>> read_job_rows(sql::Connection& conn, const std::string& job_id) {
  // The offers are read but dropped; only the rows are returned.
  TRY_ASSIGN(JobRowsRead read, read_job_rows_with_offers(conn, job_id));
  return std::move(read.rows);
}

}  // namespace pellark
