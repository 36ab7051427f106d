// What the shell that shows the page fixes around it: the content security
// policy, the gateway origin setting and the small configuration script the
// page reads before it starts. The headless host and the desktop window both
// use these.
// Thread-safety: pure functions; gateway_origin_setting() reads the
// environment and is safe wherever getenv is.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace pellark {

// The gateway stand-in that scripts/run starts; used when
// PELLARK_GATEWAY_URL is unset.
inline constexpr std::string_view DEFAULT_GATEWAY_ORIGIN = "https://127.0.0.1:18443";

// What the shell tells the page in "/config.js".
struct PageSettings {
  std::string gateway_origin;
  // A path of the page's own origin under which the shell forwards the
  // gateway's API (the headless host: a browser need not trust the gateway's
  // certificate); empty when the page calls the gateway itself (the window).
  std::string gateway_forward;
  // ALLOW_PRIVATE_OUTBOUND: local and intranet sites may become projects.
  bool private_sites = false;
};

// The page's CSP: connect-src is 'self' plus `gateway_origin` (left out when
// it is empty).
std::string page_content_security_policy(std::string_view gateway_origin);

// The origin of an https URL ("https://host[:port]"), refusing anything with
// credentials, a query or a fragment, and a path other than "/".
Result<std::string> gateway_origin_of(std::string_view url);

// PELLARK_GATEWAY_URL as an origin, DEFAULT_GATEWAY_ORIGIN when it is unset
// or empty; an error names the variable and the fault.
Result<std::string> gateway_origin_setting();

// "/config.js": the settings the page reads at start, as one assignment to
// window.PELLARK_CONFIG.
std::string page_config_script(const PageSettings& settings);

}  // namespace pellark
