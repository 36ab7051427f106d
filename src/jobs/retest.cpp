#include "jobs/retest.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "crawl/html_document.hpp"
#include "crawl/html_validation.hpp"
#include "crawl/page_extraction.hpp"
#include "crawl/rich_results.hpp"
#include "crawl/selectors.hpp"
#include "lib/text.hpp"
#include "lib/url.hpp"
#include "analysis/classifier.hpp"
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

// The first stored row whose URL equals `url`, trailing slashes aside.
Result<StoredRow> find_stored_row(sql::Connection& conn, std::int64_t crawl_id, std::string_view url) {
  const std::string_view wanted = without_trailing_slashes(url);
  TRY_ASSIGN(sql::Statement stmt,
             conn.prepare("SELECT position,row_json FROM crawl_rows WHERE crawl_id=?1 ORDER BY position"));
  TRY(stmt.bind_all(crawl_id));
  while (true) {
    TRY_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) return Error{"The URL is not present in the selected crawl"};
    sql::Row row(stmt);
    TRY_ASSIGN(const std::int64_t position, row.get<std::int64_t>(0));
    TRY_ASSIGN(const std::string json, row.get<std::string>(1));
    TRY_ASSIGN(CrawlRow parsed, crawl_row_from_json(json));
    if (without_trailing_slashes(parsed.url) == wanted) return StoredRow{position, std::move(parsed)};
  }
}

// Steps under the lock before the fetch: the crawl confirmed, legacy rows
// copied, the stored row found.
Result<StoredRow> locate(LocalDb& db, const std::string& project_id, std::int64_t crawl_id, const std::string& url) {
  TRY_ASSIGN(auto conn, db.lock());
  if (auto found =
          conn->query_value<std::int64_t>("SELECT id FROM crawls WHERE id=?1 AND project_id=?2", crawl_id, project_id);
      !found.ok())
    return Error{"The selected crawl is no longer available: " + found.error()};
  TRY(copy_legacy_rows(*conn, crawl_id));
  return find_stored_row(*conn, crawl_id, url);
}

}  // namespace

Result<CrawlRow> rebuild_retested_row(CrawlRow row, const HtmlInspection& page) {
  const std::string& html = page.sourceHtml;
  const HtmlDocument doc = parse_html(html);
  auto final_url = Url::try_parse(page.finalUrl);
  if (!final_url) return Error{"Invalid final URL"};

  row.status = page.redirectChain.empty() ? 0 : page.redirectChain.back().status;
  row.contentType = "text/html";
  row.title = text(doc, "title");
  row.description = attr(doc, "meta[name='description']", "content");
  row.h1 = text(doc, "h1");
  row.h2 = text(doc, "h2");
  const std::string canonical = attr(doc, "link[rel='canonical']", "href");
  if (auto resolved = Url::try_parse(canonical, &*final_url)) {
    row.canonical = resolved->href();
  } else {
    row.canonical = canonical;
  }
  row.wordCount = word_count(page_content_text(doc, nullptr, {}));
  row.sizeBytes = html.size();
  row.finalUrl = page.finalUrl;
  row.robots = unicode_lower(attr(doc, "meta[name='robots']", "content"));
  const bool ok_status = row.status >= 200 && row.status <= 299;
  row.indexability = ok_status && row.robots.find("noindex") == std::string::npos ? "Indexable" : "Non-indexable";
  row.structuredDataCount = count_matches(doc, "script[type='application/ld+json'], [itemscope], [typeof]");

  row.audit = TechnicalAudit{};
  validate_html_and_amp(html, doc, row.audit);
  validate_json_ld_blocks(doc, row.audit.structuredDataIssues);
  return classify_crawl_row(std::move(row));
}

Result<CrawlRow> retest_crawl_url_with(LocalDb& db, const std::string& project_id, std::int64_t crawl_id,
                                       const std::string& url, std::chrono::milliseconds limit) {
  TRY_ASSIGN(StoredRow stored, locate(db, project_id, crawl_id, url));

  // The limit covers the whole fetch, redirects and body included.
  InspectionOptions options;
  options.limits.deadline = FetchDeadline{std::chrono::steady_clock::now() + limit, RETEST_TIMEOUT_TEXT};
  TRY_ASSIGN(const HtmlInspection page, inspect_page(url, options));
  TRY_ASSIGN(CrawlRow row, rebuild_retested_row(std::move(stored.row), page));

  const std::string json = to_json(row);
  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute("UPDATE crawl_rows SET row_json=?3 WHERE crawl_id=?1 AND position=?2", crawl_id, stored.position,
                    json));
  return row;
}

Result<CrawlRow> retest_crawl_url(LocalDb& db, const std::string& project_id, std::int64_t crawl_id,
                                  const std::string& url) {
  return retest_crawl_url_with(db, project_id, crawl_id, url, kRetestLimit);
}

}  // namespace pellark
