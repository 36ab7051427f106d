// Guarded<T>: a value behind a mutex with a poison mark. A holder that leaves
// by exception marks the lock poisoned; every later lock() answers
// "poisoned lock: another task failed inside". An ordinary return never
// poisons. A thread never holds two Guarded locks at once (checked in debug
// builds), so no lock order can deadlock.
#pragma once

#include <atomic>
#include <cassert>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "lib/result.hpp"

namespace pellark {

inline constexpr const char* POISONED_LOCK_TEXT = "poisoned lock: another task failed inside";

namespace guarded_detail {
inline thread_local int held_count = 0;
}

template <typename T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      --guarded_detail::held_count;
      owner_->mutex_.unlock();
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    T& get() { return owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    int exceptions_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Takes the lock, or answers the poisoned-lock text.
  Result<Lock> lock() {
    assert(guarded_detail::held_count == 0 && "two Guarded locks held at once");
    mutex_.lock();
    ++guarded_detail::held_count;
    Lock held(this);
    if (poisoned_) return Error{POISONED_LOCK_TEXT};
    return held;
  }

  // Runs fn(T&) under the lock and returns its result, or the poison text.
  template <typename Fn>
  auto with(Fn&& fn) -> Result<std::invoke_result_t<Fn, T&>>
  requires(!std::is_void_v<std::invoke_result_t<Fn, T&>>) {
    auto held = lock();
    if (!held.ok()) return Error{held.error()};
    return fn(*held.value());
  }

  bool poisoned() const { return poisoned_; }
  // Clears the mark, for callers whose specified behaviour is to go on with
  // the data as left.
  void clear_poison() { poisoned_ = false; }

 private:
  std::mutex mutex_;
  T value_{};
  std::atomic<bool> poisoned_{false};
};

}  // namespace pellark
