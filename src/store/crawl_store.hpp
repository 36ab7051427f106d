// Stored crawls: storing a finished crawl with all its derived data in one
// transaction, loading it back, the crawl listings and deletion.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "records/crawl_jobs.hpp"
#include "records/crawl_row.hpp"
#include "records/project_inputs.hpp"
#include "store/db.hpp"
#include "store/sqlite.hpp"

namespace pellark {

// Stores the rows as a new crawl of the project together with its issue
// groups, facets, view facets, row index, requirement results and
// recommendations; all or nothing. The caller holds the connection's lock.
// `coverage_note` tells why the crawl did not reach every URL it found.
Result<std::int64_t> store_crawl(sql::Connection& conn, std::string_view project_id, std::string_view start_url,
                                 const std::vector<CrawlRow>& rows,
                                 const std::optional<std::string>& coverage_note = std::nullopt);

// As store_crawl, for a crawl job: the crawl is stored only while the
// project has a job row in crawl_jobs, checked inside the same write
// transaction, so a project deleted meanwhile (its deletion removes that row
// in its own transaction) never gets the crawl. nullopt when it had none.
Result<std::optional<std::int64_t>> store_job_crawl_while_recorded(sql::Connection& conn, std::string_view project_id,
                                                                   std::string_view start_url,
                                                                   const std::vector<CrawlRow>& rows,
                                                                   const std::optional<std::string>& coverage_note);

// Writes again what the paging and the views derive from a stored crawl's
// rows (facets, paging index, link sources, requirement results) after rows
// of it changed in place. The caller holds the connection's lock and runs
// this inside a transaction with the change.
Status rewrite_crawl_row_derivatives(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows);

// The crawl's rows in stored order: rows stored without tabs come back
// classified, and exact duplicates are marked again. A row whose text is
// damaged (stored_row_from_json) is left out; damage met in the file
// (a read that fails part way) fails the whole read.
Result<std::vector<CrawlRow>> load_stored_crawl(sql::Connection& conn, std::int64_t crawl_id);

// The crawl's stored facets, or nothing when there are none or they cannot
// be read.
std::optional<CrawlFacets> stored_crawl_facets(sql::Connection& conn, std::int64_t crawl_id);

// The crawl's issue groups as list_crawls answers them (ignored ones marked
// by the project's choices). The caller holds the connection's lock and has
// made sure the issue-group and ignored-issue tables exist. With a URL
// limit, each group lists at most that many of its URLs (its count stays
// whole).
Result<std::vector<StoredIssueGroup>> read_issue_groups(sql::Connection& conn, std::string_view project_id,
                                                        std::int64_t crawl_id,
                                                        std::optional<std::size_t> url_limit = std::nullopt);

// The rule every reader of a crawl's stored row texts applies, whether it
// reads the row or passes its text on: a text is a row when it is one
// well-formed JSON object (the object form), or a well-formed JSON array that
// crawl_row_from_json reads as a row (the array form, passed on in the object
// form). Anything else is damaged (see lib/json_check.hpp) and left out.

// A stored row, or nothing when the text is damaged or is no readable row.
std::optional<CrawlRow> stored_row_from_json(std::string_view json);

// The object form of a stored row in the array form; nothing when the text
// is damaged or reads as no row.
std::optional<std::string> stored_row_object_text(std::string_view array_text);

// Appends a stored row's text to the JSON list being written in `out`, after
// a comma unless it is the list's `first` item, and answers whether it did:
// the object form as it stands, the array form in the object form. A damaged
// text (a row damaged in the file, or cut short) is left out, as
// load_crawl_fields leaves it out: the list comes back shorter and stays
// valid JSON.
bool append_stored_row(std::string& out, std::string_view text, bool first);

// A stored crawl's rows as the JSON texts they were stored as, in order, for
// a crawl whose stored rows are what load_stored_crawl answers (store_crawl
// marks such crawls; rewriting a stored row in place unmarks its crawl).
// Read on a connection of its own in one read transaction, open until the
// last row is read or this is destroyed. Thread-safety: one thread at a
// time; movable, not copyable.
class StoredRowTexts {
 public:
  // The rows `select` steps through, on `conn` in its read transaction (as
  // stored_row_texts makes them).
  StoredRowTexts(std::unique_ptr<sql::Connection> conn, sql::Statement select);
  StoredRowTexts(StoredRowTexts&&) noexcept;
  StoredRowTexts& operator=(StoredRowTexts&&) noexcept;
  ~StoredRowTexts();

  // Appends the next rows' texts, separated by commas, until `out` has grown
  // by `bytes` or no row is left; false once no row is left. A failed read
  // (damage met in the file) answers its error, as load_stored_crawl does,
  // and ends the rows: the rows appended before it are whole. A text that
  // is not a JSON object is left out (append_stored_row).
  Result<bool> append(std::string& out, std::size_t bytes);

 private:
  std::unique_ptr<sql::Connection> conn_;
  sql::Statement select_;  // before conn_ in destruction
  bool first_ = true;
  bool done_ = false;
};

// The stored texts of a marked crawl's rows; none when the crawl is not
// marked (missing, stored before the mark, or a row rewritten since) or the
// database has no file of its own to read apart from the shared connection.
Result<std::optional<StoredRowTexts>> stored_row_texts(LocalDb& db, std::int64_t crawl_id);
// The same for the project's newest crawl; none too when it has no crawl.
Result<std::optional<StoredRowTexts>> latest_stored_row_texts(LocalDb& db, const std::string& project_id);

// Whether a crawl is marked as loading as stored (see StoredRowTexts); a
// mark that cannot be read counts as none. The caller holds the connection's
// lock.
Result<bool> rows_load_as_stored(sql::Connection& conn, std::int64_t crawl_id);

// Forgets that a crawl's stored rows load as stored, for a writer that
// rewrites one of them in place. The caller holds the connection's lock.
Status unmark_rows_as_loaded(sql::Connection& conn, std::int64_t crawl_id);

// A stored crawl's rows, read whole on a connection of their own (the shared
// lock is not held for the seconds a large crawl takes); the newest crawl's
// rows, none when the project has no crawl. The load_crawl and
// load_latest_crawl commands answer these, as stored where they can.
Result<std::vector<CrawlRow>> load_crawl_rows(LocalDb& db, std::int64_t crawl_id);
Result<std::vector<CrawlRow>> load_latest_crawl_rows(LocalDb& db, const std::string& project_id);

// Commands.
Result<std::int64_t> save_crawl(LocalDb& db, const std::string& project_id, const std::string& start_url,
                                std::vector<CrawlRow> rows);
Result<std::vector<CrawlSummary>> list_crawls(LocalDb& db, const std::string& project_id);
Result<std::vector<CrawlViewSummary>> list_crawl_views(LocalDb& db, const std::string& project_id);
Status delete_crawl(LocalDb& db, std::int64_t crawl_id);

}  // namespace pellark
