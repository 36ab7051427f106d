#include "app/answer_pieces.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace pellark {

namespace {

// Writer threads at most, whatever the machine: the connection takes the
// text at a few hundred MB/s.
constexpr std::size_t MAX_WRITERS = 4;
// Pieces written ahead of the one handed out last, per writer thread.
constexpr std::size_t AHEAD_PER_WRITER = 2;

}  // namespace

ListAnswerWriter::ListAnswerWriter(std::size_t count, WriteRange write, std::size_t threads)
    : count_(count), write_(std::move(write)), wanted_threads_(threads) {}

ListAnswerWriter::~ListAnswerWriter() { stop_writers(); }

std::size_t ListAnswerWriter::default_threads() {
  const std::size_t cores = std::max(std::thread::hardware_concurrency(), 2u);
  return std::min(MAX_WRITERS, cores - 1);
}

bool ListAnswerWriter::next(std::string& out) {
  if (!started_) {
    // The first piece, here: it tells how many elements fill a piece.
    started_ = true;
    out.push_back('[');
    const std::size_t end = out.size() + ANSWER_PIECE_BYTES;
    for (; first_ < count_ && out.size() < end; ++first_) write_(out, first_, first_ + 1);
    if (first_ == count_) {
      out.push_back(']');
      return false;
    }
    per_piece_ = first_;
    pieces_ = (count_ - first_ + per_piece_ - 1) / per_piece_;
    start_writers(std::min(wanted_threads_, pieces_ - 1));
    return true;
  }
  const std::size_t p = handed_;
  std::string piece;
  bool mine = false;
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (failure_) std::rethrow_exception(failure_);
      if (auto it = written_.find(p); it != written_.end()) {
        piece = std::move(it->second);
        written_.erase(it);
        break;
      }
      if (claimed_ == p) {
        // No writer has taken it (none is there, or none woke yet): the
        // caller would only wait for it.
        ++claimed_;
        mine = true;
        break;
      }
      ready_.wait(lock);
    }
  }
  if (mine) {
    write_piece(p, out);
  } else if (out.empty()) {
    out.swap(piece);
  } else {
    out += piece;
  }
  {
    std::lock_guard lock(mutex_);
    handed_ = p + 1;
  }
  room_.notify_all();
  if (handed_ < pieces_) return true;
  stop_writers();
  out.push_back(']');
  return false;
}

void ListAnswerWriter::write_piece(std::size_t p, std::string& out) {
  const std::size_t from = first_ + p * per_piece_;
  write_(out, from, std::min(count_, from + per_piece_));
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
    room_.wait(lock, [this] { return stopping_ || failure_ || claimed_ >= pieces_ || claimed_ < handed_ + ahead_; });
    if (stopping_ || failure_ || claimed_ >= pieces_) return;
    const std::size_t p = claimed_++;
    lock.unlock();
    std::string out;
    out.reserve(ANSWER_PIECE_BYTES + ANSWER_PIECE_BYTES / 4);
    try {
      write_piece(p, out);
    } catch (...) {
      lock.lock();
      failure_ = std::current_exception();
      ready_.notify_all();
      room_.notify_all();
      return;
    }
    lock.lock();
    written_.emplace(p, std::move(out));
    ready_.notify_all();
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
