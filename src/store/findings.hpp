// Findings computed by the user interface, filed as issue groups of the
// project's newest crawl.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "records/crawl_jobs.hpp"
#include "records/crawl_row.hpp"
#include "records/project_inputs.hpp"
#include "store/db.hpp"

namespace pellark {

struct FindingGroupValues {
  std::string_view impact;
  std::int64_t priority;
  std::string_view default_effort;
  std::string_view default_fixability;
};

// Impact, priority and the default labels of a severity (exact match).
FindingGroupValues finding_severity_values(std::string_view severity);

// The answer for findings of a project id that has no stored crawl.
inline constexpr std::string_view NO_CRAWL_FOR_FINDINGS_TEXT = "Project not found: no crawl is stored for this project";

// Replaces every group of the sources named in `findings` on the project's
// newest crawl with one group per finding that has URLs, records every
// finding's group, with URLs or without, as one the crawl was checked for
// (crawl_analysis_checks, replaced per source alike), then rebuilds the
// crawl's recommendations. All or nothing; NO_CRAWL_FOR_FINDINGS_TEXT for a
// project without a stored crawl.
Status sync_analysis_findings(LocalDb& db, const std::string& project_id,
                              const std::vector<RequirementFindingInput>& findings);

}  // namespace pellark
