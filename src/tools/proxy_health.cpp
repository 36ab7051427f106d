/*
 * Keeps running per-project proxy statistics. diagnose_proxy_pool probes a proxy list with no lock
 * held, then record_proxy_health folds each diagnostic into one proxy_health row per project and
 * proxy. The rows hold only sums (attempts, successes and total latency), so list_proxy_health
 * works out rates and means in SQL when it reads them. clear_proxy_health drops a project's rows.
 */
#include "tools/proxy_health.hpp"

#include "crawl/proxy_pool.hpp"
#include "lib/text.hpp"
#include "store/collect_rows.hpp"

namespace pellark {

namespace {

// The first diagnostic of a proxy inserts attempts 1. Each later one adds 1 to attempts, its 0 or
// 1 to successes and its latency to the total, while the status and error are replaced by the
// latest ones.
constexpr std::string_view UPSERT_PROXY_HEALTH =
    "INSERT INTO proxy_health(project_id,proxy,attempts,successes,latency_total_ms,last_status,last_error) "
    "VALUES(?1,?2,1,?3,?4,?5,?6) ON CONFLICT(project_id,proxy) DO UPDATE SET attempts=proxy_health.attempts+1,"
    "successes=proxy_health.successes+excluded.successes,"
    "latency_total_ms=proxy_health.latency_total_ms+excluded.latency_total_ms,last_status=excluded.last_status,"
    "last_error=excluded.last_error,updated_at=CURRENT_TIMESTAMP";

// Rates come out as percentages and means: 3 successes in 4 attempts give 75.0, and 1000 ms over 4
// attempts give 250.0. The CASE turns a zero attempt count into 0.0 instead of dividing.
constexpr std::string_view SELECT_PROXY_HEALTH =
    "SELECT proxy,attempts,successes,CASE WHEN attempts=0 THEN 0.0 ELSE successes*100.0/attempts END,"
    "CASE WHEN attempts=0 THEN 0.0 ELSE latency_total_ms*1.0/attempts END,last_status,last_error,updated_at "
    "FROM proxy_health WHERE project_id=?1 "
    "ORDER BY successes*1.0/attempts DESC,latency_total_ms*1.0/attempts ASC";

}  // namespace

Status record_proxy_health(sql::Connection& conn, const std::string& project_id,
                           const std::vector<ProxyDiagnostic>& diagnostics) {
  for (const ProxyDiagnostic& d : diagnostics) {
    // The latency arrives as a u128, and values above INT64_MAX are clamped so the bound signed
    // 64-bit integer never wraps negative.
    const auto latency = static_cast<std::int64_t>(
        d.latencyMs > static_cast<u128>(INT64_MAX) ? static_cast<u128>(INT64_MAX) : d.latencyMs);
    // The error is redacted again here: nothing with credentials is stored.
    TRY(conn.execute(UPSERT_PROXY_HEALTH, project_id, d.proxy, std::int64_t{d.reachable ? 1 : 0}, latency,
                     std::int64_t{d.status}, redact_proxy_credentials(d.error)));
  }
  return {};
}

Result<std::vector<ProxyDiagnostic>> diagnose_proxy_pool(LocalDb& db, const std::string& projectId,
                                                         const std::string& proxyUrls, const std::string& targetUrl) {
  TRY_ASSIGN(auto diagnostics, probe_proxy_list(std::string_view(proxyUrls), targetUrl));
  // A blank project id still probes and returns the diagnostics, but it writes nothing.
  if (!is_blank(projectId)) {
    TRY_ASSIGN(auto conn, db.lock());
    TRY(record_proxy_health(*conn, projectId, diagnostics));
  }
  return diagnostics;
}

Result<std::vector<ProxyHealth>> list_proxy_health(LocalDb& db, const std::string& projectId) {
  TRY_ASSIGN(auto conn, db.lock());
  return collect_rows(
      *conn, SELECT_PROXY_HEALTH,
      [](const sql::Row& row) -> Result<ProxyHealth> {
        ProxyHealth h;
        TRY_ASSIGN(h.proxy, row.get<std::string>(0));
        TRY_ASSIGN(h.attempts, row.get<std::int64_t>(1));
        TRY_ASSIGN(h.successes, row.get<std::int64_t>(2));
        TRY_ASSIGN(h.successRate, row.get<double>(3));
        TRY_ASSIGN(h.averageLatencyMs, row.get<double>(4));
        TRY_ASSIGN(h.lastStatus, row.get<std::int64_t>(5));
        TRY_ASSIGN(h.lastError, row.get<std::string>(6));
        TRY_ASSIGN(h.updatedAt, row.get<std::string>(7));
        return h;
      },
      projectId);
}

Status clear_proxy_health(LocalDb& db, const std::string& projectId) {
  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute("DELETE FROM proxy_health WHERE project_id=?1", projectId));
  return {};
}

}  // namespace pellark
