/*
 * Stores crawls in the local SQLite database and reads them back. store_crawl writes the crawls
 * row, each row's JSON text by position, issue groups, facets, paging index, link sources,
 * requirement results and recommendations in one transaction. load_stored_crawl reads the rows
 * back, classifying rows without tabs and marking duplicates. A crawl whose rows would load
 * unchanged gets a crawl_rows_as_loaded mark, and StoredRowTexts uses it to stream the stored
 * texts out on a reading connection of its own inside one read transaction. Whole-crawl reads go
 * through read_apart, while saving, listing and deleting hold db.lock().
 */
#include "store/crawl_store.hpp"

#include <sqlite3.h>

#include <unordered_map>

#include "analysis/classifier.hpp"
#include "analysis/facets.hpp"
#include "lib/json_check.hpp"
#include "store/issue_groups.hpp"
#include "store/json_columns.hpp"
#include "store/recommendations.hpp"
#include "store/requirements.hpp"
#include "store/row_index.hpp"
#include "store/row_links.hpp"
#include "store/schema.hpp"

namespace pellark {
namespace {

// Ties on created_at go to the higher id, so of two crawls with equal created_at the one inserted
// later is the newest.
constexpr std::string_view NEWEST_CRAWL =
    "SELECT id FROM crawls WHERE project_id=?1 ORDER BY created_at DESC,id DESC LIMIT 1";

// The project's newest crawl for a read of its rows: none when it has none
// or the lookup fails, except when the lookup meets damage in the file,
// which fails the read (the project would seem to have no crawl).
Result<std::optional<std::int64_t>> newest_crawl_to_read(sql::Connection& conn, std::string_view project_id) {
  auto id = conn.query_optional(
      NEWEST_CRAWL, [](const sql::Row& row) { return row.get<std::int64_t>(0); }, project_id);
  if (id.ok()) return *id;
  // sqlite3_errcode reports the connection's most recent error, so it must be read right after the
  // failed lookup and before any other statement runs on conn.
  const int code = sqlite3_errcode(conn.raw());
  if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return std::move(id).take_error();
  // Any other error code reads as no crawl: load_latest_crawl_rows then answers an empty list, and
  // latest_stored_row_texts answers no texts.
  return std::optional<std::int64_t>{};
}

// Classifies the rows that carry no tabs, then marks duplicates across all.
void refresh_derived_fields(std::vector<CrawlRow>& rows) {
  for (CrawlRow& row : rows) {
    // Rows that already carry tabs are kept untouched; a row without tabs is moved into the
    // classifier and replaced by its result.
    if (row.tabs.empty()) row = classify_crawl_row(std::move(row));
  }
  // Duplicate marking runs only after every row has been classified, so it sees the classified
  // rows.
  materialize_cross_row_issues(rows);
}

// Whether loading the rows as stored gives them back unchanged: no row is
// classified again (every row has tabs) and every exact duplicate is marked
// already. Only the rows loading would touch are copied and compared.
bool loads_as_stored(const std::vector<CrawlRow>& rows) {
  // The string_view keys point into the rows' own contentHash strings, which outlive the map. Only
  // rows that may_duplicate admits are counted.
  std::unordered_map<std::string_view, std::size_t> hash_counts;
  for (const CrawlRow& row : rows) {
    // One row without tabs is enough: loading would classify it, so the stored text would not come
    // back as it is.
    if (row.tabs.empty()) return false;
    if (may_duplicate(row)) ++hash_counts[row.contentHash];
  }
  for (const CrawlRow& row : rows) {
    // Example: with hashes A, A, B among admitted rows, only the two A rows are copied, marked and
    // compared by their JSON text, and any difference means loading would change them.
    if (!may_duplicate(row) || hash_counts[row.contentHash] < 2) continue;
    CrawlRow marked = row;
    mark_exact_duplicate(marked);
    if (crawl_row_to_json(marked) != crawl_row_to_json(row)) return false;
  }
  return true;
}

// The facets, paging index, link sources and requirement results of the
// crawl's rows, replacing the crawl's earlier ones.
Status write_row_derivatives(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows,
                             const CrawlFacets& facets) {
  const std::string facets_json = crawl_facets_to_json(facets);
  // INSERT OR REPLACE overwrites the facets a crawl already had, which lets
  // rewrite_crawl_row_derivatives reuse this path.
  TRY(conn.execute("INSERT OR REPLACE INTO crawl_facets(crawl_id,facets_json) VALUES(?1,?2)", crawl_id, facets_json));
  TRY(store_crawl_view_indexes(conn, crawl_id, facets));
  TRY(store_crawl_row_index(conn, crawl_id, rows));
  TRY(store_crawl_link_sources(conn, crawl_id, rows));
  // The first failing step returns its error and the later tables are not written.
  // rewrite_crawl_row_derivatives opens no transaction of its own around this.
  return store_requirement_results(conn, crawl_id, rows);
}

// Writes the rows and everything derived from them for a crawl whose
// `crawls` row exists. Runs inside the store transaction.
Status write_crawl_contents(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows,
                            const CrawlFacets& facets, const IssueKeySet& previous_keys) {
  // The insert is prepared once and reset before each row is bound.
  TRY_ASSIGN(sql::Statement insert_row,
             conn.prepare("INSERT INTO crawl_rows(crawl_id,position,row_json) VALUES(?1,?2,?3)"));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    insert_row.reset();
    // The position is the row's index in `rows`, the order load_stored_crawl and StoredRowTexts
    // read back by.
    TRY(insert_row.bind_all(crawl_id, static_cast<std::uint64_t>(i), crawl_row_to_json(rows[i])));
    TRY(insert_row.run());
  }
  // The mark is judged on the rows exactly as given. Without it, stored_row_texts answers no texts
  // for this crawl.
  if (loads_as_stored(rows)) TRY(conn.execute("INSERT INTO crawl_rows_as_loaded(crawl_id) VALUES(?1)", crawl_id));
  // previous_keys are the issue keys of the project's crawl before this one, read before the new
  // crawls row was inserted.
  TRY(write_issue_groups(conn, crawl_id, rows, previous_keys, GroupWrite::kInsert));
  TRY(write_row_derivatives(conn, crawl_id, rows, facets));
  // Recommendations are materialized last, after the groups and derived tables exist for this
  // crawl.
  return materialize_recommendations(conn, crawl_id);
}

}  // namespace

Result<std::vector<StoredIssueGroup>> read_issue_groups(sql::Connection& conn, std::string_view project_id,
                                                        std::int64_t crawl_id, std::optional<std::size_t> url_limit) {
  std::vector<StoredIssueGroup> groups;
  // Highest priority comes first, then the widest groups, and class and type make the order stable
  // among equals.
  TRY(conn.for_each_row(
      "SELECT issue_class,issue_type,title,detail,impact,confidence,effort,url_count,urls_json,priority,lifecycle,"
      "fixability FROM crawl_issue_groups WHERE crawl_id=?1 ORDER BY priority DESC,url_count DESC,issue_class,"
      "issue_type",
      [&](const sql::Row& row) -> Status {
        StoredIssueGroup group;
        TRY_ASSIGN(group.issueClass, row.get<std::string>(0));
        TRY_ASSIGN(group.issueType, row.get<std::string>(1));
        TRY_ASSIGN(group.title, row.get<std::string>(2));
        TRY_ASSIGN(group.detail, row.get<std::string>(3));
        TRY_ASSIGN(group.impact, row.get<std::string>(4));
        TRY_ASSIGN(group.confidence, row.get<std::string>(5));
        TRY_ASSIGN(group.effort, row.get<std::string>(6));
        TRY_ASSIGN(group.count, row.get<std::uint64_t>(7));
        TRY_ASSIGN(std::string urls_json, row.get<std::string>(8));
        // A url_limit of exactly 0 skips parsing urls_json altogether, while no limit or a
        // positive one parses it.
        if (url_limit != std::size_t{0}) group.urls = url_list_or_empty(urls_json);
        // Example: a limit of 5 on a group with 12 URLs keeps the first 5, and `count` still says
        // 12.
        if (url_limit && group.urls.size() > *url_limit) group.urls.resize(*url_limit);
        TRY_ASSIGN(group.priority, row.get<std::uint64_t>(9));
        TRY_ASSIGN(group.lifecycle, row.get<std::string>(10));
        TRY_ASSIGN(group.fixability, row.get<std::string>(11));
        // The id built from class and type is what ignored_issue_groups.source_issue_id is matched
        // against below.
        group.id = issue_group_key(group.issueClass, group.issueType);
        groups.push_back(std::move(group));
        return ok_status();
      },
      crawl_id));
  // The ignore lookups run only after the row loop has ended, so no query is nested inside
  // for_each_row.
  for (StoredIssueGroup& group : groups) {
    auto ignored = conn.query_value<bool>(
        "SELECT EXISTS(SELECT 1 FROM ignored_issue_groups WHERE project_id=?1 AND source_issue_id=?2)", project_id,
        group.id);
    // A lookup that fails counts the group as active rather than failing the read.
    group.status = ignored.ok() && *ignored ? "ignored" : "active";
  }
  return groups;
}

std::optional<CrawlFacets> stored_crawl_facets(sql::Connection& conn, std::int64_t crawl_id) {
  auto text = conn.query_optional(
      "SELECT facets_json FROM crawl_facets WHERE crawl_id=?1",
      [](const sql::Row& row) { return row.get<std::string>(0); }, crawl_id);
  // A failed query, a missing row and unparsable JSON all give nullopt. backfill then rebuilds the
  // facets, and list_crawls shows empty ones.
  if (!text.ok() || !text->has_value()) return std::nullopt;
  auto facets = crawl_facets_from_json(**text);
  if (!facets.ok()) return std::nullopt;
  return std::move(facets).value();
}

std::optional<CrawlRow> stored_row_from_json(std::string_view json) {
  // The reader would take invalid UTF-8 in a string as it stands: the rule
  // every reader of stored rows applies comes first.
  if (json_shape(json) == JsonShape::kDamaged) return std::nullopt;
  // Text that passes the shape check in either form still gives nullopt when crawl_row_from_json
  // rejects it.
  auto row = crawl_row_from_json(json);
  if (!row.ok()) return std::nullopt;
  return std::move(row).value();
}

// Array-form text is read into a row and written out again in object form. Damaged or unreadable
// text gives nullopt.
std::optional<std::string> stored_row_object_text(std::string_view array_text) {
  auto row = stored_row_from_json(array_text);
  if (!row) return std::nullopt;
  return crawl_row_to_json(*row);
}

bool append_stored_row(std::string& out, std::string_view text, bool first) {
  // `mark` is the size before the separating comma and `at` the size after it, so a rejected row
  // can be cut back including its comma.
  const std::size_t mark = out.size();
  if (!first) out.push_back(',');
  const std::size_t at = out.size();
  switch (append_json_value(out, text)) {
    case JsonShape::kObject:
      return true;
    case JsonShape::kArray:
      // The array text just appended is cut off and replaced by the row's object form.
      out.resize(at);
      if (auto object = stored_row_object_text(text)) {
        out += *object;
        return true;
      }
      break;
    case JsonShape::kDamaged:
      break;
  }
  // For example, with out "[{…}" and first false, a damaged text leaves out exactly as it was,
  // comma included. The false result keeps the caller's first_ unchanged.
  out.resize(mark);
  return false;
}

namespace {

// Stores the crawl, inside the write transaction, only when `for_job` is
// false or the project still has a job row in crawl_jobs; nullopt when not.
Result<std::optional<std::int64_t>> store_crawl_while(sql::Connection& conn, bool for_job, std::string_view project_id,
                                                      std::string_view start_url, const std::vector<CrawlRow>& rows,
                                                      const std::optional<std::string>& coverage_note) {
  // The tables are ensured before anything is read or written. Facets and the previous keys are
  // computed before the transaction begins.
  TRY(ensure_stored_crawl_tables(conn));
  const CrawlFacets facets = build_crawl_facets(rows);
  // Read before the new crawl exists, so the newest crawl is the previous one.
  const IssueKeySet previous_keys = previous_issue_keys(conn, project_id);

  TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(conn));
  if (for_job) {
    TRY_ASSIGN(
        const std::int64_t recorded,
        conn.query_value<std::int64_t>("SELECT COUNT(*) FROM crawl_jobs WHERE project_id=?1", std::string(project_id)));
    // The check runs inside the transaction, and returning here happens before any insert, so
    // nothing of the crawl is stored.
    if (recorded == 0) return std::optional<std::int64_t>{};
  }
  // results_json is written as '[]' because the rows go to crawl_rows. For a crawl with no rows,
  // load_stored_crawl falls back to this '[]' and answers an empty list.
  TRY(conn.execute(
      "INSERT INTO crawls(project_id,start_url,url_count,results_json,coverage_note) VALUES(?1,?2,?3,'[]',?4)",
      project_id, start_url, static_cast<std::uint64_t>(rows.size()), coverage_note));
  // last_insert_rowid is read right after the insert on the same connection, before any other
  // insert can change it.
  const std::int64_t crawl_id = conn.last_insert_rowid();
  TRY(write_crawl_contents(conn, crawl_id, rows, facets, previous_keys));
  TRY(tx.commit());
  return std::optional<std::int64_t>{crawl_id};
}

}  // namespace

Result<std::int64_t> store_crawl(sql::Connection& conn, std::string_view project_id, std::string_view start_url,
                                 const std::vector<CrawlRow>& rows, const std::optional<std::string>& coverage_note) {
  TRY_ASSIGN(const std::optional<std::int64_t> stored,
             store_crawl_while(conn, false, project_id, start_url, rows, coverage_note));
  // With for_job false, store_crawl_while never answers nullopt on success, so dereferencing here
  // is sound.
  return *stored;
}

Result<std::optional<std::int64_t>> store_job_crawl_while_recorded(sql::Connection& conn, std::string_view project_id,
                                                                   std::string_view start_url,
                                                                   const std::vector<CrawlRow>& rows,
                                                                   const std::optional<std::string>& coverage_note) {
  // nullopt means the project had no crawl_jobs row when the transaction checked, and nothing was
  // written.
  return store_crawl_while(conn, true, project_id, start_url, rows, coverage_note);
}

Status rewrite_crawl_row_derivatives(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows) {
  TRY(ensure_stored_crawl_tables(conn));
  // Facets are rebuilt from the given rows. crawl_rows, issue groups, recommendations and the
  // as-loaded mark are left as they are.
  return write_row_derivatives(conn, crawl_id, rows, build_crawl_facets(rows));
}

Result<std::vector<CrawlRow>> load_stored_crawl(sql::Connection& conn, std::int64_t crawl_id) {
  TRY(ensure_crawl_row_table(conn));
  std::vector<CrawlRow> rows;
  {
    // The block ends the cached statement's use before the fallback query runs on the same
    // connection.
    TRY_ASSIGN(sql::Statement select,
               conn.prepare_cached("SELECT row_json FROM crawl_rows WHERE crawl_id=?1 ORDER BY position"));
    TRY(select.bind_all(crawl_id));
    // A failure while stepping (damage met in the file) fails the read: a
    // crawl cut short there would pass for the whole crawl.
    while (true) {
      TRY_ASSIGN(const bool has_row, select.step());
      if (!has_row) break;
      auto json = sql::Row(select).get<std::string>(0);
      // A row whose text cannot be read, or that stored_row_from_json rejects, is skipped. If
      // every row is skipped, the load falls back to results_json.
      if (!json.ok()) continue;
      if (auto row = stored_row_from_json(*json)) rows.push_back(std::move(*row));
    }
  }
  if (!rows.empty()) {
    refresh_derived_fields(rows);
    return rows;
  }
  // This path serves crawls with no readable rows in crawl_rows, reading the rows kept in
  // crawls.results_json instead.
  TRY_ASSIGN(std::string legacy,
             conn.query_value<std::string>("SELECT results_json FROM crawls WHERE id=?1", crawl_id));
  // Unlike a bad row in crawl_rows, unparsable results_json fails the whole load.
  TRY_ASSIGN(rows, crawl_rows_from_json(legacy));
  refresh_derived_fields(rows);
  return rows;
}

// The object owns the reading connection, which has an open read transaction, and the prepared
// select on it.
StoredRowTexts::StoredRowTexts(std::unique_ptr<sql::Connection> conn, sql::Statement select)
    : conn_(std::move(conn)), select_(std::move(select)) {}

StoredRowTexts::StoredRowTexts(StoredRowTexts&&) noexcept = default;
StoredRowTexts& StoredRowTexts::operator=(StoredRowTexts&&) noexcept = default;

// The statement is released before ROLLBACK so nothing is left pending. After append has already
// committed, the extra ROLLBACK's result is ignored. A moved-from object has no connection and
// skips it.
StoredRowTexts::~StoredRowTexts() {
  select_ = sql::Statement();
  if (conn_) (void)conn_->execute_batch("ROLLBACK");
}

Result<bool> StoredRowTexts::append(std::string& out, std::size_t bytes) {
  if (done_) return false;
  // `bytes` is a minimum, not a cap: whole rows are appended until out has grown by at least that
  // much. Example: out of 100 bytes, bytes 50 and rows of 80 bytes give one row and 180 bytes.
  // bytes 0 appends nothing and answers true.
  const std::size_t end = out.size() + bytes;
  while (out.size() < end) {
    auto has_row = select_.step();
    if (!has_row.ok() || !*has_row) {
      done_ = true;
      select_ = sql::Statement();
      (void)conn_->execute_batch(has_row.ok() ? "COMMIT" : "ROLLBACK");
      if (!has_row.ok()) return std::move(has_row).take_error();
      return false;
    }
    // The column text is read in place without a copy, and a NULL column is skipped.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select_.raw(), 0));
    const int size = sqlite3_column_bytes(select_.raw(), 0);
    // first_ turns false only once a row has actually been appended, so the first kept row gets no
    // leading comma.
    if (text && append_stored_row(out, std::string_view(text, static_cast<std::size_t>(size)), first_)) first_ = false;
  }
  return true;
}

Result<bool> rows_load_as_stored(sql::Connection& conn, std::int64_t crawl_id) {
  TRY(ensure_crawl_row_table(conn));
  // True only when write_crawl_contents left a crawl_rows_as_loaded row for the crawl.
  auto marked = conn.query_value<bool>("SELECT EXISTS(SELECT 1 FROM crawl_rows_as_loaded WHERE crawl_id=?1)", crawl_id);
  // The mark only spares work: one that cannot be read (damage in its own
  // table) counts as none, and the rows are read and derived again.
  return marked.ok() && *marked;
}

Status unmark_rows_as_loaded(sql::Connection& conn, std::int64_t crawl_id) {
  TRY(ensure_crawl_row_table(conn));
  // Deleting a mark that is not there is no error. Afterwards stored_row_texts and
  // latest_stored_row_texts answer no texts for the crawl.
  TRY(conn.execute("DELETE FROM crawl_rows_as_loaded WHERE crawl_id=?1", crawl_id));
  return ok_status();
}

namespace {

// The texts of the rows of the crawl `pick` names on the reading connection
// (none: no crawl; a failure fails the read), when it is marked.
template <typename Pick>
Result<std::optional<StoredRowTexts>> marked_row_texts(LocalDb& db, Pick&& pick) {
  using Texts = std::optional<StoredRowTexts>;
  TRY_ASSIGN(std::optional<sql::Connection> reader, open_reading_connection(db));
  // No reading connection means no texts rather than a failure.
  if (!reader) return Texts{};
  // The connection goes on the heap so StoredRowTexts can take it over and carry it through moves.
  auto conn = std::make_unique<sql::Connection>(std::move(*reader));
  TRY(ensure_crawl_row_table(*conn));
  // The crawl, its mark and its rows are read in one snapshot.
  TRY(conn->execute_batch("BEGIN DEFERRED"));
  auto texts = [&]() -> Result<Texts> {
    TRY_ASSIGN(const std::optional<std::int64_t> crawl_id, pick(*conn));
    if (!crawl_id) return Texts{};
    TRY_ASSIGN(const bool marked, rows_load_as_stored(*conn, *crawl_id));
    if (!marked) return Texts{};
    TRY_ASSIGN(sql::Statement select,
               conn->prepare("SELECT row_json FROM crawl_rows WHERE crawl_id=?1 ORDER BY position"));
    TRY(select.bind_all(*crawl_id));
    // Moving conn into StoredRowTexts leaves it null, so the rollback below is skipped and the
    // read transaction stays open until append ends it or the object is destroyed.
    return Texts(StoredRowTexts(std::move(conn), std::move(select)));
  }();
  // On a failure or when there are no texts, the read transaction is ended here before the
  // connection is dropped.
  if (conn && (!texts.ok() || !*texts)) (void)conn->execute_batch("ROLLBACK");
  return texts;
}

}  // namespace

Result<std::optional<StoredRowTexts>> stored_row_texts(LocalDb& db, std::int64_t crawl_id) {
  // The given id is used as it is, with no check that the crawl exists. An unknown id has no mark
  // and gives no texts.
  return marked_row_texts(
      db, [crawl_id](sql::Connection&) { return Result<std::optional<std::int64_t>>(std::optional(crawl_id)); });
}

Result<std::optional<StoredRowTexts>> latest_stored_row_texts(LocalDb& db, const std::string& project_id) {
  // The newest crawl is chosen inside the same snapshot its mark and rows are read in.
  return marked_row_texts(db, [&](sql::Connection& conn) { return newest_crawl_to_read(conn, project_id); });
}

Result<std::int64_t> save_crawl(LocalDb& db, const std::string& project_id, const std::string& start_url,
                                std::vector<CrawlRow> rows) {
  // Rows sent without tabs are classified here as the loader would, so the
  // facets and paging index written from them match what load_crawl returns.
  refresh_derived_fields(rows);
  // Classification runs before the lock is taken, so the shared connection is held only for the
  // write.
  TRY_ASSIGN(auto conn, db.lock());
  return store_crawl(*conn, project_id, start_url, rows);
}

// A whole crawl is read through a connection of its own: the shared lock is
// not held for the seconds a large crawl takes.
Result<std::vector<CrawlRow>> load_crawl_rows(LocalDb& db, std::int64_t crawl_id) {
  return read_apart(db, [&](sql::Connection& conn) { return load_stored_crawl(conn, crawl_id); });
}

Result<std::vector<CrawlRow>> load_latest_crawl_rows(LocalDb& db, const std::string& project_id) {
  return read_apart(db, [&](sql::Connection& conn) -> Result<std::vector<CrawlRow>> {
    // A project with no crawl answers an empty list, not an error.
    TRY_ASSIGN(const std::optional<std::int64_t> crawl_id, newest_crawl_to_read(conn, project_id));
    if (!crawl_id) return std::vector<CrawlRow>{};
    return load_stored_crawl(conn, *crawl_id);
  });
}

Result<std::vector<CrawlSummary>> list_crawls(LocalDb& db, const std::string& project_id) {
  TRY_ASSIGN(auto lock, db.lock());
  sql::Connection& conn = *lock;
  // read_issue_groups queries ignored_issue_groups and crawl_issue_groups, so both tables must
  // exist first.
  TRY(ensure_ignored_issues_table(conn));
  TRY(ensure_issue_group_tables(conn));
  std::vector<CrawlSummary> summaries;
  // Only the ten newest crawls are listed, newest first.
  TRY(conn.for_each_row(
      "SELECT id,start_url,url_count,created_at,coverage_note FROM crawls WHERE project_id=?1 ORDER BY created_at "
      "DESC,id DESC LIMIT 10",
      [&](const sql::Row& row) -> Status {
        CrawlSummary summary;
        TRY_ASSIGN(summary.id, row.get<std::int64_t>(0));
        TRY_ASSIGN(summary.startUrl, row.get<std::string>(1));
        TRY_ASSIGN(summary.urlCount, row.get<std::int64_t>(2));
        TRY_ASSIGN(summary.createdAt, row.get<std::string>(3));
        TRY_ASSIGN(summary.coverageNote, row.get<std::optional<std::string>>(4));
        summaries.push_back(std::move(summary));
        return ok_status();
      },
      project_id));
  for (CrawlSummary& summary : summaries) {
    TRY_ASSIGN(summary.issueGroups, read_issue_groups(conn, project_id, summary.id));
    // Facets that are missing or unreadable list as empty rather than failing the listing.
    summary.facets = stored_crawl_facets(conn, summary.id).value_or(CrawlFacets{});
  }
  return summaries;
}

Result<std::vector<CrawlViewSummary>> list_crawl_views(LocalDb& db, const std::string& project_id) {
  TRY_ASSIGN(auto lock, db.lock());
  sql::Connection& conn = *lock;
  TRY(ensure_crawl_view_tables(conn));
  std::vector<CrawlViewSummary> summaries;
  // The LEFT JOIN with COALESCE '{}' keeps a crawl that has no view facets in the listing.
  TRY(conn.for_each_row(
      "SELECT crawls.id,crawls.start_url,crawls.url_count,crawls.created_at,COALESCE(crawl_view_facets.facets_json,"
      "'{}'),crawls.coverage_note FROM crawls LEFT JOIN crawl_view_facets ON crawl_view_facets.crawl_id=crawls.id "
      "WHERE "
      "crawls.project_id=?1 ORDER BY crawls.created_at DESC,crawls.id DESC LIMIT 10",
      [&](const sql::Row& row) -> Status {
        CrawlViewSummary summary;
        TRY_ASSIGN(summary.id, row.get<std::int64_t>(0));
        TRY_ASSIGN(summary.startUrl, row.get<std::string>(1));
        TRY_ASSIGN(summary.urlCount, row.get<std::int64_t>(2));
        TRY_ASSIGN(summary.createdAt, row.get<std::string>(3));
        auto text = row.get<std::string>(4);
        // A view-facet text that cannot be read or parsed leaves the summary's default facets.
        if (text.ok()) {
          auto facets = crawl_view_facets_from_json(*text);
          if (facets.ok()) summary.facets = std::move(facets).value();
        }
        TRY_ASSIGN(summary.coverageNote, row.get<std::optional<std::string>>(5));
        summaries.push_back(std::move(summary));
        return ok_status();
      },
      project_id));
  return summaries;
}

Status delete_crawl(LocalDb& db, std::int64_t crawl_id) {
  TRY_ASSIGN(auto lock, db.lock());
  sql::Connection& conn = *lock;
  // Tables created on first use may be missing in a database no crawl was
  // ever stored in; the deletes below need them to exist.
  TRY(ensure_crawl_view_tables(conn));
  TRY(ensure_stored_crawl_tables(conn));
  TRY(ensure_link_source_tables(conn));
  TRY(ensure_analysis_checks_table(conn));
  // The cached search texts are forgotten before the transaction runs, whether or not the deletes
  // then succeed.
  forget_cached_search_texts();
  return sql::in_transaction(conn, [&]() -> Status {
    for (std::string_view sql :
         {"DELETE FROM crawl_link_sources WHERE crawl_id=?1", "DELETE FROM crawl_link_source_crawls WHERE crawl_id=?1",
          "DELETE FROM crawl_row_search WHERE rowid BETWEEN ?1*4294967296 AND ?1*4294967296+4294967295",
          "DELETE FROM crawl_row_search_crawls WHERE crawl_id=?1", "DELETE FROM crawl_row_orders WHERE crawl_id=?1",
          "DELETE FROM crawl_search_texts WHERE crawl_id=?1", "DELETE FROM crawl_row_index WHERE crawl_id=?1",
          "DELETE FROM crawl_row_facets WHERE crawl_id=?1", "DELETE FROM crawl_view_facets WHERE crawl_id=?1",
          "DELETE FROM crawl_facets WHERE crawl_id=?1", "DELETE FROM crawl_issue_groups WHERE crawl_id=?1",
          "DELETE FROM crawl_analysis_checks WHERE crawl_id=?1", "DELETE FROM crawl_rows_as_loaded WHERE crawl_id=?1",
          "DELETE FROM crawl_rows WHERE crawl_id=?1", "DELETE FROM crawls WHERE id=?1"}) {
      // Each delete runs inside sql::in_transaction, and a failing statement ends the loop with
      // its error. The crawls row is deleted last, after the tables keyed by it.
      TRY(conn.execute(sql, crawl_id));
    }
    return ok_status();
  });
}

}  // namespace pellark
