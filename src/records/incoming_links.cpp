#include "records/incoming_links.hpp"

#include "records/record_define.hpp"

namespace pellark {

// The codecs of the records declared in incoming_links.hpp.
PELLARK_RECORD_DEFINE(IncomingLink, incoming_link, PELLARK_INCOMING_LINK_FIELDS)
PELLARK_RECORD_DEFINE(IncomingLinks, incoming_links, PELLARK_INCOMING_LINKS_FIELDS)

}  // namespace pellark
