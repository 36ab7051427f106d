// Facets of a crawl: counts and row positions per tab and issue label.
#pragma once

#include <vector>

#include "records/crawl_jobs.hpp"
#include "records/crawl_row.hpp"
#include "records/project_inputs.hpp"

namespace pellark {

// One pass over the rows; a row's position is its index in the list.
CrawlFacets build_crawl_facets(const std::vector<CrawlRow>& rows);

// The facets without the two position maps.
CrawlViewFacets crawl_view_facets_of(const CrawlFacets& facets);

}  // namespace pellark
