// KeyedTurns: turns per key, taken in arrival order. A caller takes its
// turn at the moment the work arrives and, on the thread that does the work,
// waits until every earlier turn of the same key has been given back; turns
// of other keys never wait on each other. A turn is given back when it is
// destroyed, whether it was ever waited for or not, so work that never
// starts holds nothing up.
//
// Thread-safety: take() and a turn's wait() and destruction may run on any
// thread; a Turn object itself belongs to one thread at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pellark {

class KeyedTurns {
 public:
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&& other) noexcept;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { give_back(); }

    // Returns once every turn of the key taken before this one has been
    // given back. Waiting again returns at once.
    void wait();
    // Lets the next turn of the key go on; destruction does the same.
    void give_back();

   private:
    friend class KeyedTurns;
    Turn(KeyedTurns* owner, std::string key, std::uint64_t number)
        : owner_(owner), key_(std::move(key)), number_(number) {}
    KeyedTurns* owner_ = nullptr;
    std::string key_;
    std::uint64_t number_ = 0;
  };

  KeyedTurns() = default;
  KeyedTurns(const KeyedTurns&) = delete;
  KeyedTurns& operator=(const KeyedTurns&) = delete;

  // The next turn of `key`, behind every turn of it not yet given back.
  Turn take(std::string key);

  // How many keys have turns out (for tests: none once all are given back).
  std::size_t keys_waited_on();

 private:
  std::mutex mutex_;
  std::condition_variable turned_;
  // Per key, its turns not yet given back, oldest first.
  std::unordered_map<std::string, std::list<std::uint64_t>> lines_;
  std::uint64_t next_number_ = 0;
};

}  // namespace pellark
