// The notifications feed client: the one request the core itself sends to the
// service gateway. The gateway's origin is a setting (PELLARK_GATEWAY_URL,
// HTTPS only) with an optional extra CA file (PELLARK_GATEWAY_CA_FILE); the
// answer is size-bounded while it is read, then validated, and only fixed
// error texts ever reach the page.
// Thread-safety: nothing is shared between calls; any number may run at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/page_policy.hpp"
#include "crawl/http.hpp"
#include "lib/result.hpp"
#include "records/service_replies.hpp"

namespace pellark {

inline constexpr const char* NOTIFICATIONS_PATH = "/v1/apps/pellark/notifications";

inline constexpr std::size_t MAX_CURSOR_BYTES = 512;
inline constexpr std::size_t MAX_FEED_BODY_BYTES = 262144;
inline constexpr std::size_t MAX_FEED_ITEMS = 100;
inline constexpr std::size_t MAX_TITLE_BYTES = 200;
inline constexpr std::size_t MAX_BODY_BYTES = 8000;
inline constexpr std::size_t MAX_BLOCKS = 40;
inline constexpr std::size_t MAX_BLOCKS_JSON_BYTES = 65536;

struct GatewaySettings {
  std::string base_url{DEFAULT_GATEWAY_ORIGIN};  // the page's gateway when none is set
  std::string ca_file;                           // empty: the system's authorities only
};

// PELLARK_GATEWAY_URL (the page's gateway too; DEFAULT_GATEWAY_ORIGIN when
// unset or empty) and PELLARK_GATEWAY_CA_FILE, read at each call.
GatewaySettings gateway_settings_from_environment();

namespace gateway {

// A new client: no redirects, 15 s for the whole exchange, 5 s to connect,
// bodies above MAX_FEED_BODY_BYTES refused; "Cannot initialize gateway
// client" when it cannot be built.
Result<HttpClient> client(const GatewaySettings& settings);

// The base without trailing "/" followed by `path`. "Invalid gateway
// configuration" when the base is not a URL; "Gateway must use HTTPS" when it
// is not https, has no host, or carries credentials, a query or a fragment.
Result<std::string> endpoint(const GatewaySettings& settings, std::string_view path);

}  // namespace gateway

// The per-answer limits: "Invalid notifications" for the first item (in
// order) that breaks one, or for more than MAX_FEED_ITEMS items.
Status validate_notifications(const Notifications& feed);

// One page of the feed after `after` (missing means ""), from the gateway the
// settings name.
Result<Notifications> fetch_notifications(const GatewaySettings& settings, const std::optional<std::string>& after);

// The command: fetch_notifications with the settings of the environment.
Result<Notifications> gateway_notifications(const std::optional<std::string>& after);

}  // namespace pellark
