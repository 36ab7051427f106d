// Streams of JSON values that the typed readers pull from. One record reader
// serves two sources:
//  - JsonTextSource reads text directly: errors carry " at line L column C",
//    a record key given twice is refused, unsigned fields read up to 128
//    bits (unless made with JsonIntegers::kAsParsed), and skipped values get
//    a syntax check only (any depth);
//  - JsonValueSource walks an already parsed tree (command arguments):
//    no positions, object members in ascending name order (the parse kept
//    the later of two equal names), integers are 64-bit.
// json_object_members checks a whole text and slices its object by member;
// JsonObjectStream does the same for a text that arrives in pieces, keeping
// only the members asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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

  // At the end of the text: -1, and the end is marked as seen.
  int peek() const {
    if (pos_ < text_.size()) return static_cast<unsigned char>(text_[pos_]);
    end_seen_ = true;
    return -1;
  }
  void skip_ws();
  // Error after `consumed` bytes of the text.
  Error error_after(std::string message, std::size_t consumed) const;
  // Error at the byte at pos_ (that byte counted as read).
  Error error_here(std::string message) const;
  Error eof(const char* what) const;
  Status open(bool object);
  Status walk_value(bool checked);
  Status walk_token(bool checked);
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

  // Where text_ lies in a longer text read a window at a time
  // (JsonObjectStream), so that errors give the whole text's line and
  // column: the bytes before it, the line feeds among them and where the
  // line text_ starts in began.
  friend class JsonObjectStream;
  std::size_t before_ = 0;
  std::size_t lines_before_ = 0;
  std::size_t line_start_ = 0;
  // Set whenever a read looked at the end of text_ (for a window: a byte not
  // there yet, so what was read may still change).
  mutable bool end_seen_ = false;
  // text_ is a window and more of the text follows it: an error at its end
  // is only a step to be taken again, and gets no text.
  bool more_follows_ = false;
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

// What a JsonObjectStream kept of an object: the values of the members it
// was asked for, one after another, and each member's slice of that text.
struct JsonKeptMembers {
  std::string text;
  std::vector<JsonMemberSlice> members;  // in document order, a repeated name each time
};

// Checks a JSON text of a known length that arrives in pieces, as
// json_object_members checks it whole, with the same errors (line and column
// counted over the whole text), and keeps of the object it holds only the
// values of the members `keep` asks for. The text goes through one buffer:
// its checked bytes make room for the next ones, so a text whose members
// are not kept is held a window at a time whatever its length; a kept
// value is held whole. A single string or number longer than the window is
// held whole while it is checked.
//
//   JsonObjectStream stream(length, keep);
//   while (stream.taken() < length) {
//     std::span<char> room = stream.room();  // write up to room.size() bytes
//     stream.take(written);
//   }
//   if (stream.blank()) ...; else Result<JsonKeptMembers> kept = stream.finish();
//
// Thread-safety: one thread at a time.
class JsonObjectStream {
 public:
  using KeepName = std::function<bool(std::string_view name)>;
  // The bytes of room handed out at a time: about what is held of members
  // that are not kept, beside the value being checked.
  static constexpr std::size_t WINDOW = 256 * 1024;

  // `keep` is asked once per member of the top object, with its name as the
  // text means it (escapes read). Room for a text over a few megabytes is
  // taken in huge pages where the system grants them.
  JsonObjectStream(std::size_t length, KeepName keep, std::size_t window = WINDOW);
  JsonObjectStream(const JsonObjectStream&) = delete;
  JsonObjectStream& operator=(const JsonObjectStream&) = delete;

  // Where the next bytes go: at least one byte of room while bytes are
  // owed, none after the last.
  std::span<char> room();
  // The first `count` bytes of room() hold the text's next bytes.
  void take(std::size_t count);
  std::size_t taken() const { return taken_; }
  // Bytes of the room written at some point: the memory the text has cost.
  std::size_t touched() const { return buf_.size(); }

  // After the last byte: whether the text is only white space (is_blank),
  // which is not JSON but which callers may take for an empty object.
  bool blank() const { return blank_ && carry_size_ == 0; }
  // After the last byte: what was kept, or parse_json's error for the text.
  // Once only.
  Result<JsonKeptMembers> finish();

 private:
  struct KeptRange {
    std::string name;
    std::size_t begin, end;  // in buf_, white space before the value included
  };

  // Checks as far as the bytes taken allow (`last`: every byte is in).
  void check(bool last);
  // Gives up what was checked and not kept: the kept values go to the end
  // of the kept text, the rest of the window after them.
  void slide();
  void end_member();
  void scan_blank(std::string_view bytes);

  std::size_t length_;
  KeepName keep_;
  std::size_t window_;
  std::size_t taken_ = 0;
  // buf_: [0, kept_end_) the kept values; [begin_, end_) the window, which
  // source_ reads (bytes up to its offset() are checked).
  std::string buf_;
  std::size_t kept_end_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  JsonTextSource source_{std::string_view()};
  // Unchecked bytes in the window when a check last stopped for want of
  // bytes: the next check waits until there are twice as many, so that a
  // long value is not read again from its start for each piece.
  std::size_t stalled_ = 0;
  // Where (in the whole text) values may again be walked whole: the end of
  // the window in which one ran past it.
  std::size_t whole_from_ = 0;
  bool need_value_ = true;  // the walk's next step reads a value
  bool done_ = false;       // the top value is whole: white space may follow
  bool checked_all_ = false;
  bool in_member_ = false;  // a member of the top object is being checked
  bool member_kept_ = false;
  std::size_t member_begin_ = 0;   // in buf_, right after its colon
  std::string name_;               // the name last read, at any depth
  std::string member_name_;        // the kept member's
  std::vector<KeptRange> ranges_;  // kept values still in the window
  std::vector<JsonMemberSlice> kept_;
  std::optional<Error> error_;
  // Whether every byte so far is white space, and the start of a UTF-8
  // sequence cut off at the end of the last piece.
  bool blank_ = true;
  char carry_[4] = {};
  std::size_t carry_size_ = 0;
};

// The deepest nesting of arrays and objects a reader accepts.
inline constexpr std::size_t JSON_MAX_DEPTH = 127;

}  // namespace pellark
