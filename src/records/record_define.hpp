// The record codecs' definitions: the generic reader and writer of a record
// and the macros that compile one record's field table, reader and writer
// (PELLARK_RECORD_DEFINE) and its `snake_from_json` functions
// (PELLARK_RECORD_READER_DEFINE). Included only by the .cpp of a records
// header (and by tests that declare records of their own), each record
// defined in exactly one file; every other file sees the declarations of
// record.hpp. The functions hold no state: calls on distinct values may run
// on any threads at once.
#pragma once

#include <bitset>
#include <span>
#include <string>
#include <string_view>

#include "records/record.hpp"

namespace pellark::json_field {

std::string invalid_length_text(std::size_t position, std::string_view record, std::size_t fields);

template <typename T>
std::string struct_expectation() {
  return "struct " + std::string(RecordInfo<T>::name);
}

template <typename T>
Status read_record(JsonSource& source, JsonToken& token, T& out) {
  const std::span<const FieldInfo<T>> fields = RecordInfo<T>::fields();
  static_assert(sizeof(T) > 0);
  if (token.kind == JsonKind::kObject) {
    TRY(source.enter_object());
    const std::span<const FieldAlias> aliases = RecordAliases<T>::list();
    std::bitset<64> seen, seen_alias;
    std::string name;
    while (true) {
      TRY_ASSIGN(bool more, source.next_member(name));
      if (!more) break;
      std::size_t i = 0;
      while (i < fields.size() && fields[i].key != name) ++i;
      if (i < fields.size()) {
        if (seen[i]) return source.fail_at_name("duplicate field `" + name + "`");
        seen[i] = true;
        TRY(fields[i].read(source, out));
        continue;
      }
      const FieldAlias* alias = nullptr;
      for (const auto& a : aliases)
        if (a.key == name) alias = &a;
      if (!alias) {
        TRY(source.skip_value());
        continue;
      }
      if (seen_alias[alias->field]) return source.fail_at_name("duplicate field `" + name + "`");
      seen_alias[alias->field] = true;
      if (seen[alias->field]) {
        TRY(source.skip_value());
      } else {
        TRY(fields[alias->field].read(source, out));
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].rule == kRequired && !seen[i] && !seen_alias[i])
        return source.fail("missing field `" + std::string(fields[i].key) + "`");
    return {};
  }
  if (token.kind == JsonKind::kArray) {
    TRY(source.enter_array());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      TRY_ASSIGN(bool more, source.next_element());
      if (!more) {
        for (std::size_t j = i; j < fields.size(); ++j)
          if (fields[j].rule != kDefault)
            return source.fail(invalid_length_text(j, RecordInfo<T>::name, fields.size()));
        return {};
      }
      TRY(fields[i].read(source, out));
    }
    return source.end_fixed_array(fields.size());
  }
  return type_error(source, token, struct_expectation<T>());
}

template <typename T>
void write_record(std::string& out, const T& record) {
  out.push_back('{');
  bool first = true;
  for (const auto& field : RecordInfo<T>::fields()) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('"');
    out += field.key;
    out += "\":";
    field.write(out, record);
  }
  out.push_back('}');
}

}  // namespace pellark::json_field

#define PELLARK_RECORD_FIELD_ROW_(codec, name, rule)                                                \
  {field_key(#name), rule, [](JsonSource& s, Self& r) -> Status { return codec::read(s, r.name); }, \
   [](std::string& o, const Self& r) { codec::write(o, r.name); }},

// Defines what PELLARK_RECORD declared, from the same field list. Use at
// namespace pellark scope, once per record in the whole program.
#define PELLARK_RECORD_DEFINE(Type, snake, FIELDS)                                                  \
  namespace json_field {                                                                            \
  std::span<const FieldInfo<Type>> RecordInfo<Type>::fields() {                                     \
    static const FieldInfo<Type> table[] = {FIELDS(PELLARK_RECORD_FIELD_ROW_)};                     \
    return table;                                                                                   \
  }                                                                                                 \
  Status RecordInfo<Type>::read(JsonSource& source, JsonToken& token, Type& out) {                  \
    return read_record(source, token, out);                                                         \
  }                                                                                                 \
  void RecordInfo<Type>::write(std::string& out, const Type& record) { write_record(out, record); } \
  }                                                                                                 \
  std::string snake##_to_json(const Type& record) { return to_json(record); }

// Defines what PELLARK_RECORD_READER declared.
#define PELLARK_RECORD_READER_DEFINE(Type, snake)                                           \
  Result<Type> snake##_from_json(std::string_view text) { return from_json<Type>(text); }   \
  Result<Type> snake##_from_json(const std::string& text) { return from_json<Type>(text); } \
  Result<Type> snake##_from_json(const char* text) { return from_json<Type>(text); }        \
  Result<Type> snake##_from_json(const JsonValue& value) { return from_json<Type>(value); }
