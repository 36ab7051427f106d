/*
 * Tests small library pieces. Result and TRY_ASSIGN/TRY propagate errors, and usable_cores follows
 * the CPU affinity mask. Guarded serialises access and becomes poisoned when an exception leaves
 * while its lock is held. The text helpers cover plural wording, Unicode white-space trimming,
 * counting and truncating on UTF-8 character boundaries, and lower-casing.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <stdexcept>
#include <thread>

#include "lib/cores.hpp"
#include "lib/guarded.hpp"
#include "lib/result.hpp"
#include "lib/text.hpp"

namespace pellark {
namespace {

// Fails on odd input, so quarter can be shown stopping at the first failing step.
Result<int> half(int n) {
  if (n % 2) return Error{"odd"};
  return n / 2;
}

// TRY_ASSIGN returns the error as soon as a call fails: quarter(8) halves to 4 and then to 2,
// while quarter(6) halves to 3 and then fails with "odd".
Result<int> quarter(int n) {
  TRY_ASSIGN(int h, half(n));
  TRY_ASSIGN(int q, half(h));
  return q;
}

TEST(Result, PropagatesTheFirstError) {
  EXPECT_EQ(*quarter(8), 2);
  auto r = quarter(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "odd");
}

// A process held to some cores (taskset, a cpuset) counts those, not the
// machine's: the crawl sizes its threads by it.
TEST(UsableCores, FollowsTheThreadsAffinity) {
  cpu_set_t all;
  // The affinity mask of the calling thread (pid 0); usable_cores must agree with its count.
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable_cores(), static_cast<std::size_t>(CPU_COUNT(&all)));
  // The lowest CPU in the mask, used to pin a thread below.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  std::size_t held = 0;
  // Pinning happens on a separate thread so the test's own thread keeps its full mask; if setting
  // the affinity fails, held stays 0 and the check fails.
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) held = usable_cores();
  }).join();
  EXPECT_EQ(held, 1u);
}

TEST(Guarded, ExceptionPoisonsButErrorReturnDoesNot) {
  Guarded<int> g(1);
  // lock() returns a Result, and TRY hands back its error if locking failed; **l reaches the int
  // through the guard.
  auto bump = [&]() -> Status {
    auto l = g.lock();
    TRY(l);
    ++**l;
    return Error{"plain failure"};
  };
  // Returning an error while the lock is held leaves the Guarded usable.
  EXPECT_FALSE(bump().ok());
  EXPECT_FALSE(g.poisoned());
  // An exception thrown while the guard is alive poisons the Guarded, and every later lock reports
  // it.
  EXPECT_THROW(
      {
        auto l = g.lock();
        throw std::runtime_error("boom");
      },
      std::runtime_error);
  EXPECT_TRUE(g.poisoned());
  auto again = g.lock();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
}

TEST(Guarded, SerialisesThreads) {
  Guarded<int> g(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Four threads each add one a thousand times; without exclusion, lost updates would leave
      // fewer than 4000.
      for (int i = 0; i < 1000; ++i) ++*g.lock().value();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(*g.lock().value(), 4000);
}

// The plural rule, over the counts the program words itself: the singular
// for one only.
TEST(Text, CountsReadInTheSingularForOneOnly) {
  struct Case {
    std::size_t count;
    const char* one;
    const char* many;
    const char* text;
  } cases[] = {
      {1, "byte", "", "1 byte"},
      {0, "byte", "", "0 bytes"},
      {1048577, "byte", "", "1048577 bytes"},
      {1, "part", "", "1 part"},
      {2, "part", "", "2 parts"},
      {1, "element past that depth read unnested", "elements past that depth read unnested",
       "1 element past that depth read unnested"},
      {3, "link past that depth not read", "links past that depth not read", "3 links past that depth not read"},
      {1, "formatting element left open was not reopened", "formatting elements left open were not reopened",
       "1 formatting element left open was not reopened"},
      {2, "formatting element left open was not reopened", "formatting elements left open were not reopened",
       "2 formatting elements left open were not reopened"},
      {1, "search for an open element", "searches for an open element", "1 search for an open element"},
      {64, "search for an open element", "searches for an open element", "64 searches for an open element"},
  };
  for (const auto& c : cases) EXPECT_EQ(count_text(c.count, c.one, c.many), c.text) << c.text;
}

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},  // U+00A0, U+3000
      {"\t\n\r\v\f y", "y"},
      {"\xE2\x80\x8Bz", "\xE2\x80\x8Bz"},  // U+200B is not White_Space
      {"\xFF ", "\xFF"},                   // invalid byte kept
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
  // is_blank uses the same white-space set, so no-break space, space and tab are blank, but a dot
  // is not.
  EXPECT_TRUE(is_blank("\xC2\xA0 \t"));
  EXPECT_FALSE(is_blank(" . "));
}

TEST(Text, CountsAndTruncatesOnCharacterBoundaries) {
  // h, é, l, l, o, the space and the emoji are seven characters, though the string is eleven
  // bytes.
  EXPECT_EQ(char_count("h\xC3\xA9llo \xF0\x9F\x98\x80"), 7u);
  // Truncation counts characters, so a limit of two keeps the whole two-byte é.
  EXPECT_EQ(truncate_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(truncate_chars("ab", 5), "ab");
  // ascii_lower leaves non-ASCII letters as they are; unicode_lower lowers Ä and maps İ to i
  // followed by U+0307, as the Unicode lowercase mapping does.
  EXPECT_EQ(ascii_lower("ÄBC"), "Äbc");
  EXPECT_EQ(unicode_lower("ÄBC İ"), "äbc i\xCC\x87");
}

}  // namespace
}  // namespace pellark
