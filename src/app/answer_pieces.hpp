// The pieces of a large list answer (a crawl's rows), written on a few
// threads ahead of the connection that sends them.
//
// The first piece is written by the caller itself, as many elements as fill
// about ANSWER_PIECE_BYTES. Each further piece is the next run of elements,
// as many as the piece written last suggests fill that size (so pieces
// follow the elements' sizes as they change along the list), taken by a
// writer thread (or by the caller, when it waits for a piece no writer has
// taken) and handed out in order. At most a few pieces are taken ahead of
// the one handed out last, so the memory held is a few pieces whatever the
// list's length. The pieces together are the list's whole JSON text, byte
// for byte, however they were cut and whichever thread wrote them.
//
// Thread-safety: next() is called from one thread at a time. The element
// writer is called concurrently for disjoint ranges of elements and must be
// safe to call so; `passed` is called from next() only. Destroying a writer
// stops its threads and waits for the piece each is writing.
// release_in_background may be called from any thread. A ReleaseAsPassed is
// used from one thread at a time; its functions run on its own thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellark {

// Bytes of answer text gathered before a piece is handed on. Each piece is
// one write to the connection and one wait for it: at 64 KiB a 50 MB answer
// took about three times as long to send as the client took to read it.
inline constexpr std::size_t ANSWER_PIECE_BYTES = 256 * 1024;

// Runs `free` (the end of what an answer was written from, such as a
// crawl's rows) on a thread of its own, then gives the freed memory back to
// the system: the caller, and the answer's last byte, do not wait for it.
// Runs it here if no thread can be started.
void release_in_background(std::function<void()> free);

// Frees what a list answer is written from while the answer goes on: the
// elements the pieces handed out so far were written from are freed on a
// thread of its own, and the rest (the list itself) once the answer is done
// with it; then the memory goes back to the system. Freeing a 200,000-row
// crawl takes a few CPU-seconds, which otherwise all came after the answer's
// last byte.
class ReleaseAsPassed {
 public:
  // free_range(from, to) frees elements [from, to), which nothing reads any
  // more; free_rest() lets go of the rest.
  ReleaseAsPassed(std::function<void(std::size_t from, std::size_t to)> free_range, std::function<void()> free_rest);
  // Hands free_rest to the thread, which ends after it.
  ~ReleaseAsPassed();
  ReleaseAsPassed(const ReleaseAsPassed&) = delete;
  ReleaseAsPassed& operator=(const ReleaseAsPassed&) = delete;

  // Elements [0, count) are no longer read (counts never go down).
  void passed(std::size_t count);

 private:
  struct State;
  std::shared_ptr<State> state_;     // null when no thread could be started
  std::function<void()> free_rest_;  // kept here only then
};

class ListAnswerWriter {
 public:
  // Appends the JSON text of elements [from, to) to `out`, each after a
  // comma but element 0.
  using WriteRange = std::function<void(std::string& out, std::size_t from, std::size_t to)>;
  // Told, after each piece handed out, how many elements the pieces handed
  // out so far hold: no writer reads those again.
  using Passed = std::function<void(std::size_t count)>;

  // `threads` writers at most (none: the caller writes every piece).
  ListAnswerWriter(std::size_t count, WriteRange write, std::size_t threads, Passed passed = {});
  ~ListAnswerWriter();
  ListAnswerWriter(const ListAnswerWriter&) = delete;
  ListAnswerWriter& operator=(const ListAnswerWriter&) = delete;

  // Appends the next piece to `out` ("[" first, "]" after the last element)
  // and answers whether more follows. A writer thread's failure (an
  // exception while writing) is thrown here.
  bool next(std::string& out);

  // Writer threads for an answer: a few, fewer on a small machine.
  static std::size_t default_threads();

 private:
  struct Piece {
    std::size_t index = 0;         // among the pieces after the first
    std::size_t from = 0, to = 0;  // its elements
  };
  void start_writers(std::size_t threads);
  void serve();
  // Takes the next piece's elements; under the lock, with elements left.
  Piece take_locked();
  // Writes the piece into `out` (appended) and, under the lock, learns from
  // its size how many elements the next pieces take.
  void write_piece(const Piece& piece, std::string& out);
  void stop_writers();

  const std::size_t count_;
  const WriteRange write_;
  const Passed passed_;
  std::size_t wanted_threads_;
  bool started_ = false;

  std::mutex mutex_;
  std::condition_variable ready_;  // a piece is written, or a writer failed
  std::condition_variable room_;   // a piece was handed out, or the writers stop
  std::size_t next_element_ = 0;   // first element no piece has taken
  std::size_t per_piece_ = 1;      // elements the next piece takes
  std::size_t taken_ = 0;          // pieces taken (by a writer or the caller)
  std::size_t handed_ = 0;         // pieces handed out
  std::size_t ahead_ = 0;          // most pieces taken ahead of the last handed out
  struct Written {
    std::string text;
    std::size_t to = 0;  // the end of its elements
  };
  std::map<std::size_t, Written> written_;
  std::exception_ptr failure_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace pellark
