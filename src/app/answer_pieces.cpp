#include "app/answer_pieces.hpp"

#include <malloc.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "lib/cores.hpp"

namespace pellark {

namespace {

// Writer threads at most, whatever the machine: the connection takes the
// text at a few hundred MB/s.
constexpr std::size_t MAX_WRITERS = 4;
// Pieces taken ahead of the one handed out last, per writer thread.
constexpr std::size_t AHEAD_PER_WRITER = 2;

}  // namespace

void release_in_background(std::function<void()> free) {
  auto release = [free = std::move(free)] {
    free();
    ::malloc_trim(0);
  };
  try {
    std::thread(release).detach();
  } catch (const std::system_error&) {
    release();
  }
}

struct ReleaseAsPassed::State {
  std::function<void(std::size_t, std::size_t)> free_range;
  std::function<void()> free_rest;
  std::mutex mutex;
  std::condition_variable wake;
  std::size_t passed = 0, freed = 0;
  bool done = false;
};

ReleaseAsPassed::ReleaseAsPassed(std::function<void(std::size_t, std::size_t)> free_range,
                                 std::function<void()> free_rest)
    : state_(std::make_shared<State>()) {
  state_->free_range = std::move(free_range);
  state_->free_rest = std::move(free_rest);
  try {
    std::thread([state = state_] {
      std::unique_lock lock(state->mutex);
      for (;;) {
        state->wake.wait(lock, [&] { return state->done || state->passed > state->freed; });
        if (state->passed == state->freed) break;  // done, and every passed element freed
        const std::size_t from = state->freed, to = state->passed;
        state->freed = to;
        lock.unlock();
        state->free_range(from, to);
        lock.lock();
      }
      std::function<void()> rest = std::move(state->free_rest);
      lock.unlock();
      rest();
      rest = nullptr;
      ::malloc_trim(0);
    }).detach();
  } catch (const std::system_error&) {
    free_rest_ = std::move(state_->free_rest);
    state_.reset();
  }
}

ReleaseAsPassed::~ReleaseAsPassed() {
  if (!state_) {
    release_in_background(std::move(free_rest_));
    return;
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->done = true;
  }
  state_->wake.notify_one();
}

void ReleaseAsPassed::passed(std::size_t count) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (count <= state_->passed) return;
    state_->passed = count;
  }
  state_->wake.notify_one();
}

ListAnswerWriter::ListAnswerWriter(std::size_t count, WriteRange write, std::size_t threads, Passed passed)
    : count_(count), write_(std::move(write)), passed_(std::move(passed)), wanted_threads_(threads) {}

ListAnswerWriter::~ListAnswerWriter() { stop_writers(); }

std::size_t ListAnswerWriter::default_threads() {
  const std::size_t cores = std::max(usable_cores(), std::size_t{2});
  return std::min(MAX_WRITERS, cores - 1);
}

bool ListAnswerWriter::next(std::string& out) {
  if (!started_) {
    // The first piece, here, before any writer: it tells how many elements
    // fill a piece.
    started_ = true;
    out.push_back('[');
    const std::size_t end = out.size() + ANSWER_PIECE_BYTES;
    std::size_t written = 0;
    for (; written < count_ && out.size() < end; ++written) write_(out, written, written + 1);
    if (written == count_) {
      out.push_back(']');
      return false;
    }
    next_element_ = written;
    per_piece_ = written;
    if (passed_) passed_(written);
    const std::size_t pieces_left = (count_ - written + written - 1) / written;
    start_writers(std::min(wanted_threads_, pieces_left - 1));
    return true;
  }
  std::string piece;
  Piece mine;
  bool own = false;
  std::size_t to = 0;
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (failure_) std::rethrow_exception(failure_);
      if (auto it = written_.find(handed_); it != written_.end()) {
        piece = std::move(it->second.text);
        to = it->second.to;
        written_.erase(it);
        break;
      }
      if (taken_ == handed_) {
        // No writer has taken it (none is there, or none woke yet): the
        // caller would only wait for it. Elements are left, or the last
        // call would have answered that nothing follows.
        mine = take_locked();
        own = true;
        to = mine.to;
        break;
      }
      ready_.wait(lock);
    }
  }
  if (own) {
    write_piece(mine, out);
  } else if (out.empty()) {
    out.swap(piece);
  } else {
    out += piece;
  }
  bool more;
  {
    std::lock_guard lock(mutex_);
    ++handed_;
    more = handed_ < taken_ || next_element_ < count_;
  }
  // One piece handed out makes room for one more: one writer takes it.
  room_.notify_one();
  if (more) {
    if (passed_) passed_(to);
    return true;
  }
  stop_writers();
  out.push_back(']');
  return false;
}

ListAnswerWriter::Piece ListAnswerWriter::take_locked() {
  Piece piece{taken_++, next_element_, std::min(count_, next_element_ + per_piece_)};
  next_element_ = piece.to;
  return piece;
}

void ListAnswerWriter::write_piece(const Piece& piece, std::string& out) {
  const std::size_t before = out.size();
  write_(out, piece.from, piece.to);
  const std::size_t bytes = std::max<std::size_t>(out.size() - before, 1);
  const std::size_t elements = piece.to - piece.from;
  // As many elements as this piece suggests fill one, at most twice its
  // count: a run of small elements does not make pieces of many large ones.
  const std::size_t fill =
      std::max<std::size_t>(ANSWER_PIECE_BYTES / bytes * elements + ANSWER_PIECE_BYTES % bytes * elements / bytes, 1);
  std::lock_guard lock(mutex_);
  per_piece_ = std::min(fill, 2 * elements);
}

void ListAnswerWriter::start_writers(std::size_t threads) {
  ahead_ = std::max<std::size_t>(threads, 1) * AHEAD_PER_WRITER;
  for (std::size_t t = 0; t < threads; ++t) {
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      break;  // fewer writers; the caller writes what none takes
    }
  }
}

void ListAnswerWriter::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    room_.wait(lock, [this] { return stopping_ || failure_ || next_element_ >= count_ || taken_ < handed_ + ahead_; });
    if (stopping_ || failure_ || next_element_ >= count_) return;
    const Piece piece = take_locked();
    lock.unlock();
    std::string out;
    out.reserve(ANSWER_PIECE_BYTES + ANSWER_PIECE_BYTES / 4);
    try {
      write_piece(piece, out);
    } catch (...) {
      lock.lock();
      failure_ = std::current_exception();
      ready_.notify_all();
      room_.notify_all();
      return;
    }
    lock.lock();
    written_.emplace(piece.index, Written{std::move(out), piece.to});
    ready_.notify_one();  // only the caller of next() waits for pieces
  }
}

void ListAnswerWriter::stop_writers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace pellark
