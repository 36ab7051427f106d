// Proxy diagnosis and the per-project proxy statistics it accumulates in
// `proxy_health` (labels only: proxy credentials are never stored).
#pragma once

#include <string>
#include <vector>

#include "lib/result.hpp"
#include "records/tool_results.hpp"
#include "store/db.hpp"

namespace pellark {

// One upsert per diagnostic, in order, statement by statement; the first
// failure stops and earlier rows stay written.
Status record_proxy_health(sql::Connection& conn, const std::string& project_id,
                           const std::vector<ProxyDiagnostic>& diagnostics);

// Probes every proxy of the list (no lock held), then records the results
// under the database lock when the project id is not blank.
Result<std::vector<ProxyDiagnostic>> diagnose_proxy_pool(LocalDb& db, const std::string& projectId,
                                                         const std::string& proxyUrls, const std::string& targetUrl);

// Best success share first, then lowest mean latency.
Result<std::vector<ProxyHealth>> list_proxy_health(LocalDb& db, const std::string& projectId);

Status clear_proxy_health(LocalDb& db, const std::string& projectId);

}  // namespace pellark
