#include "store/crawl_fields.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "lib/json.hpp"
#include "lib/json_check.hpp"
#include "records/crawl_row.hpp"
#include "store/crawl_store.hpp"
#include "store/schema.hpp"

namespace pellark {

namespace {

bool is_row_field(std::string_view name) {
  const auto fields = json_field::RecordInfo<CrawlRow>::fields();
  return std::any_of(fields.begin(), fields.end(), [&](const auto& field) { return field.key == name; });
}

// SQL function stored_row_shape(text): 1 for a stored row in the object
// form, 2 for a text in the array form, 0 for a damaged one (json_shape);
// read in place.
void stored_row_shape(sqlite3_context* context, int, sqlite3_value** args) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(args[0]));
  const JsonShape shape = text ? json_shape(std::string_view(text, size)) : JsonShape::kDamaged;
  sqlite3_result_int(context, shape == JsonShape::kObject ? 1 : shape == JsonShape::kArray ? 2 : 0);
}

// SQL function stored_row_object(text): a row in the array form written in
// the object form (stored_row_object_text), NULL when it reads as no row.
void stored_row_object(sqlite3_context* context, int, sqlite3_value** args) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(args[0]));
  std::optional<std::string> object =
      text ? stored_row_object_text(std::string_view(text, size)) : std::optional<std::string>();
  if (!object) return sqlite3_result_null(context);
  sqlite3_result_text64(context, object->data(), object->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

Status add_stored_row_functions(sql::Connection& conn) {
  for (const auto& [name, function] :
       {std::pair{"stored_row_shape", &stored_row_shape}, std::pair{"stored_row_object", &stored_row_object}}) {
    if (sqlite3_create_function_v2(conn.raw(), name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   function, nullptr, nullptr, nullptr) != SQLITE_OK) {
      return Error{db_error_text(conn)};
    }
  }
  return ok_status();
}

// One json_extract of every field's path, for a row whose text is sound by
// the rule every reader of stored rows applies (a damaged one answers NULL,
// and json_extract never sees it; one in the array form is read in the
// object form): SQLite answers the values as one JSON array, each value's
// text as stored. With a single path it would answer the bare value instead,
// so a lone field is followed by a path no row has (its null is dropped from
// the answer).
std::string fields_query(std::size_t count) {
  std::string paths;
  for (std::size_t i = 0; i < std::max<std::size_t>(count, 2); ++i) paths += ",?" + std::to_string(i + 4);
  return "SELECT CASE stored_row_shape(row_json) WHEN 1 THEN json_extract(row_json" + paths +
         ") WHEN 2 THEN json_extract(stored_row_object(row_json)" + paths +
         ") END FROM crawl_rows WHERE crawl_id=?1 ORDER BY position LIMIT ?2 OFFSET ?3";
}

// "[v,null]" (a lone field's answer) as "[v]".
void drop_padding(std::string& array) {
  static constexpr std::string_view PADDING = ",null]";
  if (array.size() >= PADDING.size() && array.ends_with(PADDING))
    array.replace(array.size() - PADDING.size(), PADDING.size(), "]");
}

}  // namespace

Result<CrawlFieldRows> read_crawl_fields(sql::Connection& conn, std::int64_t crawl_id,
                                         const std::vector<std::string>& fields, std::uint64_t offset,
                                         std::uint64_t limit) {
  if (fields.empty()) return Error{"Name at least one row field"};
  std::set<std::string_view> seen;
  for (const std::string& field : fields) {
    if (!is_row_field(field)) return Error{"\"" + field + "\" is not a field of a crawl row"};
    if (!seen.insert(field).second) return Error{"The row field \"" + field + "\" is named twice"};
  }
  TRY(ensure_crawl_row_table(conn));

  CrawlFieldRows answer;
  answer.fields = fields;
  TRY_ASSIGN(const std::int64_t total,
             conn.query_value<std::int64_t>("SELECT COUNT(*) FROM crawl_rows WHERE crawl_id=?1", crawl_id));
  answer.total = static_cast<std::uint64_t>(total);
  const std::uint64_t page_size = std::clamp<std::uint64_t>(limit, 1, CRAWL_FIELD_ROWS_MAX);
  if (offset >= answer.total) return answer;

  TRY(add_stored_row_functions(conn));
  TRY_ASSIGN(sql::Statement read, conn.prepare(fields_query(fields.size())));
  TRY(read.bind(1, crawl_id));
  TRY(read.bind(2, page_size));
  TRY(read.bind(3, offset));
  for (std::size_t i = 0; i < fields.size(); ++i) TRY(read.bind(static_cast<int>(i) + 4, "$." + fields[i]));
  if (fields.size() == 1) TRY(read.bind(5, std::string_view("$.__padding__")));

  std::string& out = answer.rows_json;
  out.assign("[");
  bool first = true;
  for (;;) {
    TRY_ASSIGN(const bool more, read.step());
    if (!more) break;
    const sql::Row row(read);
    // A stored text that is damaged is left out: the run comes back
    // shorter, its total stays.
    if (row.is_null(0)) continue;
    TRY_ASSIGN(std::string values, row.get<std::string>(0));
    if (fields.size() == 1) drop_padding(values);
    if (!first) out.push_back(',');
    first = false;
    out += values;
  }
  out.push_back(']');
  return answer;
}

namespace json_field {

void CrawlFieldRowsCodec::write(std::string& out, const type& v) {
  out += "{\"fields\":[";
  for (std::size_t i = 0; i < v.fields.size(); ++i) {
    if (i) out.push_back(',');
    write_json_string(out, v.fields[i]);
  }
  out += "],\"rows\":";
  out += v.rows_json;
  out += ",\"total\":";
  out += std::to_string(v.total);
  out.push_back('}');
}

}  // namespace json_field

}  // namespace pellark
