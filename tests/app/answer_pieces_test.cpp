#include "app/answer_pieces.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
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

}  // namespace
}  // namespace pellark
