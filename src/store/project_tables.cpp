/*
 * Validates and stores per-project crawl segments, extraction schemas and crawl configuration
 * profiles, and reads and writes the project's Google property keys in app_state. Each save
 * validates its input before taking the database lock. It then upserts on project and trimmed
 * name, and reads back the row id with a second query under the same lock. Lists return one
 * project's rows in a fixed order. Deletes match both the project and the row id, so a call for
 * one project cannot remove another project's row.
 */
#include "store/project_tables.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "lib/json.hpp"
#include "lib/text.hpp"
#include "store/collect_rows.hpp"

namespace pellark {
namespace {

// The only fields a segment may filter on; any other field is rejected.
constexpr std::array<std::string_view, 5> SEGMENT_FIELDS = {"url", "title", "status", "contentType", "indexability"};
// Operators accepted with no further check. "regex" is handled separately because its value must
// also compile.
constexpr std::array<std::string_view, 4> PLAIN_SEGMENT_OPERATORS = {"equals", "contains", "startsWith", "range"};
constexpr std::array<std::string_view, 4> EXTRACTION_MODES = {"css", "xpath", "regex", "javascript"};
// Crawl settings that carry secrets; a saved profile must not hold them.
constexpr std::array<std::string_view, 4> SECRET_CONFIG_KEYS = {"cookies", "loginFields", "customHeaders", "proxyUrl"};

// These limits are compared against the trimmed name and expression, measured in bytes rather than
// characters.
constexpr std::size_t MAX_SCHEMA_NAME_BYTES = 120;
constexpr std::size_t MAX_SCHEMA_EXPRESSION_BYTES = 20'000;
// Compared against the raw JSON text as received, untrimmed.
constexpr std::size_t MAX_CONFIG_JSON_BYTES = 100'000;

// A linear search, which is enough for sets of four or five entries.
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

Status validate_segment(std::string_view project_id, std::string_view name, std::string_view field, std::string_view op,
                        std::string_view value) {
  // Field and operator are not blank-checked here; they must instead match the fixed sets below.
  if (is_blank(project_id) || is_blank(name) || is_blank(value))
    return Error{"Project, segment name and value are required"};
  if (!one_of(SEGMENT_FIELDS, field)) return Error{"Unsupported segment field"};
  if (op == "regex") {
    // Error logging is turned off so that an invalid pattern only produces the returned Error,
    // with RE2's message in it.
    RE2::Options options;
    options.set_log_errors(false);
    // The pattern is trimmed before compiling, matching the trimmed value that save_crawl_segment
    // stores.
    const std::string_view pattern = trim(value);
    RE2 compiled(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (!compiled.ok()) return Error{"Invalid segment regex: " + compiled.error()};
  } else if (!one_of(PLAIN_SEGMENT_OPERATORS, op)) {
    return Error{"Unsupported segment operator"};
  }
  return ok_status();
}

Status validate_extraction_schema(std::string_view project_id, std::string_view name, std::string_view mode,
                                  std::string_view expression) {
  if (is_blank(project_id) || is_blank(name) || is_blank(expression))
    return Error{"Project, schema name and expression are required"};
  if (!one_of(EXTRACTION_MODES, mode)) return Error{"Unsupported extraction mode"};
  // Either limit fails the whole schema; a 121-byte trimmed name is rejected even when its
  // expression is short.
  if (trim(name).size() > MAX_SCHEMA_NAME_BYTES || trim(expression).size() > MAX_SCHEMA_EXPRESSION_BYTES)
    return Error{"Extraction schema exceeds the allowed size"};
  return ok_status();
}

Status validate_crawl_config_profile(std::string_view project_id, std::string_view name, std::string_view config_json) {
  if (is_blank(project_id) || is_blank(name)) return Error{"Project and profile name are required"};
  // The size check comes before parsing, so oversized text is never parsed.
  if (config_json.size() > MAX_CONFIG_JSON_BYTES) return Error{"Crawl configuration exceeds 100,000 characters"};
  auto parsed = parse_json(config_json);
  if (!parsed.ok()) return Error{"Invalid crawl configuration JSON: " + parsed.error()};
  const JsonValue& config = *parsed;
  if (!config.is_object()) return Error{"Crawl configuration must be a JSON object"};
  // The mere presence of any of the four keys rejects the profile, whatever its value.
  for (std::string_view key : SECRET_CONFIG_KEYS)
    if (config.find(key)) return Error{"Crawl profiles must not contain secret field " + std::string(key)};
  return ok_status();
}

// Project "p1" with suffix "gsc" gives google_property:p1:gsc, one of the keys that project
// deletion removes.
std::string google_property_key(std::string_view project_id, std::string_view suffix) {
  return "google_property:" + std::string(project_id) + ":" + std::string(suffix);
}

}  // namespace

Result<std::int64_t> save_crawl_segment(LocalDb& db, const std::string& project_id, const std::string& name,
                                        const std::string& field, const std::string& op, const std::string& value) {
  // Validation runs before the lock, so invalid input never waits on the database.
  TRY(validate_segment(project_id, name, field, op, value));
  TRY_ASSIGN(auto conn, db.lock());
  const std::string_view trimmed_name = trim(name);
  // A new segment takes the position one past the project's highest, or 0 for its first. On
  // conflict the existing row keeps its position, and only field, operator and value change.
  TRY(conn->execute(
      "INSERT INTO crawl_segments(project_id,name,field,operator,value,position) "
      "VALUES(?1,?2,?3,?4,?5,COALESCE((SELECT MAX(position)+1 FROM crawl_segments WHERE project_id=?1),0)) "
      "ON CONFLICT(project_id,name) DO UPDATE SET field=excluded.field,operator=excluded.operator,"
      "value=excluded.value",
      project_id, trimmed_name, field, op, trim(value)));
  // The id is looked up by name because on the update branch the existing row keeps its original
  // id.
  return conn->query_value<std::int64_t>("SELECT id FROM crawl_segments WHERE project_id=?1 AND name=?2", project_id,
                                         trimmed_name);
}

Result<std::vector<CrawlSegment>> list_crawl_segments(LocalDb& db, const std::string& project_id) {
  TRY_ASSIGN(auto conn, db.lock());
  // Segments come back by position, with id breaking ties.
  return collect_rows(
      *conn,
      "SELECT id,project_id,name,field,operator,value,position FROM crawl_segments WHERE project_id=?1 "
      "ORDER BY position,id",
      [](const sql::Row& row) -> Result<CrawlSegment> {
        CrawlSegment s;
        TRY_ASSIGN(s.id, row.get<std::int64_t>(0));
        TRY_ASSIGN(s.projectId, row.get<std::string>(1));
        TRY_ASSIGN(s.name, row.get<std::string>(2));
        TRY_ASSIGN(s.field, row.get<std::string>(3));
        TRY_ASSIGN(s.operator_, row.get<std::string>(4));
        TRY_ASSIGN(s.value, row.get<std::string>(5));
        TRY_ASSIGN(s.position, row.get<std::int64_t>(6));
        return s;
      },
      project_id);
}

Status delete_crawl_segment(LocalDb& db, const std::string& project_id, std::int64_t segment_id) {
  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute("DELETE FROM crawl_segments WHERE project_id=?1 AND id=?2", project_id, segment_id));
  return ok_status();
}

Result<std::int64_t> save_extraction_schema(LocalDb& db, const std::string& project_id, const std::string& name,
                                            const std::string& mode, const std::string& expression) {
  TRY(validate_extraction_schema(project_id, name, mode, expression));
  TRY_ASSIGN(auto conn, db.lock());
  const std::string_view trimmed_name = trim(name);
  // On the update branch, mode, expression and updated_at are replaced; the name and id stay.
  TRY(
      conn->execute("INSERT INTO extraction_schemas(project_id,name,mode,expression) VALUES(?1,?2,?3,?4) "
                    "ON CONFLICT(project_id,name) DO UPDATE SET mode=excluded.mode,expression=excluded.expression,"
                    "updated_at=CURRENT_TIMESTAMP",
                    project_id, trimmed_name, mode, trim(expression)));
  // Looked up by trimmed name, the same value the upsert wrote.
  return conn->query_value<std::int64_t>("SELECT id FROM extraction_schemas WHERE project_id=?1 AND name=?2",
                                         project_id, trimmed_name);
}

Result<std::vector<ExtractionSchema>> list_extraction_schemas(LocalDb& db, const std::string& project_id) {
  TRY_ASSIGN(auto conn, db.lock());
  // Sorted by name, case-insensitively.
  return collect_rows(
      *conn,
      "SELECT id,project_id,name,mode,expression,updated_at FROM extraction_schemas WHERE project_id=?1 "
      "ORDER BY name COLLATE NOCASE",
      [](const sql::Row& row) -> Result<ExtractionSchema> {
        ExtractionSchema s;
        TRY_ASSIGN(s.id, row.get<std::int64_t>(0));
        TRY_ASSIGN(s.projectId, row.get<std::string>(1));
        TRY_ASSIGN(s.name, row.get<std::string>(2));
        TRY_ASSIGN(s.mode, row.get<std::string>(3));
        TRY_ASSIGN(s.expression, row.get<std::string>(4));
        TRY_ASSIGN(s.updatedAt, row.get<std::string>(5));
        return s;
      },
      project_id);
}

// The parameters are the id first, then the project, unlike the segment and profile deletes.
Status delete_extraction_schema(LocalDb& db, std::int64_t schema_id, const std::string& project_id) {
  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute("DELETE FROM extraction_schemas WHERE id=?1 AND project_id=?2", schema_id, project_id));
  return ok_status();
}

Result<std::int64_t> save_crawl_config_profile(LocalDb& db, const std::string& project_id, const std::string& name,
                                               const std::string& config_json) {
  TRY(validate_crawl_config_profile(project_id, name, config_json));
  TRY_ASSIGN(auto conn, db.lock());
  const std::string_view trimmed_name = trim(name);
  // The configuration is stored exactly as received, never re-encoded.
  TRY(
      conn->execute("INSERT INTO crawl_config_profiles(project_id,name,config_json) VALUES(?1,?2,?3) "
                    "ON CONFLICT(project_id,name) DO UPDATE SET config_json=excluded.config_json,"
                    "updated_at=CURRENT_TIMESTAMP",
                    project_id, trimmed_name, config_json));
  // Read back by name, for the same reason as the other saves.
  return conn->query_value<std::int64_t>("SELECT id FROM crawl_config_profiles WHERE project_id=?1 AND name=?2",
                                         project_id, trimmed_name);
}

Result<std::vector<CrawlConfigProfile>> list_crawl_config_profiles(LocalDb& db, const std::string& project_id) {
  TRY_ASSIGN(auto conn, db.lock());
  // Only the 50 most recently updated profiles come back, newest first, with the higher id first
  // when timestamps are equal.
  return collect_rows(
      *conn,
      "SELECT id,project_id,name,config_json,updated_at FROM crawl_config_profiles WHERE project_id=?1 "
      "ORDER BY updated_at DESC,id DESC LIMIT 50",
      [](const sql::Row& row) -> Result<CrawlConfigProfile> {
        CrawlConfigProfile p;
        TRY_ASSIGN(p.id, row.get<std::int64_t>(0));
        TRY_ASSIGN(p.projectId, row.get<std::string>(1));
        TRY_ASSIGN(p.name, row.get<std::string>(2));
        TRY_ASSIGN(p.configJson, row.get<std::string>(3));
        TRY_ASSIGN(p.updatedAt, row.get<std::string>(4));
        return p;
      },
      project_id);
}

Status delete_crawl_config_profile(LocalDb& db, const std::string& project_id, std::int64_t profile_id) {
  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute("DELETE FROM crawl_config_profiles WHERE project_id=?1 AND id=?2", project_id, profile_id));
  return ok_status();
}

Result<ProjectGoogleProperties> load_project_google_properties(LocalDb& db, const std::string& project_id) {
  TRY_ASSIGN(auto conn, db.lock());
  ProjectGoogleProperties properties;
  // Each suffix writes into its own field through a pointer. A missing key leaves that field as an
  // empty string.
  for (auto [suffix, target] : {std::pair{"gsc", &properties.gscProperty}, std::pair{"ga4", &properties.ga4Property}}) {
    TRY_ASSIGN(auto value, conn->query_optional(
                               "SELECT value FROM app_state WHERE key=?1",
                               [](const sql::Row& row) { return row.get<std::string>(0); },
                               google_property_key(project_id, suffix)));
    *target = value.value_or("");
  }
  return properties;
}

Status save_project_google_properties(LocalDb& db, const std::string& project_id, const std::string& gsc_property,
                                      const std::string& ga4_property) {
  TRY_ASSIGN(auto conn, db.lock());
  // Both keys are written on every call; an empty value is stored as an empty string, and the key
  // is not deleted.
  for (auto [suffix, value] : {std::pair{"gsc", gsc_property}, std::pair{"ga4", ga4_property}}) {
    TRY(conn->execute(
        "INSERT INTO app_state(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
        google_property_key(project_id, suffix), value));
  }
  return ok_status();
}

}  // namespace pellark
