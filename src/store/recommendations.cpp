/*
 * Keeps each crawl's recommendations as rows of crawl_recommendations, built from that crawl's
 * issue groups and read back for a project's newest crawl. materialize_recommendations deletes and
 * reinserts one crawl's rows, leaving out groups whose class::type id is listed for the project in
 * ignored_issue_groups. read_recommendations builds them on the first read of a crawl that has
 * none, and write_issue_ignored rebuilds the newest crawl's rows after each change to the ignored
 * set. The functions taking a connection expect the caller to hold the lock; list_recommendations
 * and set_issue_ignored take it themselves.
 */
#include "store/recommendations.hpp"

#include "store/json_columns.hpp"
#include "store/schema.hpp"

namespace pellark {

Status materialize_recommendations(sql::Connection& conn, std::int64_t crawl_id) {
  TRY(ensure_recommendations_table(conn));
  TRY(ensure_ignored_issues_table(conn));
  // Clearing the crawl's rows first makes the rebuild a replacement: running it twice leaves the
  // same rows, not duplicates.
  TRY(conn.execute("DELETE FROM crawl_recommendations WHERE crawl_id=?1", crawl_id));
  // The source id is issue_class::issue_type, the same key ignored_issue_groups stores, so NOT
  // EXISTS drops groups set aside for the crawl's project, found through the join on crawls.
  // Rationale: url_count 1 gives "Detected in 1 URL by the latest crawl analysis.", 3 gives "3
  // URLs". Each new row starts with status open.
  TRY(conn.execute(
      "INSERT INTO crawl_recommendations(crawl_id,source_issue_id,issue_class,issue_type,title,action,rationale,"
      "affected_count,urls_json,priority,status) SELECT g.crawl_id,g.issue_class||'::'||g.issue_type,"
      "g.issue_class,g.issue_type,'Fix '||g.issue_type,g.detail,'Detected in '||g.url_count||' URL'||CASE WHEN "
      "g.url_count=1 THEN '' ELSE 's' END||' by the latest crawl analysis.',g.url_count,g.urls_json,g.priority,"
      "'open' FROM crawl_issue_groups g JOIN crawls c ON c.id=g.crawl_id WHERE g.crawl_id=?1 AND NOT EXISTS("
      "SELECT 1 FROM ignored_issue_groups i WHERE i.project_id=c.project_id AND "
      "i.source_issue_id=g.issue_class||'::'||g.issue_type)",
      crawl_id));
  return ok_status();
}

std::optional<std::int64_t> newest_crawl_id(sql::Connection& conn, std::string_view project_id) {
  // Crawls with equal created_at fall to the higher id.
  auto id = conn.query_optional(
      "SELECT id FROM crawls WHERE project_id=?1 ORDER BY created_at DESC,id DESC LIMIT 1",
      [](const sql::Row& row) { return row.get<std::int64_t>(0); }, project_id);
  // A failing query is treated like no crawl: readers then get an empty list and writers skip the
  // rebuild.
  if (!id.ok()) return std::nullopt;
  return *id;
}

Result<std::vector<StoredRecommendation>> read_recommendations(sql::Connection& conn, std::string_view project_id,
                                                               std::optional<std::size_t> url_limit) {
  TRY(ensure_recommendations_table(conn));
  std::vector<StoredRecommendation> list;
  const std::optional<std::int64_t> crawl_id = newest_crawl_id(conn, project_id);
  if (!crawl_id) return list;
  // A failed count is treated like zero, so the crawl is rebuilt rather than read as empty.
  auto count =
      conn.query_value<std::int64_t>("SELECT COUNT(*) FROM crawl_recommendations WHERE crawl_id=?1", *crawl_id);
  // Written now for a crawl that has none yet, unless the file takes no
  // more writes (found damaged): then what is stored is read as it is.
  if ((!count.ok() || *count == 0) && !sql::writes_refused(conn)) TRY(materialize_recommendations(conn, *crawl_id));
  // Highest priority first, then most affected URLs, then id, which makes the order total and the
  // same between reads.
  TRY(conn.for_each_row(
      "SELECT id,crawl_id,source_issue_id,issue_class,issue_type,title,action,rationale,affected_count,urls_json,"
      "priority,status,created_at FROM crawl_recommendations WHERE crawl_id=?1 ORDER BY priority DESC,"
      "affected_count DESC,id",
      [&](const sql::Row& row) -> Status {
        StoredRecommendation rec;
        TRY_ASSIGN(rec.id, row.get<std::int64_t>(0));
        TRY_ASSIGN(rec.crawlId, row.get<std::int64_t>(1));
        TRY_ASSIGN(rec.sourceIssueId, row.get<std::string>(2));
        TRY_ASSIGN(rec.issueClass, row.get<std::string>(3));
        TRY_ASSIGN(rec.issueType, row.get<std::string>(4));
        TRY_ASSIGN(rec.title, row.get<std::string>(5));
        TRY_ASSIGN(rec.action, row.get<std::string>(6));
        TRY_ASSIGN(rec.rationale, row.get<std::string>(7));
        TRY_ASSIGN(rec.affectedCount, row.get<std::uint64_t>(8));
        TRY_ASSIGN(std::string urls_json, row.get<std::string>(9));
        // A limit of zero leaves urls empty without parsing urls_json; no limit or a positive one
        // parses it.
        if (url_limit != std::size_t{0}) rec.urls = url_list_or_empty(urls_json);
        // For example, a limit of 2 on a five-URL list keeps its first two URLs, while
        // affectedCount stays 5.
        if (url_limit && rec.urls.size() > *url_limit) rec.urls.resize(*url_limit);
        TRY_ASSIGN(rec.priority, row.get<std::uint64_t>(10));
        TRY_ASSIGN(rec.status, row.get<std::string>(11));
        TRY_ASSIGN(rec.createdAt, row.get<std::string>(12));
        list.push_back(std::move(rec));
        return ok_status();
      },
      *crawl_id));
  return list;
}

Status write_issue_ignored(sql::Connection& conn, std::string_view project_id, std::string_view issue_id,
                           bool ignored) {
  TRY(ensure_ignored_issues_table(conn));
  // INSERT OR IGNORE makes setting aside an already ignored group change nothing; deleting a group
  // that was never set aside changes nothing either.
  if (ignored) {
    TRY(conn.execute("INSERT OR IGNORE INTO ignored_issue_groups(project_id,source_issue_id) VALUES(?1,?2)", project_id,
                     issue_id));
  } else {
    TRY(conn.execute("DELETE FROM ignored_issue_groups WHERE project_id=?1 AND source_issue_id=?2", project_id,
                     issue_id));
  }
  // Only the newest crawl is rebuilt, so the change shows on its next read; older crawls keep
  // their rows unchanged.
  const std::optional<std::int64_t> crawl_id = newest_crawl_id(conn, project_id);
  if (!crawl_id) return ok_status();
  return materialize_recommendations(conn, *crawl_id);
}

Result<std::vector<StoredRecommendation>> list_recommendations(LocalDb& db, const std::string& project_id,
                                                               std::optional<std::int64_t> url_limit) {
  // A negative limit is refused before the lock is taken, so the cast to size_t below never wraps
  // (-1 would otherwise become the largest size_t).
  if (url_limit && *url_limit < 0) return Error{"urlLimit must not be negative"};
  TRY_ASSIGN(auto conn, db.lock());
  return read_recommendations(
      *conn, project_id, url_limit ? std::optional<std::size_t>(static_cast<std::size_t>(*url_limit)) : std::nullopt);
}

Status set_issue_ignored(LocalDb& db, const std::string& project_id, const std::string& issue_id, bool ignored) {
  TRY_ASSIGN(auto conn, db.lock());
  return write_issue_ignored(*conn, project_id, issue_id, ignored);
}

}  // namespace pellark
