// Makes these tests safe to run with the standalone leak checker preloaded.
//
// That checker numbers every thread it ever sees and keeps them in one table
// that it grows by moving it; a thread allocating memory reads the table
// without its lock. When a new thread makes the table move while another
// thread allocates, the reader can fault inside the checker (seen at the
// 2,048th thread of a run). Growing the table once, before any test starts and
// while only one thread at a time exists, leaves nothing to move later.
//
// Runs only when the leak checker is preloaded; otherwise it does nothing.

#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Room for every thread a run of this binary starts (about 2,700 today).
constexpr int LEAK_CHECKER_THREAD_ROOM = 8192;

bool leak_checker_preloaded() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "liblsan") != nullptr;
}

class LeakCheckerThreadRoom : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!leak_checker_preloaded()) return;
    // The table grows to the next power of two, so one thread past half of
    // the room makes it the whole room.
    for (int i = 0; i <= LEAK_CHECKER_THREAD_ROOM / 2; ++i) std::thread([] {}).join();
  }
};

[[maybe_unused]] ::testing::Environment* const LEAK_CHECKER_THREAD_ROOM_ENV =
    ::testing::AddGlobalTestEnvironment(new LeakCheckerThreadRoom);

}  // namespace
