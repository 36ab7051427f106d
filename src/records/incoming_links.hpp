// The incoming links of one URL in a stored crawl: the rows that link to it,
// a page at a time (written only).
#pragma once

#include "records/record.hpp"

namespace pellark {

// One row that links to the URL, as the paging index holds it.
#define PELLARK_INCOMING_LINK_FIELDS(F) \
  F(Text, url, kRequired)               \
  F(U16, status, kRequired)             \
  F(Text, indexability, kRequired)      \
  F(Usize, position, kRequired)
PELLARK_RECORD(IncomingLink, incoming_link, PELLARK_INCOMING_LINK_FIELDS)

// One page of linking rows in crawl order, with how many rows link in all.
#define PELLARK_INCOMING_LINKS_FIELDS(F)      \
  F(List<Rec<IncomingLink>>, rows, kRequired) \
  F(Usize, total, kRequired)
PELLARK_RECORD(IncomingLinks, incoming_links, PELLARK_INCOMING_LINKS_FIELDS)

}  // namespace pellark
