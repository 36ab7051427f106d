/*
 * Hands out numbered turns per key: take() appends the next number of one shared counter to its
 * key's line under the mutex, wait() sleeps on the shared condition until that number heads the
 * line, and give_back() removes it and wakes every waiter.
 */
#include "lib/keyed_turns.hpp"

#include <utility>

namespace pellark {

KeyedTurns::Turn::Turn(Turn&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)), number_(other.number_) {}

KeyedTurns::Turn& KeyedTurns::Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    give_back();
    owner_ = std::exchange(other.owner_, nullptr);
    key_ = std::move(other.key_);
    number_ = other.number_;
  }
  return *this;
}

KeyedTurns::Turn KeyedTurns::take(std::string key) {
  std::lock_guard lock(mutex_);
  const std::uint64_t number = next_number_++;
  lines_[key].push_back(number);
  return Turn(this, std::move(key), number);
}

void KeyedTurns::Turn::wait() {
  if (!owner_) return;
  std::unique_lock lock(owner_->mutex_);
  // at() finds the key here because the turn's number stays in its line until give_back, and
  // give_back clears owner_ first.
  owner_->turned_.wait(lock, [this] { return owner_->lines_.at(key_).front() == number_; });
}

void KeyedTurns::Turn::give_back() {
  KeyedTurns* owner = std::exchange(owner_, nullptr);
  if (!owner) return;
  {
    std::lock_guard lock(owner->mutex_);
    auto line = owner->lines_.find(key_);
    // remove rather than pop_front, because a turn may be given back before earlier ones, so it
    // can sit anywhere in the line.
    line->second.remove(number_);
    if (line->second.empty()) owner->lines_.erase(line);
  }
  // Waiters of every key share the one condition: each checks its own line.
  owner->turned_.notify_all();
}

std::size_t KeyedTurns::keys_waited_on() {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

}  // namespace pellark
