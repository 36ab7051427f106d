// A project's saved settings besides its crawls: crawl segments (named row
// filters), extraction schemas, crawl configuration profiles and the Search
// Console / Analytics 4 property ids. Saves validate their arguments before
// the database lock is taken; every command holds the lock for the rest of
// its body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "records/project_inputs.hpp"
#include "records/tool_results.hpp"
#include "store/db.hpp"

namespace pellark {

Result<std::int64_t> save_crawl_segment(LocalDb& db, const std::string& project_id, const std::string& name,
                                        const std::string& field, const std::string& op, const std::string& value);
Result<std::vector<CrawlSegment>> list_crawl_segments(LocalDb& db, const std::string& project_id);
Status delete_crawl_segment(LocalDb& db, const std::string& project_id, std::int64_t segment_id);

Result<std::int64_t> save_extraction_schema(LocalDb& db, const std::string& project_id, const std::string& name,
                                            const std::string& mode, const std::string& expression);
Result<std::vector<ExtractionSchema>> list_extraction_schemas(LocalDb& db, const std::string& project_id);
Status delete_extraction_schema(LocalDb& db, std::int64_t schema_id, const std::string& project_id);

Result<std::int64_t> save_crawl_config_profile(LocalDb& db, const std::string& project_id, const std::string& name,
                                               const std::string& config_json);
Result<std::vector<CrawlConfigProfile>> list_crawl_config_profiles(LocalDb& db, const std::string& project_id);
Status delete_crawl_config_profile(LocalDb& db, const std::string& project_id, std::int64_t profile_id);

Result<ProjectGoogleProperties> load_project_google_properties(LocalDb& db, const std::string& project_id);
Status save_project_google_properties(LocalDb& db, const std::string& project_id, const std::string& gsc_property,
                                      const std::string& ga4_property);

}  // namespace pellark
