#include "app/answer_envelope.hpp"

#include <gtest/gtest.h>

#include "lib/json.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellark {
namespace {

// Pieces of `parts`, the last one throwing when `fail` is set; `source` is
// what they are written from and is let go with them.
AnswerPieces pieces_of(std::vector<std::string> parts, std::shared_ptr<int> source, bool fail = false) {
  return [parts = std::move(parts), source = std::move(source), fail, next = std::size_t{0}](std::string& out) mutable {
    if (fail && next + 1 == parts.size()) throw std::runtime_error("The crawl could not be read");
    out += parts[next++];
    return next < parts.size();
  };
}

// Whole answers, errors and pieces make the same envelope a whole answer
// would; the pieces' source is let go once they are written, and a piece
// that fails makes an error envelope instead of a cut-off value.
TEST(AnswerEnvelope, WholeErrorAndPieces) {
  EXPECT_EQ(answer_envelope(CommandResult(std::string("[1,2]"))), R"({"ok":true,"value":[1,2]})");
  EXPECT_EQ(answer_envelope(CommandResult(Error{"Crawl \"7\" not found"})),
            R"({"ok":false,"error":"Crawl \"7\" not found"})");
  EXPECT_EQ(answer_envelope(StreamedResult(CommandAnswer{"null", {}})), R"({"ok":true,"value":null})");
  EXPECT_EQ(answer_envelope(StreamedResult(Error{"Busy"})), R"({"ok":false,"error":"Busy"})");

  auto source = std::make_shared<int>(0);
  std::weak_ptr<int> watch = source;
  std::string envelope =
      answer_envelope(StreamedResult(CommandAnswer{{}, pieces_of({"[", "{\"a\":\"\\u2028\"}", ",2", "]"}, source)}));
  source.reset();
  EXPECT_EQ(envelope, R"({"ok":true,"value":[{"a":"\u2028"},2]})");
  EXPECT_TRUE(watch.expired());

  source = std::make_shared<int>(0);
  watch = source;
  envelope = answer_envelope(StreamedResult(CommandAnswer{{}, pieces_of({"[", "1", "]"}, source, true)}));
  source.reset();
  EXPECT_EQ(envelope, R"({"ok":false,"error":"The crawl could not be read"})");
  EXPECT_TRUE(watch.expired());

  // A piece that answers a failure (damage met part way) makes the same
  // error envelope; a transport that sent part of the value already ends it
  // with the failure, which a JSON reader keeps over the first "ok".
  source = std::make_shared<int>(0);
  watch = source;
  AnswerPieces failing = [source, next = 0](std::string& out) mutable -> Result<bool> {
    if (next++ == 0) {
      out += "[1";
      return true;
    }
    out += "]";
    return Error{"database disk image is malformed"};
  };
  source.reset();
  envelope = answer_envelope(StreamedResult(CommandAnswer{{}, std::move(failing)}));
  EXPECT_EQ(envelope, R"({"ok":false,"error":"database disk image is malformed"})");
  EXPECT_TRUE(watch.expired());
  std::string sent = std::string(ENVELOPE_OK) + "[1]";
  end_envelope_failed(sent, "database disk image is malformed");
  EXPECT_EQ(sent, R"({"ok":true,"value":[1],"ok":false,"error":"database disk image is malformed"})");
  auto read = parse_json(sent);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read->find("ok")->boolean());
}

}  // namespace
}  // namespace pellark
