// The headless host's road from its page to the service gateway. A browser
// that opens the host's page need not trust the gateway's certificate (the
// local stand-in signs with an authority of its own): the page sends its
// gateway calls to the host's own origin under GATEWAY_FORWARD_PREFIX and the
// host passes them on with the core's trust settings (PELLARK_GATEWAY_URL,
// PELLARK_GATEWAY_CA_FILE), as the notifications feed client does.
//
// The bridge lets a call in only with its token, from its own origin and
// Host. Here only the gateway's API base path is passed on, to the configured
// origin and nowhere else (no redirect is followed); the page's session
// bearer and content type go out and nothing else of its headers; status,
// content type and body come back; both bodies are bounded. Nothing of a
// call is logged.
// Thread-safety: a forwarder holds immutable settings and one client; any
// number of calls may run at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/bridge.hpp"
#include "app/gateway.hpp"
#include "lib/result.hpp"

namespace pellark {

inline constexpr std::string_view GATEWAY_FORWARD_PREFIX = "/gateway";
// The one path family passed on: the gateway's API base path.
inline constexpr std::string_view GATEWAY_API_BASE = "/pellark/api";
// The one page passed on as a document: the local stand-in's simulated Google
// consent. A browser opens it in a tab of its own, where it need not trust
// the stand-in's certificate either; the bridge lets a GET of it in without
// the token (a tab sends no header of the page), since the random state in
// its query is what the page stands for. It is answered as HTML under a
// policy that allows no script.
inline constexpr std::string_view GATEWAY_CONSENT_PATH = "/oauth/google/consent";
// Request and answer bodies passed on, each way.
inline constexpr std::size_t MAX_GATEWAY_FORWARD_BODY = std::size_t{16} << 20;
// The header of a 502 answer when the gateway gave no answer at all: the
// page then reports the gateway as unreachable, as it does when it calls the
// gateway itself.
inline constexpr std::string_view GATEWAY_UNREACHABLE_HEADER = "X-Pellark-Gateway";

// `target` (path and query below the prefix) when its path lies under the
// API base path or is GATEWAY_CONSENT_PATH, with no empty or dot segment, no
// encoded "/", "\" or ".", nothing outside the URL path characters, and a
// query of visible ASCII; else "Not a gateway API path".
Result<std::string> gateway_forward_target(std::string_view target);

// The forwarder of the host's gateway route: the gateway's origin from the
// settings (an https origin), its client trusting the settings' CA file.
// Fails with the reason the origin or the client is refused.
Result<Forwarder> gateway_forwarder(const GatewaySettings& settings);

}  // namespace pellark
