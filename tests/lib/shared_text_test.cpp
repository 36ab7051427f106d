// Shared texts: copies share one buffer that lives as long as any of them,
// and the interner hands out one buffer per distinct text, from any thread.
#include "lib/shared_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pellark {
namespace {

TEST(SharedText, CopiesShareTheBufferAndOutliveTheOriginal) {
  std::vector<SharedText> copies;
  {
    std::string source = "http://site.test/a-long-enough-address-to-live-on-the-heap";
    SharedText text(source);
    source.assign(source.size(), 'x');  // the text holds its own bytes
    copies.assign(3, text);
    SharedText moved(std::move(text));
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(moved.same_buffer(copies[0]));
  }
  for (const SharedText& copy : copies) EXPECT_EQ(copy, "http://site.test/a-long-enough-address-to-live-on-the-heap");
  copies[1] = copies[2];  // one text sharing the buffer assigned to another keeps it
  copies[0] = SharedText("b");
  EXPECT_EQ(copies[0].view(), "b");
  EXPECT_TRUE(copies[1].same_buffer(copies[2]));

  EXPECT_TRUE(SharedText("").empty());
  EXPECT_EQ(SharedText().size(), 0u);
  EXPECT_STREQ(SharedText().data(), "");
  EXPECT_EQ(SharedText(std::string("a\0b", 3)).size(), 3u);

  std::vector<SharedText> sorted = {"b", "a", "ab", ""};
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"", "a", "ab", "b"}));
  EXPECT_FALSE(sorted == (std::vector<std::string>{"", "a", "ab"}));
}

TEST(TextInterner, EqualTextsShareOneBufferAcrossThreads) {
  std::vector<std::vector<SharedText>> seen(4);
  {
    TextInterner interner;
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 2000; ++i) seen[t].push_back(interner.intern("http://site.test/p" + std::to_string(i)));
      });
    }
    threads.clear();
    EXPECT_EQ(interner.size(), 2000u);
    EXPECT_TRUE(interner.intern("").empty());
  }
  // The texts outlive the interner in the copies it handed out.
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(seen[0][i], "http://site.test/p" + std::to_string(i));
    for (std::size_t t = 1; t < seen.size(); ++t) EXPECT_TRUE(seen[t][i].same_buffer(seen[0][i])) << i;
  }
}

// A thread remembers the texts it interned last, per interner: interning
// again (through its memory or, once a text's place there was taken, the
// table), or with another interner in between, or with a new interner made
// where a destroyed one was, still gives each interner's own buffer.
TEST(TextInterner, RecentTextsStayWithTheirInterner) {
  std::optional<TextInterner> first(std::in_place);
  const SharedText menu = first->intern("http://site.test/menu");
  EXPECT_TRUE(first->intern("http://site.test/menu").same_buffer(menu));

  TextInterner second;
  std::vector<SharedText> texts;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3000; ++i) {
      const SharedText text = second.intern("http://site.test/p" + std::to_string(i));
      if (round == 0) {
        texts.push_back(text);
      } else {
        EXPECT_TRUE(text.same_buffer(texts[i])) << i;
      }
    }
  }
  const SharedText other_menu = second.intern("http://site.test/menu");
  EXPECT_FALSE(other_menu.same_buffer(menu));
  EXPECT_TRUE(first->intern("http://site.test/menu").same_buffer(menu));
  EXPECT_TRUE(second.intern("http://site.test/menu").same_buffer(other_menu));

  first.reset();
  first.emplace();
  EXPECT_FALSE(first->intern("http://site.test/menu").same_buffer(other_menu));
  EXPECT_FALSE(first->intern("http://site.test/menu").same_buffer(menu));
  EXPECT_EQ(first->size(), 1u);
}

}  // namespace
}  // namespace pellark
