/*
 * Reads the notification feed from the configured gateway and checks it before handing it back.
 * The settings come from the environment. client() builds a cookie-less HTTP client that follows
 * no redirects, with short timeouts and a cap on the body. endpoint() joins a checked HTTPS base
 * with a path, and fetch_notifications chains the two, mapping every failure to a short fixed text
 * so that no server detail reaches the caller.
 */
#include "app/gateway.hpp"

#include <chrono>
#include <cstdlib>

#include "lib/json.hpp"
#include "lib/url.hpp"

namespace pellark {

namespace {

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Bytes of the list written as compact JSON: "[", the items joined by ",", "]".
std::size_t compact_json_bytes(const std::vector<JsonValue>& items) {
  // For example, two items of 3 and 5 bytes give 1 + 2 + 8 = 11, which is "[", 3, ",", 5, "]". An
  // empty list gives "[]", 2 bytes.
  std::size_t bytes = items.empty() ? 2 : 1 + items.size();
  for (const auto& item : items) bytes += to_json_text(item).size();
  return bytes;
}

}  // namespace

GatewaySettings gateway_settings_from_environment() {
  GatewaySettings settings;
  // An unset or empty variable keeps the default base URL.
  if (std::string base = env_text("PELLARK_GATEWAY_URL"); !base.empty()) settings.base_url = std::move(base);
  settings.ca_file = env_text("PELLARK_GATEWAY_CA_FILE");
  return settings;
}

namespace gateway {

Result<HttpClient> client(const GatewaySettings& settings) {
  HttpClientOptions options;
  options.cookie_store = false;
  // With redirects off, a response can never lead the client to a host other than the checked
  // base.
  options.max_redirects = 0;
  options.timeout = std::chrono::seconds(15);
  options.connect_timeout = std::chrono::seconds(5);
  options.max_body_bytes = MAX_FEED_BODY_BYTES;
  options.ca_file = settings.ca_file;
  auto built = HttpClient::create(std::move(options));
  if (!built.ok()) return Error{"Cannot initialize gateway client"};
  return built;
}

Result<std::string> endpoint(const GatewaySettings& settings, std::string_view path) {
  auto base = Url::try_parse(settings.base_url);
  if (!base) return Error{"Invalid gateway configuration"};
  // The base must be plain https with a host, because credentials, a query or a fragment would be
  // mixed into the path appended below.
  if (base->scheme() != "https" || base->hostname().empty() || base->has_credentials() || base->has_query() ||
      base->has_fragment())
    return Error{"Gateway must use HTTPS"};
  std::string url = base->href();
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + std::string(path);
}

}  // namespace gateway

Status validate_notifications(const Notifications& feed) {
  const Error invalid{"Invalid notifications"};
  if (feed.items.size() > MAX_FEED_ITEMS) return invalid;
  for (const auto& item : feed.items) {
    if (item.title.size() > MAX_TITLE_BYTES || item.body.size() > MAX_BODY_BYTES || item.blocks.size() > MAX_BLOCKS ||
        compact_json_bytes(item.blocks) > MAX_BLOCKS_JSON_BYTES)
      return invalid;
  }
  return ok_status();
}

Result<Notifications> fetch_notifications(const GatewaySettings& settings, const std::optional<std::string>& after) {
  // An absent cursor is sent as an empty after parameter.
  const std::string cursor = after.value_or("");
  if (cursor.size() > MAX_CURSOR_BYTES) return Error{"Invalid notification cursor"};
  TRY_ASSIGN(HttpClient client, gateway::client(settings));
  TRY_ASSIGN(std::string url, gateway::endpoint(settings, NOTIFICATIONS_PATH));

  HttpRequest request;
  request.url = url + "?" + serialize_form_urlencoded({{"after", cursor}});
  // The gateway is a configured service, not outside input: it may live on a
  // private address (a local stand-in), so the crawl's address check is off.
  request.local_service = true;
  auto response = http_send(client, request);
  if (!response.ok()) return Error{"Gateway unavailable"};
  // The status is checked before the body flags, so a rejected request reports its HTTP code even
  // when the body is too large.
  if (response->status < 200 || response->status > 299)
    return Error{"Gateway request rejected (HTTP " + std::to_string(response->status) + ")"};
  if (response->body_too_large) return Error{"Gateway response too large"};
  if (response->body_error) return Error{"Gateway response unavailable"};

  auto feed = notifications_from_json(std::string_view(response->body));
  if (!feed.ok()) return Error{"Invalid gateway response"};
  // A feed that parses is still size-checked, and one oversized item fails the whole feed.
  TRY(validate_notifications(*feed));
  return feed;
}

Result<Notifications> gateway_notifications(const std::optional<std::string>& after) {
  return fetch_notifications(gateway_settings_from_environment(), after);
}

}  // namespace pellark
