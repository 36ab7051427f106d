// The content security policy of the page, the same wherever it is served
// (the desktop window's app scheme, the headless host).
// Thread-safety: pure function.
#pragma once

#include <string>
#include <string_view>

namespace pellark {

// One directive each: scripts, fonts and images only from the page's own
// origin, connections to it and to the service gateway's origin.
std::string page_content_security_policy(std::string_view gateway_origin);

}  // namespace pellark
