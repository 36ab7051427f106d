// Streams of JSON values that the typed readers pull from. One record reader
// serves two sources:
//  - JsonTextSource reads text directly: errors carry " at line L column C",
//    a record key given twice is refused, unsigned fields read up to 128
//    bits (unless made with JsonIntegers::kAsParsed), and skipped values get
//    a syntax check only (any depth);
//  - JsonValueSource walks an already parsed tree (command arguments):
//    no positions, object members in ascending name order (the parse kept
//    the later of two equal names), integers are 64-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.hpp"
#include "lib/result.hpp"

namespace pellark {

// The next value of a source: a scalar read whole, or the kind of a
// container that is not opened yet (`value` then stays null).
struct JsonToken {
  JsonKind kind = JsonKind::kNull;
  JsonValue value;
};

class JsonSource {
 public:
  virtual ~JsonSource() = default;

  // Reads the next value when it is a scalar; for an array or an object
  // only reports the kind (open it with enter_array / enter_object).
  // `wide_integers` reads integers up to 2^128 - 1 where the source can.
  virtual Status next(JsonToken& out, bool wide_integers = false) = 0;

  // Opens the array or object that next() reported.
  virtual Status enter_array() = 0;
  virtual Status enter_object() = 0;
  // True when another element follows (read or skip it next); false when
  // the array has ended and is closed.
  virtual Result<bool> next_element() = 0;
  // Closes an array read as a record of `fields` elements, refusing any
  // further element.
  virtual Status end_fixed_array(std::size_t fields) = 0;
  // True with the member name when another member follows (read or skip
  // its value next); false when the object has ended and is closed.
  virtual Result<bool> next_member(std::string& name) = 0;

  // Skips the next value, whatever it is.
  virtual Status skip_value() = 0;
  // Reads the next value whole as an untyped tree.
  virtual Status read_value(JsonValue& out) = 0;

  // An error at the current place (after the last value read, or before a
  // container that was reported but not opened).
  virtual Error fail(std::string message) const = 0;
  // An error at the member name last returned by next_member.
  virtual Error fail_at_name(std::string message) const = 0;
};

// "invalid type: {found}, expected {expected}" for a token.
std::string invalid_type_text(const JsonToken& found, std::string_view expected);
// How an error names a found value: null, boolean `true`, integer `5`,
// floating point `2.5`, string "s", sequence, map.
std::string describe_found(const JsonToken& found);

// How a text source reads integers: kWide as the record readers read text
// (unsigned fields up to 128 bits); kAsParsed as parse_json keeps them (64
// bits, a wider integer is a float), so that a value read from text is the
// one the same text parsed into a tree gives.
enum class JsonIntegers : std::uint8_t { kWide, kAsParsed };

class JsonTextSource final : public JsonSource {
 public:
  explicit JsonTextSource(std::string_view text, JsonIntegers integers = JsonIntegers::kWide)
      : text_(text), wide_(integers == JsonIntegers::kWide) {}

  Status next(JsonToken& out, bool wide_integers = false) override;
  Status enter_array() override;
  Status enter_object() override;
  Result<bool> next_element() override;
  Status end_fixed_array(std::size_t fields) override;
  Result<bool> next_member(std::string& name) override;
  Status skip_value() override;
  Status read_value(JsonValue& out) override;
  Error fail(std::string message) const override;
  Error fail_at_name(std::string message) const override;

  // After the top-level value: only white space may follow.
  Status finish();

  // Checks the next value as read_value would read it, with the same
  // errors and the same depth limit, and keeps nothing of it.
  Status check_value();
  // Bytes of the text read so far.
  std::size_t offset() const { return pos_; }

 private:
  struct Frame {
    bool object;
    bool first;
  };

  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  void skip_ws();
  // Error after `consumed` bytes of the text.
  Error error_after(std::string message, std::size_t consumed) const;
  // Error at the byte at pos_ (that byte counted as read).
  Error error_here(std::string message) const;
  Error eof(const char* what) const;
  Status open(bool object);
  Status walk_value(bool checked);
  // Skips white space; when `bracket` follows, reads it and closes the
  // innermost container.
  bool close(char bracket);
  // With `out` null and `strict`, a value is checked as fully as when it is
  // read (lone surrogates, numbers out of range) and nothing is kept.
  Status parse_string(std::string* out, bool strict = false);
  Status parse_hex4(unsigned& out);
  Status parse_number(JsonValue* out, bool wide, bool strict = false);
  Status parse_ident(std::string_view word);
  Status parse_tree(JsonValue& out);

  std::string_view text_;
  bool wide_;
  std::size_t pos_ = 0;
  std::size_t name_end_ = 0;
  std::vector<Frame> frames_;
};

class JsonValueSource final : public JsonSource {
 public:
  explicit JsonValueSource(const JsonValue& root) : current_(&root) {}

  Status next(JsonToken& out, bool wide_integers = false) override;
  Status enter_array() override;
  Status enter_object() override;
  Result<bool> next_element() override;
  Status end_fixed_array(std::size_t fields) override;
  Result<bool> next_member(std::string& name) override;
  Status skip_value() override;
  Status read_value(JsonValue& out) override;
  Error fail(std::string message) const override { return Error{std::move(message)}; }
  Error fail_at_name(std::string message) const override { return Error{std::move(message)}; }

 private:
  struct Frame {
    const JsonValue* container;
    std::size_t index;
    std::vector<const JsonValue::Member*> members;  // objects: sorted by name
  };

  const JsonValue* current_;
  std::vector<Frame> frames_;
};

// A member of a JSON object, its value as a slice of the object's text.
struct JsonMemberSlice {
  std::string name;
  std::size_t offset = 0;  // the value's first byte in the text
  std::size_t size = 0;
};

// Checks a JSON text as parse_json does, with the same errors, and lists the
// members of the object it holds in document order (a name given twice is
// listed twice). A valid text that is not an object has no members. One
// pass, and nothing of the values is kept.
Result<std::vector<JsonMemberSlice>> json_object_members(std::string_view text);

// The deepest nesting of arrays and objects a reader accepts.
inline constexpr std::size_t kJsonMaxDepth = 127;

}  // namespace pellark
