#include "store/backfill.hpp"

#include <vector>

#include "store/crawl_store.hpp"
#include "store/facets.hpp"
#include "store/json_columns.hpp"
#include "store/schema.hpp"
#include "store/requirements.hpp"
#include "store/row_index.hpp"
#include "store/schema.hpp"

namespace pellark {
Status backfill_crawl_facets(sql::Connection& conn) {
  TRY(ensure_crawl_view_tables(conn));
  std::vector<std::int64_t> ids;
  TRY(conn.for_each_row(
      "SELECT crawls.id FROM crawls LEFT JOIN crawl_facets ON crawl_facets.crawl_id=crawls.id LEFT JOIN "
      "crawl_view_facets ON crawl_view_facets.crawl_id=crawls.id LEFT JOIN crawl_requirement_cache ON "
      "crawl_requirement_cache.crawl_id=crawls.id WHERE crawl_facets.crawl_id IS NULL OR "
      "crawl_view_facets.crawl_id IS NULL OR crawl_requirement_cache.crawl_id IS NULL OR NOT EXISTS(SELECT 1 FROM "
      "crawl_row_index WHERE crawl_row_index.crawl_id=crawls.id LIMIT 1) OR (crawls.url_count>0 AND NOT "
      "EXISTS(SELECT 1 FROM crawl_row_facets WHERE crawl_row_facets.crawl_id=crawls.id AND "
      "crawl_row_facets.tab='__segment__' LIMIT 1)) ORDER BY crawls.id",
      [&](const sql::Row& row) -> Status {
        TRY_ASSIGN(std::int64_t id, row.get<std::int64_t>(0));
        ids.push_back(id);
        return ok_status();
      }));

  for (std::int64_t id : ids) {
    auto rows = load_stored_crawl(conn, id);
    // Unreadable stored data must not keep the application from starting;
    // the crawl stays selected and is tried again at the next start.
    if (!rows.ok()) continue;

    std::optional<CrawlFacets> facets = stored_crawl_facets(conn, id);
    if (!facets) facets = build_crawl_facets(*rows);
    const std::string facets_json = crawl_facets_to_json(*facets);
    TRY(conn.execute("INSERT OR REPLACE INTO crawl_facets(crawl_id,facets_json) VALUES(?1,?2)", id, facets_json));
    TRY(store_crawl_view_indexes(conn, id, *facets));
    TRY(store_crawl_row_index(conn, id, *rows));
    TRY(store_requirement_results(conn, id, *rows));
  }
  return ok_status();
}

}  // namespace pellark
