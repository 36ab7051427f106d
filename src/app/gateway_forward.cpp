/*
 * Passes the page's gateway calls on from the headless host to the configured gateway origin.
 * gateway_forwarder checks the origin once and builds one client with no cookie store, no
 * redirects, bounded times and a bounded body. The Forwarder it returns runs forward_call for each
 * call and then adds the answer headers. forward_call checks the target, sends out only the bearer
 * and the content type, and turns a failed or oversized exchange into a fixed JSON error body. The
 * client and the origin are moved into the forwarder and used by every call.
 */
#include "app/gateway_forward.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "app/page_policy.hpp"
#include "crawl/http.hpp"
#include "lib/json.hpp"
#include "lib/text.hpp"

namespace pellark {

namespace {

using namespace std::chrono_literals;

// A slow answer (an AI text, a report) may take a while; a gateway that does
// not even accept the connection is reported soon.
constexpr auto FORWARD_TIMEOUT = 120s;
constexpr auto FORWARD_CONNECT_TIMEOUT = 10s;
// Targets longer than this are refused before any parsing, which bounds the work of the checks
// below.
constexpr std::size_t MAX_TARGET_BYTES = 8192;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Only called after is_hex has passed. OR-ing 0x20 folds 'A'..'F' onto 'a'..'f', so 'B' and 'b'
  // both give 11.
  return (c | 0x20) - 'a' + 10;
}

// RFC 3986 pchar without "%" (checked apart), plus "/".
bool is_path_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
}

bool valid_path(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%') {
      // A '%' needs two hex digits after it; a path ending in "%4" is refused.
      if (i + 2 >= path.size() || !is_hex(path[i + 1]) || !is_hex(path[i + 2])) return false;
      int byte = hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]);
      // Encoded control bytes, DEL, '/', '\\' and '.' are refused, so "%2e%2e" or "%2F" cannot
      // slip past the segment check below in encoded form.
      if (byte < 0x20 || byte == 0x7f || byte == '/' || byte == '\\' || byte == '.') return false;
      i += 2;
    } else if (!is_path_char(c)) {
      return false;
    }
  }
  // Every segment holds something, and none is "." or "..".
  std::size_t start = 1;
  // Segments start after the leading '/' (start = 1). For example, "/pellark/api/x" yields
  // "pellark", "api" and "x", while "/a//b" or a trailing "/" yields an empty segment and fails.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

bool valid_query(std::string_view query) {
  // The query is checked only for visible ASCII. Spaces, control bytes, bytes above 0x7e (negative
  // as a signed char) and '#' are refused; '%' sequences are not checked here.
  for (char c : query)
    if (c <= 0x20 || c >= 0x7f || c == '#') return false;
  return true;
}

// Produces {"error":"…"} with the message escaped by write_json_string. body views the string that
// owned keeps alive, so the text lasts as long as the answer.
FileAnswer json_answer(int status, std::string_view message) {
  auto body = std::make_shared<std::string>("{\"error\":");
  write_json_string(*body, message);
  *body += '}';
  FileAnswer answer;
  answer.status = status;
  answer.content_type = "application/json";
  answer.owned = body;
  answer.body = *body;
  return answer;
}

FileAnswer unreachable() {
  FileAnswer answer = json_answer(502, "The service gateway cannot be reached");
  // This header lets the page tell "no answer at all" apart from a 502 that the gateway itself
  // sent.
  answer.headers.emplace_back(std::string(GATEWAY_UNREACHABLE_HEADER), "unreachable");
  return answer;
}

constexpr std::string_view HTML_TYPE = "text/html; charset=utf-8";

// What every forwarded answer carries: data for the page's script, never a
// document of its own, but for the consent page, which may style itself and
// nothing more.
void add_answer_headers(FileAnswer& answer) {
  answer.headers.emplace_back("Cache-Control", "no-store");
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // Only the consent page can get HTML_TYPE (see forward_call), so it alone may use inline styles;
  // every other answer may load nothing.
  answer.headers.emplace_back("Content-Security-Policy", answer.content_type == HTML_TYPE
                                                             ? "default-src 'none'; style-src 'unsafe-inline'; "
                                                               "frame-ancestors 'none'; form-action 'none'"
                                                             : "default-src 'none'; frame-ancestors 'none'");
}

// The part before any '?' must equal the consent path exactly: "/oauth/google/consent?state=x"
// matches, but "/oauth/google/consent/x" does not.
bool is_consent_page(std::string_view target) { return target.substr(0, target.find('?')) == GATEWAY_CONSENT_PATH; }

FileAnswer forward_call(const HttpClient& client, const std::string& origin, const ForwardCall& call) {
  auto target = gateway_forward_target(call.target);
  // A refused target gets a 404 with the fixed refusal text, and nothing is sent to the gateway.
  if (!target.ok()) return json_answer(404, target.error());
  const bool consent = is_consent_page(*target);
  // The consent page is only fetched, never posted to.
  if (consent && call.method != "GET") return json_answer(405, "Method not allowed");
  HttpRequest request;
  request.method = call.method;
  request.url = origin + *target;
  // The gateway is a configured service, not outside input: it may be a
  // local stand-in on a loopback address.
  request.local_service = true;
  request.headers.push_back({"Accept", consent ? "text/html" : "application/json"});
  if (!call.authorization.empty()) {
    // Header values are checked before they go out; an invalid one gets a 400 and no request is
    // made.
    if (!is_valid_header_value(call.authorization)) return json_answer(400, "Invalid Authorization header");
    request.headers.push_back({"Authorization", call.authorization});
  }
  if (!call.content_type.empty()) {
    if (!is_valid_header_value(call.content_type)) return json_answer(400, "Invalid Content-Type header");
    request.headers.push_back({"Content-Type", call.content_type});
  }
  // Every method but GET sends its body, even an empty one (a length of 0).
  if (call.method != "GET") request.body = call.body;

  auto response = http_send(client, request);
  // A transport failure, or a body read error other than the size limit, is reported as
  // unreachable. An oversized body gets its own message instead.
  if (!response.ok() || (response->body_error && !response->body_too_large)) return unreachable();
  // MAX_GATEWAY_FORWARD_BODY is 16 << 20, so shifting it right by 20 prints "16 MB".
  if (response->body_too_large)
    return json_answer(
        502, "The service gateway's answer is larger than " + std::to_string(MAX_GATEWAY_FORWARD_BODY >> 20) + " MB");
  // Statuses outside 200..599, 1xx included, are not passed on.
  if (response->status < 200 || response->status > 599)
    return json_answer(502, "The service gateway's answer is not understood");

  FileAnswer answer;
  answer.status = response->status;
  auto type = response->header("Content-Type");
  const std::string lower = type ? ascii_lower(*type) : "";
  // The type is compared in lower case, so "Application/JSON" matches too. Only JSON, or HTML for
  // the consent page, keeps its type; anything else, or a missing Content-Type, is answered as
  // plain text.
  if (lower.starts_with("application/json"))
    answer.content_type = "application/json";
  else if (consent && lower.starts_with("text/html"))
    answer.content_type = HTML_TYPE;
  else
    answer.content_type = "text/plain; charset=utf-8";
  // 204 and 304 answers carry no body, so none is attached.
  if (answer.status != 204 && answer.status != 304) {
    // The body is moved into a shared string, so answer.body can view it without a copy.
    answer.owned = std::make_shared<const std::string>(std::move(response->body));
    answer.body = *answer.owned;
  }
  return answer;
}

}  // namespace

Result<std::string> gateway_forward_target(std::string_view target) {
  const Error refused{"Not a gateway API path"};
  if (target.size() > MAX_TARGET_BYTES) return refused;
  std::size_t mark = target.find('?');
  std::string_view path = target.substr(0, mark);
  std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
  // An API path needs at least one character after GATEWAY_API_BASE + "/". "/pellark/api/" alone
  // is refused, and "/pellark/apix" is not under the base.
  const bool api = path.starts_with(GATEWAY_API_BASE) && path.size() > GATEWAY_API_BASE.size() + 1 &&
                   path[GATEWAY_API_BASE.size()] == '/';
  if (!api && path != GATEWAY_CONSENT_PATH) return refused;
  if (!valid_path(path) || !valid_query(query)) return refused;
  // The whole target, query included, is returned unchanged.
  return std::string(target);
}

Result<Forwarder> gateway_forwarder(const GatewaySettings& settings) {
  auto origin = gateway_origin_of(settings.base_url);
  // Each failure names the setting it comes from, so the start-up error points at the variable to
  // change.
  if (!origin.ok()) return Error{"PELLARK_GATEWAY_URL: " + origin.error()};
  HttpClientOptions options;
  // Without a cookie store, nothing the gateway sets carries over from one call to the next.
  options.cookie_store = false;
  // Redirects are not followed, which keeps every call on the configured origin.
  options.max_redirects = 0;
  options.timeout = FORWARD_TIMEOUT;
  options.connect_timeout = FORWARD_CONNECT_TIMEOUT;
  options.max_body_bytes = MAX_GATEWAY_FORWARD_BODY;
  options.ca_file = settings.ca_file;
  auto client = HttpClient::create(std::move(options));
  // A client that cannot be built is reported under the CA file setting.
  if (!client.ok()) return Error{"PELLARK_GATEWAY_CA_FILE: " + client.error()};
  return Forwarder([client = std::move(client).value(), origin = std::move(origin).value()](const ForwardCall& call) {
    FileAnswer answer = forward_call(client, origin, call);
    // Headers are added after forward_call, so every answer gets them, error answers included.
    add_answer_headers(answer);
    return answer;
  });
}

}  // namespace pellark
