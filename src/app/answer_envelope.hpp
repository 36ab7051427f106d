// The envelope every transport sends a command's answer in, and giving a
// large answer's memory back to the system once it is out.
//
// An answer is {"ok":true,"value":…} or {"ok":false,"error":"text"} (a
// streamed answer that fails part way: see end_envelope_failed). A large
// answer (a whole crawl's rows: hundreds of megabytes) leaves the heap grown
// by it and by what the command freed to make it; a transport gives that
// back with trim_heap_now_and_later once the answer is out, through timers of
// its own event loop.
//
// Thread-safety: the functions keep no state; answer_envelope may run on any
// thread (the pieces of one answer from one thread at a time).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/command.hpp"

namespace pellark {

inline constexpr std::string_view ENVELOPE_OK = "{\"ok\":true,\"value\":";

// After a call whose request or answer was larger than this, freed memory is
// given back to the system once the answer is out.
inline constexpr std::size_t TRIM_AFTER_BYTES = 4 * 1024 * 1024;
// What an answer was made from may be freed after the answer is out (the
// call's parsed arguments by the command's thread, a crawl's rows on a thread
// of their own): the heap is trimmed once more after each of these.
inline constexpr std::array<std::chrono::seconds, 2> TRIM_AGAIN_AFTER = {std::chrono::seconds(2),
                                                                         std::chrono::seconds(10)};

// The answer's whole envelope. The value's own buffer becomes the envelope
// (a large answer is not copied whole once more); pieces are written
// straight into it, and what they were written from is let go once the last
// is written. A piece that fails to be written makes an error envelope.
std::string answer_envelope(CommandResult&& result);
std::string answer_envelope(StreamedResult&& result);

// Ends an envelope whose value went out in part before a piece failed
// (AnswerPieces): after that part, closed by the pieces, comes
// ,"ok":false,"error":"text"}. The later "ok" is the one a JSON reader
// keeps (the page's JSON.parse, this program's own reader), so the answer
// reads as the failure, never as the value cut short.
void end_envelope_failed(std::string& out, std::string_view error);

// Runs `trim` after `delay` on the transport's own event loop.
using TrimLater = std::function<void(std::chrono::seconds delay, std::function<void()> trim)>;

// Gives freed memory back to the system now, and through `later` again after
// each of TRIM_AGAIN_AFTER.
void trim_heap_now_and_later(const TrimLater& later);

}  // namespace pellark
