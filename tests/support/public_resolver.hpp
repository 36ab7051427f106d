// A host resolver for tests that name public sites: every host resolves to
// one public address, so the outbound checks pass without a lookup. Holds
// no state; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crawl/outbound.hpp"
#include "lib/result.hpp"

namespace pellark::testing_support {

inline Result<std::vector<IpAddress>> public_resolver(const std::string&, std::uint16_t) {
  return std::vector<IpAddress>{IpAddress::v4(93, 184, 216, 34)};
}

}  // namespace pellark::testing_support
