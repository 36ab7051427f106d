#include "jobs/retest.hpp"

#include <charconv>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/classifier.hpp"
#include "crawl/client_pool.hpp"
#include "crawl/crawl_settings.hpp"
#include "lib/url.hpp"
#include "records/crawl_options.hpp"
#include "store/crawl_store.hpp"

namespace pellark {

namespace {

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// A crawl stored before rows had a table of their own keeps them in
// `results_json` only: they are copied into crawl_rows first, all or none.
Status copy_legacy_rows(sql::Connection& conn, std::int64_t crawl_id) {
  TRY_ASSIGN(const std::int64_t count,
             conn.query_value<std::int64_t>("SELECT COUNT(*) FROM crawl_rows WHERE crawl_id=?1", crawl_id));
  if (count != 0) return ok_status();
  TRY_ASSIGN(const std::vector<CrawlRow> rows, load_stored_crawl(conn, crawl_id));
  return sql::in_transaction(conn, [&]() -> Status {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      TRY(conn.execute("INSERT INTO crawl_rows(crawl_id,position,row_json) VALUES(?1,?2,?3)", crawl_id,
                       static_cast<std::int64_t>(i), to_json(rows[i])));
    }
    return ok_status();
  });
}

struct StoredRow {
  std::int64_t position = 0;
  CrawlRow row;
};

// The stored row whose URL is `url` exactly, else the first whose URL equals
// it trailing slashes aside (/docs/ and /docs may both be rows).
Result<StoredRow> find_stored_row(sql::Connection& conn, std::int64_t crawl_id, std::string_view url) {
  const std::string_view wanted = without_trailing_slashes(url);
  TRY_ASSIGN(sql::Statement stmt,
             conn.prepare("SELECT position,row_json FROM crawl_rows WHERE crawl_id=?1 ORDER BY position"));
  TRY(stmt.bind_all(crawl_id));
  std::optional<StoredRow> folded;
  while (true) {
    TRY_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    sql::Row row(stmt);
    TRY_ASSIGN(const std::int64_t position, row.get<std::int64_t>(0));
    TRY_ASSIGN(const std::string json, row.get<std::string>(1));
    TRY_ASSIGN(CrawlRow parsed, crawl_row_from_json(json));
    if (parsed.url == url) return StoredRow{position, std::move(parsed)};
    if (!folded && without_trailing_slashes(parsed.url) == wanted) folded = StoredRow{position, std::move(parsed)};
  }
  if (folded) return std::move(*folded);
  return Error{"The URL is not present in the selected crawl"};
}

// What the retest needs of the stored crawl, read under the lock before the
// fetch: the row, the crawl's start URL and, when the project's recorded job
// is the one that stored this crawl, the options it crawled with.
struct RetestTarget {
  StoredRow stored;
  std::string start_url;
  std::optional<CrawlOptions> options;
};

// Steps under the lock before the fetch: the crawl confirmed, legacy rows
// copied, the stored row found.
Result<RetestTarget> locate(LocalDb& db, const std::string& project_id, std::int64_t crawl_id, const std::string& url) {
  TRY_ASSIGN(auto conn, db.lock());
  RetestTarget target;
  auto start_url = conn->query_value<std::string>("SELECT start_url FROM crawls WHERE id=?1 AND project_id=?2",
                                                  crawl_id, project_id);
  if (!start_url.ok()) return Error{"The selected crawl is no longer available: " + start_url.error()};
  target.start_url = std::move(start_url).value();
  TRY(copy_legacy_rows(*conn, crawl_id));
  TRY_ASSIGN(target.stored, find_stored_row(*conn, crawl_id, url));
  // Options of another crawl, or unreadable ones, leave the defaults.
  if (auto options = conn->query_value<std::string>(
          "SELECT options_json FROM crawl_jobs WHERE project_id=?1 AND crawl_id=?2", project_id, crawl_id);
      options.ok()) {
    if (auto parsed = crawl_options_from_json(*options); parsed.ok()) target.options = std::move(parsed).value();
  }
  return target;
}

constexpr std::string_view REDIRECT_LIMIT_PREFIX = "Redirect chain stopped at configured limit of ";

// The limit that stopped the redirect chain of a stored row, when it was
// stopped: the hops that led to the row are not stored, only that.
std::optional<std::uint64_t> redirect_limit_reached(const CrawlRow& row) {
  for (const std::string& issue : row.audit.crawlLimitIssues) {
    std::string_view rest(issue);
    if (!rest.starts_with(REDIRECT_LIMIT_PREFIX) || !rest.ends_with(" hops")) continue;
    rest = rest.substr(REDIRECT_LIMIT_PREFIX.size(), rest.size() - REDIRECT_LIMIT_PREFIX.size() - 5);
    std::uint64_t limit = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), limit);
    if (error == std::errc() && end == rest.data() + rest.size()) return limit;
  }
  return std::nullopt;
}

bool follows_nothing(int) { return false; }

// Whether a stored page other than the one at `position` has `hash` as its
// content hash. Only rows whose text holds the hash's member are read.
Result<bool> has_twin(sql::Connection& conn, std::int64_t crawl_id, std::int64_t position, const std::string& hash) {
  TRY_ASSIGN(sql::Statement stmt, conn.prepare("SELECT row_json FROM crawl_rows WHERE crawl_id=?1 AND position<>?2 "
                                               "AND instr(row_json,?3)>0"));
  TRY(stmt.bind_all(crawl_id, position, "\"contentHash\":\"" + hash + "\""));
  while (true) {
    TRY_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) return false;
    TRY_ASSIGN(const std::string json, sql::Row(stmt).get<std::string>(0));
    auto other = crawl_row_from_json(json);
    if (other.ok() && may_duplicate(*other) && other->contentHash == hash) return true;
  }
}

}  // namespace

CrawlRow rebuild_retested_row(const CrawlRow& stored, PageFetch& fetch, PageRowSettings settings) {
  // A row at the end of a stopped redirect chain stays there.
  std::uint64_t hops = 0;
  if (auto limit = redirect_limit_reached(stored)) {
    settings.max_redirects = *limit;
    hops = *limit;
  }
  fetch.depth = stored.depth;
  fetch.hops = hops;
  CrawlRow row = build_page_row(settings, fetch).row;
  // What only the whole crawl, or the renderer, knew stays as stored.
  row.url = stored.url;
  row.inlinks = stored.inlinks;
  row.responseTimeMs = stored.responseTimeMs;
  row.javascriptErrors = stored.javascriptErrors;
  row.customExtractions = stored.customExtractions;
  return classify_crawl_row(std::move(row));
}

Result<CrawlRow> retest_crawl_url_with(LocalDb& db, const std::string& project_id, std::int64_t crawl_id,
                                       const std::string& url, std::chrono::milliseconds limit) {
  TRY_ASSIGN(RetestTarget target, locate(db, project_id, crawl_id, url));
  const auto deadline = std::chrono::steady_clock::now() + limit;

  // The crawl's own settings and client: the row is built as the crawl built
  // it, from one request for the stored URL that follows no redirect.
  TRY_ASSIGN(const CrawlSettings settings, build_crawl_settings(target.start_url, 0, target.options));
  TRY_ASSIGN(const HttpClient client, HttpClient::create(crawl_client_options(settings)));
  PageRowSettings page = page_row_settings(settings, client);
  page.renderer = nullptr;  // the retest reads the page as served
  TRY_ASSIGN(const Url page_url, Url::parse(target.stored.row.url));

  // The limit covers the whole fetch, body included.
  FetchLimits limits;
  limits.request_timeout = std::chrono::seconds(settings.timeout_secs);
  limits.deadline = FetchDeadline{deadline, RETEST_TIMEOUT_TEXT};
  PageFetch fetch{page_url, 0, 0, std::chrono::steady_clock::now(), Error{std::string()}};
  TRY_ASSIGN(HopFetch fetched, fetch_following_redirects(client, page_url, 1, follows_nothing, limits));
  if (!fetched.last) return Error{"The page sent no response"};  // one request, never followed
  fetch.result = std::move(*fetched.last);
  CrawlRow row = rebuild_retested_row(target.stored.row, fetch, std::move(page));

  TRY_ASSIGN(auto conn, db.lock());
  // The crawl marked the row a duplicate when another page had its content;
  // the other rows are as stored.
  if (may_duplicate(row)) {
    TRY_ASSIGN(const bool twin, has_twin(*conn, crawl_id, target.stored.position, row.contentHash));
    if (twin) mark_exact_duplicate(row);
  }
  // Loading the crawl marks the row's twins again: its stored rows are no
  // longer all it answers.
  TRY(unmark_rows_as_loaded(*conn, crawl_id));
  TRY(conn->execute("UPDATE crawl_rows SET row_json=?3 WHERE crawl_id=?1 AND position=?2", crawl_id,
                    target.stored.position, to_json(row)));
  return row;
}

Result<CrawlRow> retest_crawl_url(LocalDb& db, const std::string& project_id, std::int64_t crawl_id,
                                  const std::string& url) {
  return retest_crawl_url_with(db, project_id, crawl_id, url, RETEST_LIMIT);
}

}  // namespace pellark
