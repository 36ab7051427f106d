/*
 * Watches pages for the local monitors: each rule in local_monitor_rules names a URL and an
 * expected status, and every run fetches the page and appends one snapshot to
 * local_monitor_snapshots with the status, response time, a content hash, a noindex flag and any
 * error. run_local_monitor_with reads the rule and the newest snapshot under the database lock,
 * lets go of it for the whole network fetch, then locks again to insert the new row and read it
 * back. The snapshot's changed flag is never stored: a run compares against the snapshot that was
 * newest before it, and the history compares each row with the one before it through LAG.
 */
#include "tools/local_monitors.hpp"

#include <chrono>
#include <cstdio>

#include "crawl/http.hpp"
#include "crawl/siphash.hpp"
#include "lib/url.hpp"
#include "store/collect_rows.hpp"

namespace pellark {

namespace {

constexpr std::string_view INSERT_RULE =
    "INSERT INTO local_monitor_rules(project_id,name,url,expected_status,interval_minutes,alert_channels) "
    "VALUES(?1,?2,?3,?4,?5,?6)";
constexpr std::string_view SELECT_RULES =
    "SELECT id,project_id,name,url,expected_status,interval_minutes,alert_channels,enabled,created_at "
    "FROM local_monitor_rules WHERE project_id=?1 ORDER BY id DESC";
// OFFSET ?2 picks the nth newest snapshot, so offset 0 is the latest.
constexpr std::string_view SELECT_SNAPSHOT =
    "SELECT id,status,response_ms,content_hash,noindex,error,created_at FROM local_monitor_snapshots "
    "WHERE monitor_id=?1 ORDER BY id DESC LIMIT 1 OFFSET ?2";
// The window is computed over every snapshot of the monitor before LIMIT applies, so even the
// oldest of the 500 listed rows gets its predecessor's hash; only the monitor's first snapshot
// ever gets NULL.
constexpr std::string_view SELECT_HISTORY =
    "SELECT id,status,response_ms,content_hash,noindex,error,created_at,LAG(content_hash) OVER(ORDER BY id) "
    "FROM local_monitor_snapshots WHERE monitor_id=?1 ORDER BY id DESC LIMIT 500";
constexpr std::string_view INSERT_SNAPSHOT =
    "INSERT INTO local_monitor_snapshots(monitor_id,status,response_ms,content_hash,noindex,error) "
    "VALUES(?1,?2,?3,?4,?5,?6)";

// changed is left false here; each caller sets it from its own comparison.
Result<LocalMonitorSnapshot> read_snapshot(const sql::Row& row) {
  LocalMonitorSnapshot s;
  TRY_ASSIGN(s.id, row.get<std::int64_t>(0));
  TRY_ASSIGN(s.status, row.get<std::uint16_t>(1));
  TRY_ASSIGN(s.responseMs, row.get<std::int64_t>(2));
  TRY_ASSIGN(s.contentHash, row.get<std::string>(3));
  TRY_ASSIGN(s.noindex, row.get<bool>(4));
  TRY_ASSIGN(s.error, row.get<std::string>(5));
  TRY_ASSIGN(s.createdAt, row.get<std::string>(6));
  s.changed = false;
  return s;
}

// Two hashes of bodies that were read, and differ.
bool content_changed(std::string_view previous, std::string_view current) {
  // An empty hash stands for a body that was empty or not read, so going to or from such a
  // snapshot never counts as a change.
  return !previous.empty() && !current.empty() && previous != current;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct PageFetch {
  int status = 0;
  std::string body;
  std::string error;
};

// GETs the page, following redirects one hop at a time so that every target
// passes the outbound check before it is contacted (the client's connect-time
// check covers the addresses actually dialled). Without `follow`, the first
// response is the answer, a redirect included.
PageFetch fetch_monitored_page(const HttpClient& client, Url url, const HostResolver& resolver, bool follow) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(MONITOR_TIMEOUT_SECONDS);
  // hop counts redirects already followed: with MONITOR_MAX_REDIRECTS at 5, up to six requests go
  // out, and the sixth failing to be a final answer ends in the too-many-redirects error.
  for (int hop = 0;; ++hop) {
    HttpRequest request;
    request.url = url.href();
    // One deadline covers every hop, and each request gets only the time still left, so a chain of
    // redirects cannot exceed MONITOR_TIMEOUT_SECONDS in total.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return {0, "", "Request timed out after " + std::to_string(MONITOR_TIMEOUT_SECONDS) + " seconds"};
    request.timeout = left;
    HttpResult sent = http_send(client, request);
    if (!sent.ok()) return {0, "", sent.error()};
    const HttpResponse& response = *sent;
    auto location = response.header("Location");
    // A redirect status without a Location header is not followed; it is answered as the final
    // response.
    if (follow && is_redirect(response.status) && location) {
      if (hop == MONITOR_MAX_REDIRECTS)
        return {0, "", "Too many redirects (more than " + std::to_string(MONITOR_MAX_REDIRECTS) + ")"};
      // A relative Location is resolved against the URL that was just requested.
      auto target = Url::parse(*location, url);
      if (!target.ok()) return {0, "", "Invalid redirect location: " + target.error()};
      if (auto allowed = validate_public_url(*target, resolver); !allowed.ok()) return {0, "", allowed.error()};
      url = std::move(target).value();
      continue;
    }
    // An unread body (cut off, too large) leaves the text empty, no error.
    if (response.body_error) return {response.status, "", ""};
    return {response.status, response_text(response), ""};
  }
}

}  // namespace

// The 64-bit text hash is written as 16 zero-padded lowercase hex digits; an empty body yields an
// empty string instead of a hash.
std::string monitor_content_hash(std::string_view body) {
  if (body.empty()) return {};
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(text_hash(body)));
  return std::string(out, 16);
}

// Only ASCII letters are lowered, and the two markers are searched independently anywhere in the
// body, not necessarily in the same tag.
bool has_noindex_directive(std::string_view body) {
  std::string lower(body);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("name=\"robots\"") != std::string::npos && lower.find("noindex") != std::string::npos;
}

std::optional<LocalMonitorSnapshot> local_monitor_snapshot(sql::Connection& conn, std::int64_t monitor_id,
                                                           std::int64_t offset) {
  // A failed query and a missing row both come back as nullopt.
  auto row = conn.query_optional(SELECT_SNAPSHOT, read_snapshot, monitor_id, offset);
  if (!row.ok()) return std::nullopt;
  return *row;
}

Result<std::int64_t> create_local_monitor(LocalDb& db, const LocalMonitorInput& input) {
  auto url = Url::try_parse(input.url);
  if (!url) return Error{"Enter a valid HTTP(S) URL"};
  if (url->scheme() != "http" && url->scheme() != "https") return Error{"Only HTTP(S) URLs are supported"};
  TRY_ASSIGN(auto conn, db.lock());
  // An interval of zero or below is stored as one minute; 1 or more is kept as given.
  const std::int64_t interval = input.intervalMinutes > 1 ? input.intervalMinutes : 1;
  TRY(conn->execute(INSERT_RULE, input.projectId, input.name, input.url, std::int64_t{input.expectedStatus}, interval,
                    to_json(input.alertChannels)));
  return conn->last_insert_rowid();
}

Result<std::vector<LocalMonitor>> list_local_monitors(LocalDb& db, const std::string& projectId) {
  TRY_ASSIGN(auto conn, db.lock());
  TRY_ASSIGN(auto monitors, collect_rows(
                                *conn, SELECT_RULES,
                                [](const sql::Row& row) -> Result<LocalMonitor> {
                                  LocalMonitor m;
                                  TRY_ASSIGN(m.id, row.get<std::int64_t>(0));
                                  TRY_ASSIGN(m.projectId, row.get<std::string>(1));
                                  TRY_ASSIGN(m.name, row.get<std::string>(2));
                                  TRY_ASSIGN(m.url, row.get<std::string>(3));
                                  TRY_ASSIGN(m.expectedStatus, row.get<std::uint16_t>(4));
                                  TRY_ASSIGN(m.intervalMinutes, row.get<std::int64_t>(5));
                                  TRY_ASSIGN(std::string channels, row.get<std::string>(6));
                                  auto parsed = from_json<std::vector<std::string>>(channels);
                                  // A value that does not parse as a list of strings leaves the
                                  // monitor with its default channel list instead of failing the
                                  // listing.
                                  if (parsed.ok()) m.alertChannels = std::move(parsed).value();
                                  TRY_ASSIGN(m.enabled, row.get<bool>(7));
                                  TRY_ASSIGN(m.createdAt, row.get<std::string>(8));
                                  return m;
                                },
                                projectId));
  // The newest snapshots are read after the rule query has finished: both
  // statements come from the connection's cache and must not overlap.
  for (LocalMonitor& m : monitors) m.latest = local_monitor_snapshot(*conn, m.id, 0);
  return monitors;
}

Result<LocalMonitorSnapshot> run_local_monitor(LocalDb& db, std::int64_t monitorId) {
  return run_local_monitor_with(db, monitorId, resolve_with_system);
}

Result<LocalMonitorSnapshot> run_local_monitor_with(LocalDb& db, std::int64_t monitorId, const HostResolver& resolver) {
  std::string url_text;
  std::string previous_hash;
  // A monitor that expects a redirect judges the first response: followed,
  // the check would only ever see where the redirect leads.
  bool expects_redirect = false;
  {
    TRY_ASSIGN(auto conn, db.lock());
    auto rule = conn->query_optional(
        "SELECT url,expected_status FROM local_monitor_rules WHERE id=?1 AND enabled=1",
        [](const sql::Row& row) -> Result<std::pair<std::string, std::int64_t>> {
          TRY_ASSIGN(std::string url, row.get<std::string>(0));
          TRY_ASSIGN(std::int64_t expected, row.get<std::int64_t>(1));
          return std::pair{std::move(url), expected};
        },
        monitorId);
    // A disabled rule is reported the same way as one that does not exist.
    if (!rule.ok() || !*rule) return Error{"Local monitor not found"};
    url_text = std::move((*rule)->first);
    // Any expected status from 300 to 399 turns redirect following off.
    expects_redirect = (*rule)->second >= 300 && (*rule)->second <= 399;
    // The previous hash is read before the fetch so the new snapshot can be compared with it after
    // the lock was released.
    if (auto latest = local_monitor_snapshot(*conn, monitorId, 0)) previous_hash = latest->contentHash;
  }
  auto url = Url::try_parse(url_text);
  if (!url) return Error{"Invalid monitor URL"};
  // Only the starting URL is checked here; each redirect target is checked inside
  // fetch_monitored_page before it is contacted.
  TRY(validate_public_url(*url, resolver));

  // The measured time includes creating the client and every redirect hop, not only the final
  // response.
  const auto started = std::chrono::steady_clock::now();
  HttpClientOptions options;
  options.cookie_store = false;
  options.timeout = std::chrono::seconds(MONITOR_TIMEOUT_SECONDS);
  TRY_ASSIGN(HttpClient client, HttpClient::create(options));
  // A failed fetch does not fail the run: it is stored as a snapshot with status 0 and the error
  // text.
  PageFetch page = fetch_monitored_page(client, *url, resolver, !expects_redirect);
  const bool noindex = has_noindex_directive(page.body);
  const std::string hash = monitor_content_hash(page.body);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();

  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute(INSERT_SNAPSHOT, monitorId, std::int64_t{page.status}, std::int64_t{elapsed}, hash, noindex,
                    page.error));
  // The stored row is read back so the returned snapshot carries the id and created_at the
  // database assigned.
  auto stored = local_monitor_snapshot(*conn, monitorId, 0);
  if (!stored) return Error{"Could not save local snapshot"};
  // The comparison uses the hash read before the fetch, not the row just inserted.
  stored->changed = content_changed(previous_hash, stored->contentHash);
  return *stored;
}

Result<std::vector<LocalMonitorSnapshot>> local_monitor_history(LocalDb& db, std::int64_t monitorId) {
  TRY_ASSIGN(auto conn, db.lock());
  return collect_rows(
      *conn, SELECT_HISTORY,
      [](const sql::Row& row) -> Result<LocalMonitorSnapshot> {
        TRY_ASSIGN(LocalMonitorSnapshot s, read_snapshot(row));
        TRY_ASSIGN(std::optional<std::string> previous, row.get<std::optional<std::string>>(7));
        // The first snapshot of a monitor has no previous hash and is never marked changed.
        s.changed = previous && content_changed(*previous, s.contentHash);
        return s;
      },
      monitorId);
}

Status delete_local_monitor(LocalDb& db, std::int64_t monitorId) {
  TRY_ASSIGN(auto conn, db.lock());
  // Deleting an id that does not exist still succeeds.
  TRY(conn->execute("DELETE FROM local_monitor_rules WHERE id=?1", monitorId));
  return {};
}

}  // namespace pellark
