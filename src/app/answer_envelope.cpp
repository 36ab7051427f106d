/*
 * Wraps a command's answer in the JSON envelope. A plain value's own string becomes the envelope,
 * while streamed pieces are written straight into one buffer. Any failure, whether returned or
 * thrown while writing, becomes an error envelope instead. The file also gives freed heap back to
 * the system now and later on the transport's timers.
 */
#include "app/answer_envelope.hpp"

#include <malloc.h>

#include <exception>
#include <utility>

#include "lib/json.hpp"

namespace pellark {

namespace {

void trim_heap() { ::malloc_trim(0); }

}  // namespace

std::string answer_envelope(CommandResult&& result) {
  std::string out;
  if (result.ok()) {
    out = std::move(result).value();
    out.insert(0, ENVELOPE_OK);
  } else {
    out += "{\"ok\":false,\"error\":";
    write_json_string(out, result.error());
  }
  out += '}';
  return out;
}

std::string answer_envelope(StreamedResult&& result) {
  if (!result.ok()) return answer_envelope(CommandResult(Error{result.error()}));
  if (!result->pieces) return answer_envelope(CommandResult(std::move(result->text)));
  AnswerPieces pieces = std::move(result->pieces);
  std::string out(ENVELOPE_OK);
  try {
    if (Status written = write_pieces(out, pieces); !written.ok()) {
      // The pieces, and what they were written from, are let go before the error envelope is
      // built, as on success.
      pieces = nullptr;
      return answer_envelope(CommandResult(std::move(written).take_error()));
    }
  } catch (const std::exception& e) {
    return answer_envelope(CommandResult(Error{e.what()}));
  } catch (...) {
    return answer_envelope(CommandResult(Error{"The answer could not be written"}));
  }
  // The pieces are let go only after the last one is written into `out`.
  pieces = nullptr;
  out += '}';
  return out;
}

void end_envelope_failed(std::string& out, std::string_view error) {
  out += ",\"ok\":false,\"error\":";
  write_json_string(out, error);
  out += '}';
}

void trim_heap_now_and_later(const TrimLater& later) {
  trim_heap();
  for (auto delay : TRIM_AGAIN_AFTER) later(delay, trim_heap);
}

}  // namespace pellark
