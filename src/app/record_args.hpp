// Records as command arguments and command answers: an argument is read with
// the record's own reader (object or array form), an answer written with its
// writer.
#pragma once

#include "app/command.hpp"
#include "records/record.hpp"

namespace pellark {

template <typename T>
  requires json_field::IsRecord<T>
struct ArgDecoder<T> {
  static Result<T> decode(const JsonValue& v) { return from_json<T>(v); }
};

template <typename T>
  requires json_field::IsRecord<T>
struct ResultWriter<T> {
  static void write(std::string& out, const T& v) { out += to_json(v); }
};

}  // namespace pellark
