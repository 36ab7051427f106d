// The command surface's building blocks: how a command's arguments are
// decoded from the call and how its result is answered.
//
// A command row is built from the implementing function itself:
//
//   command<&save_selected_project>("save_selected_project", CommandMode::kNow, {"projectId"})
//
// The function's parameters are, in order, the command's arguments: LocalDb&,
// CrawlJobs& and const AppHandle& are state supplied by the application; every other
// parameter takes the next key and is decoded by ArgDecoder<T>. The function
// returns Result<T> or Status; T is answered in its JSON form.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/answer_pieces.hpp"
#include "app/setup.hpp"
#include "lib/json.hpp"
#include "lib/json_source.hpp"
#include "lib/result.hpp"
#include "records/crawl_options.hpp"
#include "records/json_kind.hpp"
#include "records/record.hpp"
#include "store/db.hpp"

namespace pellark {

enum class CommandMode { kNow, kTask };

// A call whose payload is raw bytes instead of a JSON object. No command
// reads the bytes themselves, only that no JSON arguments came: the bridge
// reads such a body to its end without keeping it (`data` stays empty).
struct BytesPayload {
  std::string data;
};

// A call's arguments as JSON text: the text, checked as parse_json checks
// it, and where each member's value lies in it. The window's messages are
// checked whole (read()); the bridge checks a body as it arrives and keeps
// only the values of the command's own keys, one after another
// (JsonObjectStream). Each argument is read from its own slice when it is
// decoded, so that no argument, however large (a crawl's rows), is first
// held as a parsed tree.
struct JsonArgsText {
  std::string text;
  std::vector<JsonMemberSlice> members;

  // Refused with parse_json's error when the text is not JSON.
  static Result<JsonArgsText> read(std::string text);
  // The text of a member's value; of two equal names the later, as a parsed
  // object keeps it.
  std::optional<std::string_view> find(std::string_view name) const;
};

using CommandPayload = std::variant<JsonValue, BytesPayload, JsonArgsText>;

// The answer of a command: compact JSON text of its value, or an error text.
using CommandResult = Result<std::string>;

// A large answer written piece by piece instead of whole: each call appends
// the next part of the value's JSON text to `out` and answers whether more
// follows. The pieces together are exactly the whole answer's text. Called
// from one thread at a time; what the pieces are written from is freed
// once they are all written or the pieces are dropped.
//
// A call may instead answer a failure (damage met in the file the value is
// read from): the answer is then that error, never the value cut short, and
// no further call is made. The text appended before it, with what the
// failing call appended, is still JSON: the value cut short at the end of
// an element and closed, so a transport that has sent part of it already
// can end its envelope with the failure (answer_envelope.hpp).
using AnswerPieces = std::function<Result<bool>(std::string& out)>;
// What a streamed call answers: the whole text (commands that are not
// streamed) or its pieces, or an error text.
struct CommandAnswer {
  std::string text;
  AnswerPieces pieces;  // when set, `text` is empty and the answer is these
};
using StreamedResult = Result<CommandAnswer>;

// What the application supplies to commands besides their JSON arguments.
struct CommandState {
  LocalDb* db = nullptr;
  const AppHandle* app = nullptr;
  CrawlJobs* jobs = nullptr;
};

// A command's JSON form, what the page's command types are held to
// (tests/data/command_forms.json): the kind (records/json_kind.hpp) of each
// argument, in key order ("K|null": it may be left out or null), and of its
// answer ("null" for a command that answers only that it succeeded).
struct CommandForm {
  std::vector<std::string> args;
  std::string answer;
};

// The turn a call takes (see CommandEntry::turn_key): a key read from the
// call's arguments, or none.
using TurnKey = std::optional<std::string> (*)(const CommandPayload&);

// A command's row. The call's payload is handed over: it is freed once the
// arguments are decoded, before the command runs.
struct CommandEntry {
  std::string_view name;
  CommandMode mode;
  std::vector<std::string_view> keys;  // JSON argument keys, in decoding order
  std::function<CommandResult(const CommandState&, CommandPayload)> invoke;
  // For commands whose answer can be large: the same call, answered in
  // pieces (none: the answer is only built whole).
  std::function<StreamedResult(const CommandState&, CommandPayload)> invoke_streamed;
  CommandForm (*form)() = nullptr;  // from the implementing function's types
  // For a "task" command whose calls about one thing (a project's login
  // profiles) must take effect in the order they arrive: that thing's key.
  // The dispatcher runs the calls of one key one at a time, in arrival
  // order; calls of other keys and every "now" call go on beside them. A
  // call whose key cannot be read (its arguments do not decode, so the
  // command refuses them) takes no turn.
  TurnKey turn_key = nullptr;
};

// `entry`, its calls taking turns by `key`.
inline CommandEntry in_turns(CommandEntry entry, TurnKey key) {
  entry.turn_key = key;
  return entry;
}

// ------------------------------------------------------------ decoding

namespace command_detail {

// Reads an argument's text with Codec straight from the text, integers as
// a parsed tree holds them. The text source refuses more than the tree does
// (a record key given twice, which the tree takes the later of) and may
// meet another of two faults first (it reads members in document order,
// the tree in name order), but accepts nothing the tree refuses and reads
// the same values: whatever it refuses is read again from the parsed text,
// so the value or the error is always the one `from_tree` gives.
template <typename Codec>
Result<typename Codec::type> read_text_or_tree(std::string_view text,
                                               Result<typename Codec::type> (*from_tree)(const JsonValue&)) {
  {
    JsonTextSource source(text, JsonIntegers::kAsParsed);
    typename Codec::type out{};
    if (Codec::read(source, out).ok() && source.finish().ok()) return out;
  }
  TRY_ASSIGN(JsonValue tree, parse_json(text));
  return from_tree(tree);
}

}  // namespace command_detail

// Reads one argument value with the record readers' rules and messages:
// texts, flags, integers (i64), any JSON, records, lists and optionals.
// decode reads it from a parsed tree, decode_text from its JSON text, with
// the same results and errors.
template <typename T>
struct ArgDecoder {
  static Result<T> decode(const JsonValue& v) { return from_json<T>(v); }
  static Result<T> decode_text(std::string_view text) {
    return command_detail::read_text_or_tree<typename CodecOf<T>::type>(text, &decode);
  }
};

// count: 0 up to the unsigned machine-word maximum ("usize").
template <>
struct ArgDecoder<std::uint64_t> {
  static Result<std::uint64_t> decode(const JsonValue& v) { return from_json_as<json_field::Usize>(v); }
  static Result<std::uint64_t> decode_text(std::string_view text) {
    return command_detail::read_text_or_tree<json_field::Usize>(text, &decode);
  }
};

// Crawl options: a number no count can hold is refused naming its option
// (a check over the parsed value: a few hundred bytes).
template <>
struct ArgDecoder<CrawlOptions> {
  static Result<CrawlOptions> decode(const JsonValue& v) {
    TRY(check_crawl_option_numbers(v));
    return from_json<CrawlOptions>(v);
  }
  static Result<CrawlOptions> decode_text(std::string_view text) {
    TRY_ASSIGN(JsonValue tree, parse_json(text));
    return decode(tree);
  }
};

template <typename T>
struct ArgDecoder<std::optional<T>> {
  static Result<std::optional<T>> decode(const JsonValue& v) {
    if (v.is_null()) return std::optional<T>{};
    TRY_ASSIGN(T value, ArgDecoder<T>::decode(v));
    return std::optional<T>(std::move(value));
  }
  // `text` is one value without surrounding white space.
  static Result<std::optional<T>> decode_text(std::string_view text) {
    if (text == "null") return std::optional<T>{};
    TRY_ASSIGN(T value, ArgDecoder<T>::decode_text(text));
    return std::optional<T>(std::move(value));
  }
};

// ------------------------------------------------------------ answering

// A command's value, a T, already as its JSON text in pieces (a stored
// crawl's rows as stored): a command made with streamed() sends the pieces
// as they come, any other caller gets them joined.
template <typename T>
struct PiecedAnswer {
  AnswerPieces pieces;
};

// An answer already written whole, as one piece.
template <typename T>
PiecedAnswer<T> whole_text(std::string text) {
  return PiecedAnswer<T>{[text = std::move(text)](std::string& out) mutable -> Result<bool> {
    out += text;
    std::string().swap(text);
    return false;
  }};
}

// Writes a command's value as its JSON form, straight into the answer (a
// crawl's rows can make an answer of a hundred megabytes: no second copy).
template <typename T>
struct ResultWriter {
  static void write(std::string& out, const T& v) { json_field::CodecOf<T>::type::write(out, v); }
};

// Appends every piece to `out`; the failure of a piece fails the whole.
inline Status write_pieces(std::string& out, const AnswerPieces& pieces) {
  while (true) {
    TRY_ASSIGN(const bool more, pieces(out));
    if (!more) return ok_status();
  }
}

// ------------------------------------------------------------ binding

namespace command_detail {

template <typename T>
using Bare = std::remove_cvref_t<T>;

template <typename T>
inline constexpr bool is_state =
    std::is_same_v<Bare<T>, LocalDb> || std::is_same_v<Bare<T>, AppHandle> || std::is_same_v<Bare<T>, CrawlJobs>;

template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <typename... Args>
inline constexpr std::size_t key_count = (std::size_t{0} + ... + (is_state<Args> ? 0 : 1));

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);

// Decodes one JSON argument from the payload under its key: from the
// parsed tree, or from the value's own text.
template <typename V>
Result<V> decode_one(const CommandPayload& payload, std::string_view command, std::string_view key) {
  if (std::holds_alternative<BytesPayload>(payload))
    return Error{invalid_args_text(key, command, bytes_payload_text(command, key))};
  auto decoded = [&]() -> std::optional<Result<V>> {
    if (const auto* args = std::get_if<JsonArgsText>(&payload)) {
      const std::optional<std::string_view> text = args->find(key);
      if (!text) return std::nullopt;
      return ArgDecoder<V>::decode_text(*text);
    }
    const JsonValue* value = std::get<JsonValue>(payload).find(key);
    if (!value) return std::nullopt;
    return ArgDecoder<V>::decode(*value);
  }();
  if (!decoded) {
    if constexpr (is_optional<V>) return V{};
    return Error{invalid_args_text(key, command, missing_key_text(command, key))};
  }
  if (!decoded->ok()) return Error{invalid_args_text(key, command, decoded->error())};
  return std::move(*decoded).value();
}

// Holds a decoded argument, or a reference to a state argument. take()
// hands a decoded argument over to the command (a parameter taken by value,
// such as a crawl's rows, is moved into, not copied).
template <typename T>
struct Slot {
  std::optional<Bare<T>> value;
  Bare<T>&& take() { return std::move(*value); }
};
template <>
struct Slot<LocalDb&> {
  LocalDb* db = nullptr;
  LocalDb& take() { return *db; }
};
template <>
struct Slot<CrawlJobs&> {
  CrawlJobs* jobs = nullptr;
  CrawlJobs& take() { return *jobs; }
};
template <>
struct Slot<const AppHandle&> {
  const AppHandle* app = nullptr;
  const AppHandle& take() { return *app; }
};

template <typename T>
Status fill(Slot<T>& slot, const CommandState& state, const CommandPayload& payload, std::string_view command,
            const std::vector<std::string_view>& keys, std::size_t& next_key) {
  if constexpr (std::is_same_v<T, LocalDb&>) {
    slot.db = state.db;
    if (!slot.db) return Error{"The database is not open"};
  } else if constexpr (std::is_same_v<T, CrawlJobs&>) {
    slot.jobs = state.jobs;
    if (!slot.jobs) return Error{"Crawl jobs are not available"};
  } else if constexpr (std::is_same_v<T, const AppHandle&>) {
    slot.app = state.app;
  } else {
    static_assert(!is_state<T>, "take LocalDb as LocalDb&, CrawlJobs as CrawlJobs& and AppHandle as const AppHandle&");
    TRY_ASSIGN(slot.value, decode_one<Bare<T>>(payload, command, keys[next_key++]));
  }
  return ok_status();
}

// Decodes every argument in order; the first failure ends the call.
template <typename... Args>
Result<std::tuple<Slot<Args>...>> decode_all(const CommandState& state, const CommandPayload& payload,
                                             std::string_view command, const std::vector<std::string_view>& keys) {
  std::tuple<Slot<Args>...> slots;
  std::size_t next_key = 0;
  Status status;
  std::apply(
      [&](auto&... slot) {
        ((status.ok() ? (status = fill(slot, state, payload, command, keys, next_key), 0) : 0), ...);
      },
      slots);
  if (!status.ok()) return std::move(status).take_error();
  return slots;
}

template <typename T>
inline constexpr bool is_pieced = false;
template <typename T>
inline constexpr bool is_pieced<PiecedAnswer<T>> = true;

template <typename R>
CommandResult answer(R&& result) {
  using Value = Bare<R>;
  if constexpr (std::is_same_v<Value, Status>) {
    if (!result.ok()) return Error{result.error()};
    return std::string("null");
  } else {
    if (!result.ok()) return Error{result.error()};
    std::string out;
    using Written = sql::result_value_t<Value>;
    if constexpr (is_pieced<Written>) {
      TRY(write_pieces(out, result.value().pieces));
    } else {
      ResultWriter<Written>::write(out, result.value());
    }
    return out;
  }
}

using ::pellark::ANSWER_PIECE_BYTES;

// A list answer in pieces of about ANSWER_PIECE_BYTES, written on a few
// threads ahead of the reader (ListAnswerWriter). The elements are freed as
// the pieces are handed out, and the list once the answer is done with it,
// on a thread of their own (ReleaseAsPassed): a crawl's rows share their
// menus' link texts, and freeing them from every writer at once made the
// writers fight over those texts' counts while the reader waited.
template <typename Element>
AnswerPieces list_pieces(std::vector<Element> list) {
  using Codec = typename json_field::CodecOf<Element>::type;
  auto items = std::make_shared<std::vector<Element>>(std::move(list));
  std::vector<Element>* elements = items.get();
  // The releasing thread holds the list's last reference once the answer
  // is done: the list lives until the rest is freed there.
  auto release = std::make_shared<ReleaseAsPassed>(
      [elements](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) Element gone = std::move((*elements)[i]);
      },
      [items]() mutable { items.reset(); });
  auto writer = std::make_shared<ListAnswerWriter>(
      elements->size(),
      [elements](std::string& out, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
          if (i) out.push_back(',');
          Codec::write(out, (*elements)[i]);
        }
      },
      ListAnswerWriter::default_threads(), [release](std::size_t count) { release->passed(count); });
  items.reset();
  return [writer = std::move(writer)](std::string& out) mutable {
    if (!writer) return false;
    if (writer->next(out)) return true;
    // Its threads are gone, and with it the last hold on the releasing
    // thread, which frees the rest of the list.
    writer.reset();
    return false;
  };
}

template <typename Element>
StreamedResult answer_in_pieces(Result<std::vector<Element>>&& result) {
  if (!result.ok()) return Error{result.error()};
  return CommandAnswer{{}, list_pieces(std::move(result).value())};
}

template <typename T>
StreamedResult answer_in_pieces(Result<PiecedAnswer<T>>&& result) {
  if (!result.ok()) return Error{result.error()};
  return CommandAnswer{{}, std::move(result).value().pieces};
}

template <std::size_t N>
std::vector<std::string_view> key_list(const std::string_view (&keys)[N]) {
  return std::vector<std::string_view>(keys, keys + N);
}

// The kind of a command's answer: of its value, or of what its pieces write.
template <typename V>
struct AnswerKind {
  static std::string name() { return json_kind<V>(); }
};
template <typename T>
struct AnswerKind<PiecedAnswer<T>> {
  static std::string name() { return json_kind<T>(); }
};

template <typename T>
void add_arg_kind(std::vector<std::string>& out) {
  if constexpr (!is_state<T>) out.push_back(json_kind<Bare<T>>());
}

template <typename R, typename... Args>
CommandForm command_form() {
  CommandForm form;
  (add_arg_kind<Args>(form.args), ...);
  if constexpr (std::is_same_v<R, Status>)
    form.answer = "null";
  else
    form.answer = AnswerKind<sql::result_value_t<R>>::name();
  return form;
}

template <auto Fn, typename... Args>
CommandEntry make_command(std::string_view name, CommandMode mode, std::vector<std::string_view> keys) {
  return CommandEntry{name,
                      mode,
                      keys,
                      [name, keys](const CommandState& state, CommandPayload payload) -> CommandResult {
                        // Used where it is decoded: the slots are not moved out.
                        auto slots = decode_all<Args...>(state, payload, name, keys);
                        if (!slots.ok()) return Error{slots.error()};
                        payload = {};  // the body's text or tree, before the command runs
                        return answer(std::apply([](auto&... slot) { return Fn(slot.take()...); }, *slots));
                      },
                      {},
                      &command_form<std::invoke_result_t<decltype(Fn), Args...>, Args...>};
}

template <auto Fn, typename... Args>
CommandEntry make_streamed_command(std::string_view name, CommandMode mode, std::vector<std::string_view> keys) {
  CommandEntry entry = make_command<Fn, Args...>(name, mode, keys);
  entry.invoke_streamed = [name, keys](const CommandState& state, CommandPayload payload) -> StreamedResult {
    auto slots = decode_all<Args...>(state, payload, name, keys);
    if (!slots.ok()) return Error{slots.error()};
    payload = {};
    return answer_in_pieces(std::apply([](auto&... slot) { return Fn(slot.take()...); }, *slots));
  };
  return entry;
}

template <auto Fn, typename R, typename... Args>
CommandEntry streamed_from(R (*)(Args...), std::string_view name, CommandMode mode,
                           std::vector<std::string_view> keys) {
  return make_streamed_command<Fn, Args...>(name, mode, std::move(keys));
}

template <auto Fn, typename R, typename... Args>
CommandEntry command_from(R (*)(Args...), std::string_view name, CommandMode mode, std::vector<std::string_view> keys) {
  return make_command<Fn, Args...>(name, mode, std::move(keys));
}

template <typename R, typename... Args>
constexpr std::size_t keys_needed(R (*)(Args...)) {
  return key_count<Args...>;
}

}  // namespace command_detail

// A command implemented by Fn. `keys` names its JSON arguments in order.
template <auto Fn, std::size_t N>
CommandEntry command(std::string_view name, CommandMode mode, const std::string_view (&keys)[N]) {
  static_assert(command_detail::keys_needed(Fn) == N, "one key per JSON argument");
  return command_detail::command_from<Fn>(Fn, name, mode, command_detail::key_list(keys));
}
template <auto Fn>
CommandEntry command(std::string_view name, CommandMode mode) {
  static_assert(command_detail::keys_needed(Fn) == 0, "one key per JSON argument");
  return command_detail::command_from<Fn>(Fn, name, mode, {});
}

// A command whose answer is a list that can be large (a crawl's rows): the
// bridge sends it in pieces as it writes them, freeing each element once
// written; other callers get it whole, as from command().
template <auto Fn, std::size_t N>
CommandEntry streamed(std::string_view name, CommandMode mode, const std::string_view (&keys)[N]) {
  static_assert(command_detail::keys_needed(Fn) == N, "one key per JSON argument");
  return command_detail::streamed_from<Fn>(Fn, name, mode, command_detail::key_list(keys));
}

// Every command of the surface, in table order.
const std::vector<CommandEntry>& command_table();

}  // namespace pellark
