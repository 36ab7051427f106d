/*
 * Exercises the local rank tracker store against a temporary database. Trackers are upserted by
 * project and exact keyword, and snapshots are saved per tracker. The listing joins each tracker
 * with its latest and previous snapshot, lists the newest tracker first, and can be narrowed to
 * trackers due for a measurement. Deleting a tracker removes its snapshots through a foreign key.
 */
#include "tools/rank_trackers.hpp"

#include <gtest/gtest.h>

#include "../support/temp_db.hpp"

namespace pellark {
namespace {

using testing_support::TempDb;

// Creates or upserts a tracker for example.com in the us/en market and answers its id. After a
// failure it records the failure and answers -1, so the test can go on with an id that matches
// nothing.
std::int64_t tracker(TempDb& t, const std::string& keyword, const std::string& project = "p1") {
  auto id = create_local_rank_tracker(t.db(), project, keyword, "example.com", "us", "en");
  EXPECT_TRUE(id.ok()) << id.error();
  return id.ok() ? *id : -1;
}

// Reduces a listing to its ids in the listing's order; a failed listing records the failure and
// yields an empty list.
std::vector<std::int64_t> ids(const Result<std::vector<LocalRankTracker>>& list) {
  EXPECT_TRUE(list.ok()) << list.error();
  std::vector<std::int64_t> out;
  if (list.ok())
    for (const auto& r : *list) out.push_back(r.id);
  return out;
}

TEST(RankTrackers, UpsertKeepsTheIdAndEnablesAgain) {
  TempDb t;
  const auto a = tracker(t, "seo tools");
  ASSERT_TRUE(save_local_rank_snapshot(t.db(), a, 3, "https://example.com/").ok());
  // Disables the tracker directly in the table, so the next create has to enable it again rather
  // than add a row.
  t.exec("UPDATE local_rank_trackers SET enabled=0 WHERE id=?1", a);
  EXPECT_TRUE(ids(list_local_rank_trackers(t.db(), "p1", false)).empty()) << "disabled trackers are hidden";

  EXPECT_EQ(tracker(t, "seo tools"), a);
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM local_rank_trackers"), 1);
  auto list = list_local_rank_trackers(t.db(), "p1", false);
  ASSERT_EQ(ids(list), std::vector<std::int64_t>{a});
  EXPECT_EQ(list->front().position, 3) << "measurements survive the upsert";

  const auto b = tracker(t, "SEO tools");  // case matters
  EXPECT_NE(b, a);
  tracker(t, "other", "p2");
  // b was created after a, and p2's tracker stays out of p1's listing, so the list shows b before
  // a.
  EXPECT_EQ(ids(list_local_rank_trackers(t.db(), "p1", false)), (std::vector<std::int64_t>{b, a}));
}

TEST(RankTrackers, LatestAndPreviousPositionsByMeasurementOrder) {
  TempDb t;
  const auto id = tracker(t, "kw");
  auto none = list_local_rank_trackers(t.db(), "p1", true);
  ASSERT_EQ(ids(none).size(), 1u) << "a tracker never measured is due";
  EXPECT_FALSE(none->front().position || none->front().previousPosition || none->front().rankingUrl ||
               none->front().checkedAt);

  ASSERT_TRUE(save_local_rank_snapshot(t.db(), id, 7, "https://example.com/a").ok());
  auto one = list_local_rank_trackers(t.db(), "p1", false);
  EXPECT_EQ(one->front().position, 7);
  EXPECT_FALSE(one->front().previousPosition.has_value());

  // The second measurement is the latest by id even with an older time.
  ASSERT_TRUE(save_local_rank_snapshot(t.db(), id, 4, "https://example.com/b").ok());
  t.exec("UPDATE local_rank_snapshots SET checked_at='2020-01-01 00:00:00' WHERE position=4");
  auto two = list_local_rank_trackers(t.db(), "p1", false);
  EXPECT_EQ(two->front().position, 4);
  EXPECT_EQ(two->front().previousPosition, 7);
  EXPECT_EQ(two->front().rankingUrl, "https://example.com/b");
  EXPECT_EQ(two->front().checkedAt, "2020-01-01 00:00:00");

  ASSERT_TRUE(save_local_rank_snapshot(t.db(), id, 0, "").ok());  // not found is a measurement too
  auto zero = list_local_rank_trackers(t.db(), "p1", false);
  EXPECT_EQ(zero->front().position, 0);
  EXPECT_EQ(zero->front().rankingUrl, "");
  EXPECT_EQ(zero->front().previousPosition, 4);
}

TEST(RankTrackers, DueFromExactlyTwentyFourHours) {
  TempDb t;
  struct Case {
    const char* age;  // SQLite modifier for the latest measurement's time
    bool due;
  };
  // The boundary cases: 23 hours is not due, exactly 24 is, and a measurement just taken is not.
  const std::vector<Case> cases{{"-23 hours", false}, {"-24 hours", true}, {"-3 days", true}, {"-0 seconds", false}};
  std::vector<std::int64_t> due;
  for (const Case& c : cases) {
    // The age string doubles as the keyword, giving each case a tracker of its own.
    const auto id = tracker(t, c.age);
    ASSERT_TRUE(save_local_rank_snapshot(t.db(), id, 1, "u").ok());
    t.exec("UPDATE local_rank_snapshots SET checked_at=datetime('now',?2) WHERE tracker_id=?1", id, c.age);
    // Inserting at the front matches the listing's newest-tracker-first order.
    if (c.due) due.insert(due.begin(), id);
  }
  EXPECT_EQ(ids(list_local_rank_trackers(t.db(), "p1", true)), due);
  EXPECT_EQ(ids(list_local_rank_trackers(t.db(), "p1", false)).size(), cases.size());
}

TEST(RankTrackers, DeleteCascadesAndLaterSnapshotsAreRefused) {
  TempDb t;
  const auto id = tracker(t, "kw");
  ASSERT_TRUE(save_local_rank_snapshot(t.db(), id, 2, "u").ok());
  ASSERT_TRUE(delete_local_rank_tracker(t.db(), id).ok());
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM local_rank_snapshots"), 0);
  // Deleting an id that no longer exists still succeeds.
  EXPECT_TRUE(delete_local_rank_tracker(t.db(), id).ok());
  auto refused = save_local_rank_snapshot(t.db(), id, 1, "u");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "FOREIGN KEY constraint failed");
}

}  // namespace
}  // namespace pellark
