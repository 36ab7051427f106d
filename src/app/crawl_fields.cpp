#include "app/crawl_fields.hpp"

#include "store/crawl_store.hpp"
#include "store/schema.hpp"

namespace pellark {

Result<CrawlFieldRows> load_crawl_fields(LocalDb& db, std::int64_t crawl_id, std::vector<std::string> fields,
                                         std::uint64_t offset, std::uint64_t limit) {
  {
    TRY_ASSIGN(auto conn, db.lock());
    TRY_ASSIGN(const bool exists, conn->query_value<bool>("SELECT EXISTS(SELECT 1 FROM crawls WHERE id=?1)", crawl_id));
    if (!exists) return Error{"Crawl " + std::to_string(crawl_id) + " does not exist"};
  }
  return read_apart(db,
                    [&](sql::Connection& conn) { return read_crawl_fields(conn, crawl_id, fields, offset, limit); });
}

Result<std::vector<StoredIssueGroup>> load_crawl_issue_groups(LocalDb& db, const std::string& project_id,
                                                              std::int64_t crawl_id) {
  TRY_ASSIGN(auto conn, db.lock());
  TRY(ensure_ignored_issues_table(*conn));
  TRY(ensure_issue_group_tables(*conn));
  TRY_ASSIGN(const bool listed,
             conn->query_value<bool>("SELECT EXISTS(SELECT 1 FROM crawls WHERE id=?1 AND project_id=?2)", crawl_id,
                                     project_id));
  if (!listed) return Error{"Crawl " + std::to_string(crawl_id) + " does not exist"};
  return read_issue_groups(*conn, project_id, crawl_id);
}

}  // namespace pellark
