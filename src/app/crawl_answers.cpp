#include "app/crawl_answers.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "store/crawl_store.hpp"
#include "store/row_index.hpp"

namespace pellark {
namespace {

// The list's text from the stored rows' texts: "[", the texts about
// ANSWER_PIECE_BYTES a piece, "]". The reading connection (and its read
// transaction) goes with the last piece, or with the pieces when they are
// dropped before it. Damage met on the way fails the answer, the list
// closed after the last whole row (see AnswerPieces).
AnswerPieces stored_text_pieces(StoredRowTexts texts) {
  auto reader = std::make_shared<StoredRowTexts>(std::move(texts));
  bool started = false;
  return [reader, started](std::string& out) mutable -> Result<bool> {
    if (!reader) return false;
    if (!std::exchange(started, true)) out.push_back('[');
    Result<bool> more = reader->append(out, ANSWER_PIECE_BYTES);
    if (more.ok() && *more) return true;
    out.push_back(']');
    reader.reset();
    if (!more.ok()) return more;
    return false;
  };
}

template <typename ReadTexts, typename ReadRows>
Result<PiecedAnswer<std::vector<CrawlRow>>> crawl_answer(ReadTexts&& read_texts, ReadRows&& read_rows) {
  TRY_ASSIGN(std::optional<StoredRowTexts> texts, read_texts());
  if (texts) return PiecedAnswer<std::vector<CrawlRow>>{stored_text_pieces(std::move(*texts))};
  TRY_ASSIGN(std::vector<CrawlRow> rows, read_rows());
  return PiecedAnswer<std::vector<CrawlRow>>{command_detail::list_pieces(std::move(rows))};
}

}  // namespace

Result<PiecedAnswer<std::vector<CrawlRow>>> load_crawl(LocalDb& db, std::int64_t crawl_id) {
  return crawl_answer([&] { return stored_row_texts(db, crawl_id); }, [&] { return load_crawl_rows(db, crawl_id); });
}

Result<PiecedAnswer<std::vector<CrawlRow>>> load_latest_crawl(LocalDb& db, const std::string& project_id) {
  return crawl_answer([&] { return latest_stored_row_texts(db, project_id); },
                      [&] { return load_latest_crawl_rows(db, project_id); });
}

Result<PiecedAnswer<CrawlPage>> load_crawl_page(LocalDb& db, std::int64_t crawl_id, const std::string& tab,
                                                const std::string& issue_filter, const std::string& query,
                                                const std::string& sort, const std::string& direction,
                                                const std::string& segment, std::uint64_t offset, std::uint64_t limit) {
  const CrawlPageRequest request{crawl_id, tab, issue_filter, query, sort, direction, segment, offset, limit};
  TRY_ASSIGN(auto conn, db.lock());
  TRY_ASSIGN(std::optional<StoredCrawlPage> stored, read_crawl_page_as_stored(*conn, request));
  std::string text;
  if (!stored) {
    TRY_ASSIGN(const CrawlPage page, read_crawl_page(*conn, request));
    ResultWriter<CrawlPage>::write(text, page);
    return whole_text<CrawlPage>(std::move(text));
  }
  // The page as ResultWriter<CrawlPage> writes it, with each row's text as
  // stored where it would write the row again; a row that cannot be read
  // shortens the page, as it does read_crawl_page's.
  std::size_t size = 96;  // the frame, and the room the row check reads past a row
  for (const std::string& row : stored->rows) size += row.size() + 1;
  text.reserve(size);
  text += R"({"rows":[)";
  bool first = true;
  for (const std::string& row : stored->rows) {
    if (append_stored_row(text, row, first)) first = false;
  }
  text += R"(],"total":)";
  text += std::to_string(stored->total);
  text += '}';
  return whole_text<CrawlPage>(std::move(text));
}

}  // namespace pellark
