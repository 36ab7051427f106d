/*
 * Builds the text that surrounds the page: the content security policy, the gateway origin taken
 * from a URL or from PELLARK_GATEWAY_URL, and the "/config.js" script. gateway_origin_of checks a
 * URL down to a bare https origin whose characters can stand in the policy as one source
 * expression; gateway_origin_setting adds the environment variable and the default. All of them
 * are free functions with no shared state.
 */
#include "app/page_policy.hpp"

#include <cctype>
#include <cstdlib>

#include "lib/json.hpp"
#include "lib/url.hpp"

namespace pellark {

std::string page_content_security_policy(std::string_view gateway_origin) {
  std::string connect = "'self'";
  if (!gateway_origin.empty()) {
    connect += ' ';
    connect += gateway_origin;
  }
  return "default-src 'self'; base-uri 'none'; connect-src " + connect +
         "; font-src 'self' data:; frame-ancestors 'none'; img-src 'self' blob: data:; object-src 'none'; "
         "style-src 'self' 'unsafe-inline'";
}

Result<std::string> gateway_origin_of(std::string_view url) {
  auto parsed = Url::parse(url);
  if (!parsed.ok()) return Error{"not a valid URL (" + parsed.error() + ")"};
  if (parsed->scheme() != "https") return Error{"the gateway must be an https URL"};
  if (!parsed->has_host() || parsed->hostname().empty()) return Error{"the gateway URL names no host"};
  if (parsed->has_credentials() || parsed->has_query() || parsed->has_fragment())
    return Error{"the gateway URL must carry no user name, password, query or fragment"};
  if (parsed->pathname() != "/") return Error{"the gateway setting is an origin and takes no path"};
  std::string origin = parsed->origin();
  // The origin goes into a header as one source expression: host names may
  // hold characters (";", ",", "'") that would end it.
  for (char c : origin.substr(8))
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
      return Error{"the gateway host name holds a character a policy cannot carry"};
  return origin;
}

Result<std::string> gateway_origin_setting() {
  const char* given = std::getenv("PELLARK_GATEWAY_URL");
  // An unset or empty variable gives the default without any check.
  if (!given || !*given) return std::string(DEFAULT_GATEWAY_ORIGIN);
  auto origin = gateway_origin_of(given);
  // The message gets the variable's name in front, for example "PELLARK_GATEWAY_URL: the gateway
  // must be an https URL".
  if (!origin.ok()) return Error{"PELLARK_GATEWAY_URL: " + origin.error()};
  return origin;
}

std::string page_config_script(const PageSettings& settings) {
  std::string out = "window.PELLARK_CONFIG = Object.freeze({\"gatewayOrigin\":";
  write_json_string(out, settings.gateway_origin);
  if (!settings.gateway_forward.empty()) {
    out += ",\"gatewayForward\":";
    write_json_string(out, settings.gateway_forward);
  }
  out += ",\"privateSites\":";
  out += settings.private_sites ? "true" : "false";
  out += "});\n";
  return out;
}

}  // namespace pellark
