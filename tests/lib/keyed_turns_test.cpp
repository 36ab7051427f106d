#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/keyed_turns.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;

// Turns of one key run in the order they were taken, whatever order their
// threads reach wait() in; a turn given back unwaited (work that never
// started) holds nothing up; another key's turn never waits on them.
TEST(KeyedTurns, OneKeyRunsInTakingOrderAndOtherKeysGoOn) {
  KeyedTurns turns;
  std::mutex mutex;
  std::vector<int> ran;
  KeyedTurns::Turn first = turns.take("p1");
  std::vector<KeyedTurns::Turn> later;
  for (int i = 1; i <= 4; ++i) later.push_back(turns.take("p1"));
  KeyedTurns::Turn never_started = std::move(later[1]);

  // Later turns start their waits in reverse order.
  std::vector<std::thread> threads;
  for (int i = 4; i >= 1; --i) {
    if (i == 2) continue;
    threads.emplace_back([&, i, turn = std::move(later[i - 1])]() mutable {
      turn.wait();
      std::lock_guard lock(mutex);
      ran.push_back(i);
    });
    std::this_thread::sleep_for(2ms);
  }
  // Another key is not behind p1's first turn.
  auto other = std::async(std::launch::async, [&] {
    KeyedTurns::Turn turn = turns.take("p2");
    turn.wait();
  });
  EXPECT_EQ(other.wait_for(5s), std::future_status::ready);
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(ran.empty());
  }

  never_started = KeyedTurns::Turn();  // given back before its turn came
  first.give_back();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(turns.keys_waited_on(), 0u);
}

}  // namespace
}  // namespace pellark
