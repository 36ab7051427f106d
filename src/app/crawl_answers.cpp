#include "app/crawl_answers.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "store/crawl_store.hpp"

namespace pellark {
namespace {

// The list's text from the stored rows' texts: "[", the texts about
// ANSWER_PIECE_BYTES a piece, "]". The reading connection (and its read
// transaction) goes with the last piece, or with the pieces when they are
// dropped before it.
AnswerPieces stored_text_pieces(StoredRowTexts texts) {
  auto reader = std::make_shared<StoredRowTexts>(std::move(texts));
  bool started = false;
  return [reader, started](std::string& out) mutable {
    if (!reader) return false;
    if (!std::exchange(started, true)) out.push_back('[');
    if (reader->append(out, ANSWER_PIECE_BYTES)) return true;
    out.push_back(']');
    reader.reset();
    return false;
  };
}

template <typename ReadTexts, typename ReadRows>
Result<PiecedAnswer> crawl_answer(ReadTexts&& read_texts, ReadRows&& read_rows) {
  TRY_ASSIGN(std::optional<StoredRowTexts> texts, read_texts());
  if (texts) return PiecedAnswer{stored_text_pieces(std::move(*texts))};
  TRY_ASSIGN(std::vector<CrawlRow> rows, read_rows());
  return PiecedAnswer{command_detail::list_pieces(std::move(rows))};
}

}  // namespace

Result<PiecedAnswer> load_crawl(LocalDb& db, std::int64_t crawl_id) {
  return crawl_answer([&] { return stored_row_texts(db, crawl_id); }, [&] { return load_crawl_rows(db, crawl_id); });
}

Result<PiecedAnswer> load_latest_crawl(LocalDb& db, const std::string& project_id) {
  return crawl_answer([&] { return latest_stored_row_texts(db, project_id); },
                      [&] { return load_latest_crawl_rows(db, project_id); });
}

}  // namespace pellark
