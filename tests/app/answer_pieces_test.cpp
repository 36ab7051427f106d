#include "app/answer_pieces.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pellark {
namespace {

// Elements of uneven sizes, so that pieces of a fixed count differ in bytes.
std::vector<std::string> elements(std::size_t count) {
  std::vector<std::string> out(count);
  for (std::size_t i = 0; i < count; ++i)
    out[i] = '"' + std::string(10 + (i * 7919) % 3000, static_cast<char>('a' + i % 26)) + std::to_string(i) + '"';
  return out;
}

ListAnswerWriter::WriteRange writer_of(std::vector<std::string>& items, std::size_t fail_at = SIZE_MAX) {
  return [&items, fail_at](std::string& out, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (i == fail_at) throw std::runtime_error("cannot write");
      if (i) out.push_back(',');
      out += items[i];
      std::string().swap(items[i]);
    }
  };
}

// However many writer threads, the pieces joined are the list's text in
// order, every element is freed once written, and no piece is empty.
TEST(ListAnswerWriter, PiecesJoinedAreTheWholeListInOrder) {
  for (std::size_t count : {0, 1, 2, 40, 5000}) {
    for (std::size_t threads : {0, 1, 4}) {
      std::vector<std::string> items = elements(count);
      std::string whole = "[";
      for (std::size_t i = 0; i < count; ++i) {
        if (i) whole += ',';
        whole += items[i];
      }
      whole += "]";
      ListAnswerWriter writer(count, writer_of(items), threads);
      std::string joined;
      std::size_t pieces = 0;
      for (bool more = true; more;) {
        std::string piece;
        more = writer.next(piece);
        EXPECT_FALSE(piece.empty());
        joined += piece;
        ++pieces;
      }
      EXPECT_EQ(joined, whole) << count << " elements, " << threads << " threads";
      if (count == 5000) {
        EXPECT_GT(pieces, 20u);
      }
      for (const std::string& item : items) EXPECT_TRUE(item.empty());
    }
  }
}

// A writer dropped half way stops its threads; a failure while writing is
// thrown to the reader.
TEST(ListAnswerWriter, StopsWhenDroppedAndPassesOnFailures) {
  {
    std::vector<std::string> items = elements(5000);
    ListAnswerWriter writer(items.size(), writer_of(items), 4);
    std::string piece;
    ASSERT_TRUE(writer.next(piece));
    ASSERT_TRUE(writer.next(piece));
  }
  std::vector<std::string> items = elements(5000);
  ListAnswerWriter writer(items.size(), writer_of(items, 3000), 4);
  std::string piece;
  EXPECT_THROW(
      {
        while (writer.next(piece)) piece.clear();
      },
      std::runtime_error);
}

// Each count handed to `passed` ends a piece already handed out, every
// element before it is written, and the counts only grow.
TEST(ListAnswerWriter, TellsHowFarTheHandedPiecesReach) {
  for (std::size_t threads : {0, 4}) {
    std::vector<std::string> items = elements(5000);
    std::size_t last = 0, calls = 0;
    std::string joined, piece;
    ListAnswerWriter writer(items.size(), writer_of(items), threads, [&](std::size_t count) {
      EXPECT_GT(count, last);
      last = count;
      ++calls;
      // It is told from next(), once the piece is in `piece`: the text
      // handed out so far holds exactly `count` elements.
      std::size_t commas = 0;
      for (char c : joined + piece) commas += c == ',';
      EXPECT_EQ(commas + 1, count);
      for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(items[i].empty()) << i;
    });
    for (bool more = true; more;) {
      piece.clear();
      more = writer.next(piece);
      joined += piece;
    }
    EXPECT_GT(calls, 20u) << threads;
  }
}

// Passed ranges are freed in order on another thread while the caller goes
// on; the rest only after the owner is gone, and after every range.
TEST(ReleaseAsPassed, FreesPassedRangesThenTheRest) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  bool rest = false;
  std::thread::id here = std::this_thread::get_id(), there;
  {
    ReleaseAsPassed release(
        [&](std::size_t from, std::size_t to) {
          std::lock_guard lock(mutex);
          there = std::this_thread::get_id();
          ranges.emplace_back(from, to);
          changed.notify_all();
        },
        [&] {
          std::lock_guard lock(mutex);
          rest = true;
          changed.notify_all();
        });
    release.passed(10);
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return !ranges.empty(); });
      EXPECT_FALSE(rest);
    }
    release.passed(10);  // nothing new
    release.passed(25);
    release.passed(40);
  }
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return rest; });
  EXPECT_NE(there, here);
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(ranges.front().first, 0u);
  for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_EQ(ranges[i].first, ranges[i - 1].second);
  EXPECT_EQ(ranges.back().second, 40u);
}

}  // namespace
}  // namespace pellark
