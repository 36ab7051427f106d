/*
 * Stores rank trackers and their measurements in SQLite. Create upserts a tracker by its five
 * values, save appends a snapshot row, and list joins each enabled tracker to its newest and
 * second-newest snapshot by snapshot id. Each function locks the shared connection for its whole
 * body, so no other writer can come between the upsert and the id read in create.
 */
#include "tools/rank_trackers.hpp"

#include "store/collect_rows.hpp"

namespace pellark {

namespace {

// Adding a tracker that already exists hits the unique key on the five columns and only sets
// enabled back to 1, so the tracker keeps its id and snapshots.
constexpr std::string_view UPSERT_TRACKER =
    "INSERT INTO local_rank_trackers(project_id,keyword,domain,country,language) VALUES(?1,?2,?3,?4,?5) "
    "ON CONFLICT(project_id,keyword,domain,country,language) DO UPDATE SET enabled=1";
constexpr std::string_view SELECT_TRACKER_ID =
    "SELECT id FROM local_rank_trackers WHERE project_id=?1 AND keyword=?2 AND domain=?3 AND country=?4 "
    "AND language=?5";
// The LEFT JOIN supplies the newest snapshot, so a tracker that was never measured still appears
// with a null position, URL and time. The scalar subquery with OFFSET 1 gives the previous
// position, which is null with fewer than two snapshots. With ?2 = 1, a tracker is kept only when
// it is unmeasured or when its newest checked_at is not later than 24 hours ago, compared as text
// against SQLite's datetime form.
constexpr std::string_view SELECT_TRACKERS =
    "SELECT r.id,r.project_id,r.keyword,r.domain,r.country,r.language,r.enabled,r.created_at,s.position,"
    "s.ranking_url,s.checked_at,(SELECT position FROM local_rank_snapshots WHERE tracker_id=r.id ORDER BY id DESC "
    "LIMIT 1 OFFSET 1) FROM local_rank_trackers r LEFT JOIN local_rank_snapshots s ON s.id=(SELECT id FROM "
    "local_rank_snapshots WHERE tracker_id=r.id ORDER BY id DESC LIMIT 1) WHERE r.project_id=?1 AND r.enabled=1 "
    "AND (?2=0 OR s.checked_at IS NULL OR s.checked_at<=datetime('now','-24 hours')) ORDER BY r.id DESC";

}  // namespace

Result<std::int64_t> create_local_rank_tracker(LocalDb& db, const std::string& projectId, const std::string& keyword,
                                               const std::string& domain, const std::string& country,
                                               const std::string& language) {
  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute(UPSERT_TRACKER, projectId, keyword, domain, country, language));
  // An upsert that only updates inserts no row, so the id is looked up again by the same five
  // values instead of being taken from the insert.
  return conn->query_value<std::int64_t>(SELECT_TRACKER_ID, projectId, keyword, domain, country, language);
}

Result<std::vector<LocalRankTracker>> list_local_rank_trackers(LocalDb& db, const std::string& projectId,
                                                               bool dueOnly) {
  TRY_ASSIGN(auto conn, db.lock());
  return collect_rows(
      *conn, SELECT_TRACKERS,
      [](const sql::Row& row) -> Result<LocalRankTracker> {
        LocalRankTracker r;
        TRY_ASSIGN(r.id, row.get<std::int64_t>(0));
        TRY_ASSIGN(r.projectId, row.get<std::string>(1));
        TRY_ASSIGN(r.keyword, row.get<std::string>(2));
        TRY_ASSIGN(r.domain, row.get<std::string>(3));
        TRY_ASSIGN(r.country, row.get<std::string>(4));
        TRY_ASSIGN(r.language, row.get<std::string>(5));
        TRY_ASSIGN(r.enabled, row.get<bool>(6));
        TRY_ASSIGN(r.createdAt, row.get<std::string>(7));
        TRY_ASSIGN(r.position, row.get<std::optional<std::int64_t>>(8));
        TRY_ASSIGN(r.rankingUrl, row.get<std::optional<std::string>>(9));
        TRY_ASSIGN(r.checkedAt, row.get<std::optional<std::string>>(10));
        TRY_ASSIGN(r.previousPosition, row.get<std::optional<std::int64_t>>(11));
        return r;
      },
      projectId, std::int64_t{dueOnly ? 1 : 0});
}

Status save_local_rank_snapshot(LocalDb& db, std::int64_t trackerId, std::int64_t position,
                                const std::string& rankingUrl) {
  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute("INSERT INTO local_rank_snapshots(tracker_id,position,ranking_url) VALUES(?1,?2,?3)", trackerId,
                    position, rankingUrl));
  return {};
}

Status delete_local_rank_tracker(LocalDb& db, std::int64_t trackerId) {
  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute("DELETE FROM local_rank_trackers WHERE id=?1", trackerId));
  return {};
}

}  // namespace pellark
