/*
 * Builds, stores and answers the per-crawl link index. LinkSources takes rows in crawl order and
 * records, for each exact link text, the ascending positions of the rows that link to it;
 * targets() then files those positions under every row URL the InlinkRule credits, and under the
 * link itself. write_link_sources stores each target's count and gap-encoded positions, then marks
 * the crawl as written. read_incoming_links decodes one target's positions from an offset and
 * looks each one up in crawl_row_index. load_incoming_links builds a missing index from the stored
 * rows outside the lock, writes it under the lock and reads again.
 */
#include "store/row_links.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>

#include "store/crawl_store.hpp"
#include "store/schema.hpp"

namespace pellark {
namespace {

constexpr std::string_view INSERT_SOURCES =
    "INSERT INTO crawl_link_sources(crawl_id,target,source_count,sources) VALUES(?1,?2,?3,?4)";
constexpr std::string_view READ_SOURCES =
    "SELECT source_count,sources FROM crawl_link_sources WHERE crawl_id=?1 AND target=?2";
// The rule the entries are written by: 2 since a link counts for the row of
// its exact URL (the rows' `inlinks` rule); 1 (no row) folded trailing
// slashes.
constexpr std::int64_t LINK_INDEX_FORMAT = 2;
constexpr std::string_view FORMAT_CURRENT = "SELECT EXISTS(SELECT 1 FROM crawl_link_source_format WHERE format=?1)";
constexpr std::string_view INDEX_WRITTEN = "SELECT EXISTS(SELECT 1 FROM crawl_link_source_crawls WHERE crawl_id=?1)";
constexpr std::string_view READ_SOURCE_ROW =
    "SELECT address,status,indexability FROM crawl_row_index WHERE crawl_id=?1 AND position=?2";

// Positions ascending as gaps from the previous one (the first from 0), seven
// bits a byte, low bits first.
void encode_positions(const std::vector<std::uint32_t>& positions, std::string& out) {
  // The buffer is reused for every target in write_link_sources, so earlier bytes must go.
  out.clear();
  std::uint32_t previous = 0;
  for (std::uint32_t position : positions) {
    // The positions must be ascending, or the unsigned gap wraps. For example, positions 3 and 200
    // give gaps 3 and 197, and 197 becomes 0xC5 0x01, so the bytes are 0x03 0xC5 0x01.
    std::uint32_t gap = position - previous;
    previous = position;
    while (gap >= 0x80) {
      out.push_back(static_cast<char>((gap & 0x7f) | 0x80));
      gap >>= 7;
    }
    out.push_back(static_cast<char>(gap));
  }
}

// The positions from the `skip`th on, at most `take` of them; a damaged byte
// string ends the list where it breaks.
std::vector<std::uint64_t> decode_positions(const std::vector<std::uint8_t>& bytes, std::uint64_t skip,
                                            std::uint64_t take) {
  std::vector<std::uint64_t> positions;
  // `position` is the running sum of the gaps. `index` counts every decoded entry, skipped ones
  // included.
  std::uint64_t position = 0, index = 0;
  std::size_t i = 0;
  while (i < bytes.size() && positions.size() < take) {
    std::uint64_t gap = 0;
    int shift = 0;
    bool complete = false;
    // Five bytes (35 bits) hold any 32-bit gap. A longer run of continuation bytes, or bytes that
    // run out mid-gap, leaves `complete` false.
    while (i < bytes.size() && shift < 35) {
      const std::uint8_t byte = bytes[i++];
      gap |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      shift += 7;
      if (!(byte & 0x80)) {
        complete = true;
        break;
      }
    }
    if (!complete) break;
    position += gap;
    // Skipped entries still add their gap, because each gap is relative to the one before it.
    // Decoding 0x03 0xC5 0x01 with skip 1 yields only 200.
    if (index++ >= skip) positions.push_back(position);
  }
  return positions;
}

Result<bool> index_written(sql::Connection& conn, std::int64_t crawl_id) {
  return conn.query_value<bool>(INDEX_WRITTEN, crawl_id);
}

}  // namespace

Status ensure_link_source_tables(sql::Connection& conn) {
  TRY(create_missing_tables(conn, CRAWL_LINK_SOURCE_TABLES));
  // The format table holds the single number of the rule the entries were written by. When it
  // already names LINK_INDEX_FORMAT, nothing changes.
  TRY_ASSIGN(const bool current, conn.query_value<bool>(FORMAT_CURRENT, LINK_INDEX_FORMAT));
  if (current) return ok_status();
  // This clears the entries and written marks of all crawls, so index_written is false for each of
  // them and load_incoming_links rebuilds each one on its next use.
  TRY(conn.execute_batch(
      "DELETE FROM crawl_link_sources;DELETE FROM crawl_link_source_crawls;DELETE FROM crawl_link_source_format;"));
  TRY(conn.execute("INSERT INTO crawl_link_source_format(format) VALUES(?1)", LINK_INDEX_FORMAT));
  return ok_status();
}

std::string_view LinkSources::keep(std::string_view text, bool own) {
  // A deque does not move its earlier strings when it grows, so the views held in links_ and rule_
  // stay valid.
  return own ? std::string_view(owned_.emplace_back(text)) : text;
}

void LinkSources::add_row(const CrawlRow& row, bool own_texts) {
  // The position equals the number of rows added before this one.
  const std::uint32_t position = rows_++;
  rule_.add_row(keep(row.url, own_texts), row.status, keep(row.finalUrl, own_texts));
  for (const SharedText& link : row.outgoingUrls) {
    auto found = links_.find(link.view());
    if (found == links_.end()) {
      // The key is copied (when owned) only for a new target. A known text is found through the
      // row's own view.
      found = links_.emplace(keep(link.view(), own_texts), std::vector<std::uint32_t>{}).first;
      found->second.reserve(8);  // fewer regrowths of the many short lists
    }
    std::vector<std::uint32_t>& sources = found->second;
    // Rows arrive in ascending position, so checking only the last entry drops a row's repeated
    // links to the same target and keeps each list ascending.
    if (sources.empty() || sources.back() != position) sources.push_back(position);
  }
}

std::unordered_map<std::string_view, std::vector<std::uint32_t>> LinkSources::targets() const {
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> targets;
  targets.reserve(links_.size());
  std::vector<std::uint32_t> credited;
  // targets[target] default-inserts an empty list, so the first filing copies and later ones
  // merge.
  const auto file = [&](std::string_view target, const std::vector<std::uint32_t>& positions) {
    std::vector<std::uint32_t>& into = targets[target];
    if (into.empty()) {
      into = positions;
      return;
    }
    // Another link text counting for the same row: one list, each row once.
    std::vector<std::uint32_t> merged;
    merged.reserve(into.size() + positions.size());
    // The union of two ascending lists is ascending and keeps shared positions once. For example,
    // {1,4} and {2,4} give {1,2,4}.
    std::set_union(into.begin(), into.end(), positions.begin(), positions.end(), std::back_inserter(merged));
    into.swap(merged);
  };
  for (const auto& [link, positions] : links_) {
    // credited_rows fills `credited` with the rows this link counts for by the rule. Each of those
    // rows receives the link's positions under its own URL.
    rule_.credited_rows(link, credited);
    for (const std::uint32_t row : credited) file(rule_.url(row), positions);
    // A link without a row of its own is also answered for its exact text.
    if (credited.empty() || rule_.url(credited.front()) != link) file(link, positions);
  }
  return targets;
}

Status write_link_sources(sql::Connection& conn, std::int64_t crawl_id, const LinkSources& sources) {
  TRY(ensure_link_source_tables(conn));
  // The crawl's old entries are deleted first, so inserting the same target again cannot collide
  // with the (crawl_id,target) key.
  TRY(conn.execute("DELETE FROM crawl_link_sources WHERE crawl_id=?1", crawl_id));
  TRY_ASSIGN(sql::Statement insert, conn.prepare(INSERT_SOURCES));
  std::string bytes;
  // The returned keys view texts held by `sources` or by its rows, which must stay alive through
  // this loop.
  for (const auto& [target, positions] : sources.targets()) {
    encode_positions(positions, bytes);
    insert.reset();
    TRY(insert.bind(1, crawl_id));
    TRY(insert.bind(2, target));
    // The count is stored beside the blob, so a reader gets the total without decoding every
    // position.
    TRY(insert.bind(3, static_cast<std::uint64_t>(positions.size())));
    TRY(insert.bind_blob(4, bytes.data(), bytes.size()));
    TRY(insert.run());
  }
  // The mark goes in last. OR IGNORE keeps a crawl already marked by an earlier write from
  // failing.
  TRY(conn.execute("INSERT OR IGNORE INTO crawl_link_source_crawls(crawl_id) VALUES(?1)", crawl_id));
  return ok_status();
}

Status store_crawl_link_sources(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows) {
  // LinkSources counts positions in 32 bits, so a larger crawl would wrap them.
  if (rows.size() > std::numeric_limits<std::uint32_t>::max()) return Error{"The crawl has too many rows to index"};
  LinkSources sources;
  // The texts are viewed rather than copied, because `rows` outlives `sources` here.
  for (const CrawlRow& row : rows) sources.add_row(row);
  return write_link_sources(conn, crawl_id, sources);
}

Result<LinkSources> collect_stored_link_sources(sql::Connection& conn, std::int64_t crawl_id) {
  // The positions load_stored_crawl gives (and the paging index was built
  // from): stored rows in order, those that cannot be read left out.
  LinkSources sources;
  bool any = false;
  {
    TRY_ASSIGN(sql::Statement select,
               conn.prepare("SELECT row_json FROM crawl_rows WHERE crawl_id=?1 ORDER BY position"));
    TRY(select.bind_all(crawl_id));
    while (true) {
      TRY_ASSIGN(bool has_row, select.step());
      if (!has_row) break;
      auto json = sql::Row(select).get<std::string>(0);
      // An unreadable row takes no position, so the rows after it move down by one.
      if (!json.ok()) continue;
      auto row = stored_row_from_json(*json);
      if (!row) continue;
      any = true;
      // `row` is a temporary, so its texts are copied.
      sources.add_row(*row, true);
    }
  }
  // When no stored row could be read, the crawl's rows are loaded through load_stored_crawl
  // instead.
  if (any) return sources;
  // A crawl kept whole in its `crawls` row.
  TRY_ASSIGN(const std::vector<CrawlRow> rows, load_stored_crawl(conn, crawl_id));
  for (const CrawlRow& row : rows) sources.add_row(row, true);
  return sources;
}

Result<std::optional<IncomingLinks>> read_incoming_links(sql::Connection& conn, std::int64_t crawl_id,
                                                         std::string_view url, std::uint64_t offset,
                                                         std::uint64_t limit) {
  TRY(ensure_link_source_tables(conn));
  TRY_ASSIGN(const bool written, index_written(conn, crawl_id));
  // An empty optional means the index is not built. A written crawl with no links to `url` gets an
  // empty IncomingLinks instead.
  if (!written) return std::optional<IncomingLinks>{};
  IncomingLinks answer;
  std::vector<std::uint8_t> bytes;
  {
    TRY_ASSIGN(sql::Statement read, conn.prepare_cached(READ_SOURCES));
    TRY(read.bind_all(crawl_id, url));
    TRY_ASSIGN(const bool found, read.step());
    if (!found) return std::optional<IncomingLinks>(std::move(answer));
    sql::Row row(read);
    TRY_ASSIGN(answer.total, row.get<std::uint64_t>(0));
    TRY_ASSIGN(bytes, row.get<std::vector<std::uint8_t>>(1));
  }
  // An offset at or past the total returns the total with no rows.
  if (offset >= answer.total) return std::optional<IncomingLinks>(std::move(answer));
  // A limit of 0 gives a one-row page, and any other limit is capped at CRAWL_PAGE_MAX_ROWS.
  const std::uint64_t page_size = limit == 0 ? 1 : std::min(limit, CRAWL_PAGE_MAX_ROWS);
  TRY_ASSIGN(sql::Statement read_row, conn.prepare_cached(READ_SOURCE_ROW));
  for (std::uint64_t position : decode_positions(bytes, offset, page_size)) {
    read_row.reset();
    TRY(read_row.bind_all(crawl_id, position));
    TRY_ASSIGN(const bool found, read_row.step());
    if (!found) continue;  // a position the paging index does not hold
    sql::Row row(read_row);
    IncomingLink link;
    TRY_ASSIGN(link.url, row.get<std::string>(0));
    TRY_ASSIGN(std::int64_t status, row.get<std::int64_t>(1));
    // Stored statuses outside the 16-bit range are pinned to its ends: -1 becomes 0 and 70000
    // becomes 65535.
    link.status = static_cast<std::uint16_t>(std::clamp<std::int64_t>(status, 0, 65535));
    TRY_ASSIGN(link.indexability, row.get<std::string>(2));
    link.position = position;
    answer.rows.push_back(std::move(link));
  }
  return std::optional<IncomingLinks>(std::move(answer));
}

Result<IncomingLinks> load_incoming_links(LocalDb& db, std::int64_t crawl_id, const std::string& url,
                                          std::uint64_t offset, std::uint64_t limit) {
  // The lock is held only for the existence check and the lookup, and it is released when the
  // lambda returns. A missing crawl is an error, not an empty answer.
  auto read = [&]() -> Result<std::optional<IncomingLinks>> {
    TRY_ASSIGN(auto conn, db.lock());
    TRY_ASSIGN(const bool exists, conn->query_value<bool>("SELECT EXISTS(SELECT 1 FROM crawls WHERE id=?1)", crawl_id));
    if (!exists) return Error{"Crawl " + std::to_string(crawl_id) + " does not exist"};
    return read_incoming_links(*conn, crawl_id, url, offset, limit);
  };
  TRY_ASSIGN(std::optional<IncomingLinks> answer, read());
  if (answer) return std::move(*answer);

  // A crawl stored before the index existed: its rows are read apart from the
  // shared connection, and only the writing holds its lock.
  TRY_ASSIGN(const LinkSources sources,
             read_apart(db, [&](sql::Connection& conn) { return collect_stored_link_sources(conn, crawl_id); }));
  {
    // Under the lock, the state is checked again, because another caller may have written the
    // index, or the crawl may have been deleted, while the rows were collected.
    TRY_ASSIGN(auto conn, db.lock());
    TRY(ensure_link_source_tables(*conn));
    TRY_ASSIGN(const bool written, index_written(*conn, crawl_id));
    // Deleted meanwhile: nothing is written, and the read below says so.
    TRY_ASSIGN(const bool exists, conn->query_value<bool>("SELECT EXISTS(SELECT 1 FROM crawls WHERE id=?1)", crawl_id));
    if (!written && exists)
      TRY(sql::in_transaction(*conn, [&] { return write_link_sources(*conn, crawl_id, sources); }));
  }
  // A crawl deleted in the meantime makes this read return its not-exists error.
  TRY_ASSIGN(answer, read());
  // The crawl exists but is still unmarked, so an error is returned instead of retrying.
  if (!answer) return Error{"The crawl's links could not be indexed"};
  return std::move(*answer);
}

}  // namespace pellark
