/*
 * Serves three reads of one stored crawl, each failing with "Crawl {id} does not exist" when the
 * crawl is missing. load_crawl_fields and summarize_crawl_findings use the shared connection only
 * inside a block, so its lock is released before read_apart reads through a connection of its own.
 * load_crawl_issue_groups keeps the shared connection locked from its check through its read.
 * summarize_crawl_findings reads each crawl into a ReadFindings, and view() joins the crawl row,
 * its issue groups and its checked analysis groups into the one CrawlFindings that
 * summarize_findings takes.
 */
#include "app/crawl_fields.hpp"

#include "analysis/site_health.hpp"
#include "store/crawl_store.hpp"
#include "store/schema.hpp"

namespace pellark {
namespace {

// One of the project's crawls with its issue groups, as the health rules
// read it.
struct ReadFindings {
  std::vector<StoredIssueGroup> groups;
  std::vector<std::string> checked;  // ids of the analysis groups checked
  CrawlFindings crawl;               // without its groups and checks

  // It copies the crawl row and fills in the two lists, leaving the ReadFindings whole so it can
  // be viewed again.
  CrawlFindings view() const {
    CrawlFindings out = crawl;
    out.groups = groups;
    out.checked = checked;
    return out;
  }
};

Result<ReadFindings> read_crawl_findings(sql::Connection& conn, const std::string& project_id, std::int64_t crawl_id) {
  TRY_ASSIGN(auto found, conn.query_optional(
                             "SELECT url_count,coverage_note FROM crawls WHERE id=?1 AND project_id=?2",
                             [](const sql::Row& row) -> Result<CrawlFindings> {
                               CrawlFindings crawl;
                               TRY_ASSIGN(crawl.url_count, row.get<std::int64_t>(0));
                               TRY_ASSIGN(auto note, row.get<std::optional<std::string>>(1));
                               // A NULL note and an empty note both read as a whole crawl; only a
                               // note with text marks the crawl partial.
                               crawl.partial = note && !note->empty();
                               return crawl;
                             },
                             crawl_id, project_id));
  // The query matches id and project together, so a crawl that belongs to another project fails
  // with the same message as one that does not exist.
  if (!found) return Error{"Crawl " + std::to_string(crawl_id) + " does not exist"};
  ReadFindings out;
  out.crawl = *found;
  TRY_ASSIGN(out.groups, read_issue_groups(conn, project_id, crawl_id));
  // Each check id is built in SQL as the issue class, "::", then the issue type, which is the form
  // the checked list holds.
  TRY(conn.for_each_row(
      "SELECT issue_class||'::'||issue_type FROM crawl_analysis_checks WHERE crawl_id=?1",
      [&](const sql::Row& row) -> Status {
        TRY_ASSIGN(std::string id, row.get<std::string>(0));
        out.checked.push_back(std::move(id));
        return ok_status();
      },
      crawl_id));
  return out;
}

}  // namespace

Result<CrawlFieldRows> load_crawl_fields(LocalDb& db, std::int64_t crawl_id, std::vector<std::string> fields,
                                         std::uint64_t offset, std::uint64_t limit) {
  {
    TRY_ASSIGN(auto conn, db.lock());
    // Unlike the other two reads, this check names no project, so any crawl id in the table
    // passes.
    TRY_ASSIGN(const bool exists, conn->query_value<bool>("SELECT EXISTS(SELECT 1 FROM crawls WHERE id=?1)", crawl_id));
    if (!exists) return Error{"Crawl " + std::to_string(crawl_id) + " does not exist"};
  }
  return read_apart(db,
                    [&](sql::Connection& conn) { return read_crawl_fields(conn, crawl_id, fields, offset, limit); });
}

Result<std::vector<StoredIssueGroup>> load_crawl_issue_groups(LocalDb& db, const std::string& project_id,
                                                              std::int64_t crawl_id,
                                                              std::optional<std::int64_t> url_limit) {
  // This is checked before the cast below, where -1 would otherwise become SIZE_MAX.
  if (url_limit && *url_limit < 0) return Error{"urlLimit must not be negative"};
  TRY_ASSIGN(auto conn, db.lock());
  TRY(ensure_ignored_issues_table(*conn));
  TRY(ensure_issue_group_tables(*conn));
  TRY_ASSIGN(const bool listed,
             conn->query_value<bool>("SELECT EXISTS(SELECT 1 FROM crawls WHERE id=?1 AND project_id=?2)", crawl_id,
                                     project_id));
  if (!listed) return Error{"Crawl " + std::to_string(crawl_id) + " does not exist"};
  return read_issue_groups(*conn, project_id, crawl_id,
                           url_limit ? std::optional<std::size_t>(static_cast<std::size_t>(*url_limit)) : std::nullopt);
}

Result<CrawlFindingsSummary> summarize_crawl_findings(LocalDb& db, const std::string& project_id, std::int64_t crawl_id,
                                                      std::optional<std::int64_t> previous_crawl_id) {
  {
    TRY_ASSIGN(auto conn, db.lock());
    TRY(ensure_ignored_issues_table(*conn));
    TRY(ensure_analysis_checks_table(*conn));
  }
  return read_apart(db, [&](sql::Connection& conn) -> Result<CrawlFindingsSummary> {
    TRY_ASSIGN(const ReadFindings crawl, read_crawl_findings(conn, project_id, crawl_id));
    if (!previous_crawl_id) return summarize_findings(crawl.view(), nullptr);
    // A previous crawl that is missing from the project fails the whole summary, not just the
    // comparison.
    TRY_ASSIGN(const ReadFindings previous, read_crawl_findings(conn, project_id, *previous_crawl_id));
    // The value is named because summarize_findings takes a pointer to it; it lives until that
    // call returns.
    const CrawlFindings older = previous.view();
    return summarize_findings(crawl.view(), &older);
  });
}

}  // namespace pellark
