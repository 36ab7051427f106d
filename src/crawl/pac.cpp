/*
 * Turns a proxy auto-configuration script into proxy URLs and a direct flag.
 * request_pac_resolution checks the script's size and the test URL, posts both as JSON to the
 * renderer, and hands the returned text to parse_pac_result. parse_pac_result splits the text into
 * directives, maps each keyword to a scheme and checks every proxy with the same parser used for
 * other proxy entries. resolve_proxy_pac fills in the default renderer URL. Error texts pass
 * through mask_proxy_entry or redact_proxy_credentials.
 */
#include "crawl/pac.hpp"

#include <algorithm>
#include <vector>

#include "crawl/client_pool.hpp"
#include "crawl/crawl_settings.hpp"
#include "crawl/http.hpp"
#include "crawl/proxy_entry.hpp"
#include "crawl/proxy_pool.hpp"
#include "crawl/renderer.hpp"
#include "crawl/renderer_access.hpp"
#include "lib/json.hpp"
#include "lib/text.hpp"
#include "lib/url.hpp"
#include "records/service_replies.hpp"

namespace pellark {

namespace {

// ASCII white space only, without depending on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Runs of white space collapse, and leading or trailing space yields no empty word: " PROXY  a:1 "
// gives "PROXY" and "a:1".
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Only a-z change, which makes keyword matching case-insensitive: "proxy" matches PROXY.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<std::string_view> pac_scheme(std::string_view keyword) {
  if (keyword == "PROXY" || keyword == "HTTP") return "http";
  if (keyword == "HTTPS") return "https";
  if (keyword == "SOCKS" || keyword == "SOCKS5") return "socks5";
  if (keyword == "SOCKS5H") return "socks5h";
  return std::nullopt;
}

}  // namespace

Result<PacResolution> parse_pac_result(std::string_view result) {
  PacResolution resolution;
  resolution.allowsDirect = false;
  std::size_t start = 0;
  // `<=` lets the part after the last ';' be read, even when it is empty. start = end + 1 then
  // passes size and ends the loop.
  while (start <= result.size()) {
    std::size_t end = result.find(';', start);
    if (end == std::string_view::npos) end = result.size();
    const std::string_view directive = trim(result.substr(start, end - start));
    start = end + 1;
    if (directive.empty()) continue;
    const auto words = split_words(directive);
    if (words.empty()) continue;
    const std::string keyword = ascii_upper(words[0]);
    if (keyword == "DIRECT") {
      resolution.allowsDirect = true;
      continue;
    }
    // An answer's endpoint may carry the proxy's user name and password:
    // what a failure echoes never does.
    if (words.size() < 2) return Error{"PAC directive requires an endpoint: " + mask_proxy_entry(directive)};
    const std::string endpoint(words[1]);
    // The endpoint is checked before the keyword. Thus "FOO host" is reported as an invalid
    // endpoint (it has no ':'), and "FOO a:1" as unsupported. A third word, as in "PROXY a:1 b",
    // is refused.
    if (words.size() > 2 || endpoint.find(':') == std::string::npos)
      return Error{"Invalid PAC proxy endpoint: " + mask_proxy_entry(endpoint)};
    const auto scheme = pac_scheme(keyword);
    if (!scheme) return Error{"Unsupported PAC directive: " + mask_proxy_entry(keyword)};
    // Read as every proxy entry is, so the crawl reads it again alike.
    std::string proxy = std::string(*scheme) + "://" + endpoint;
    if (!parse_proxy_entry(proxy).ok()) return Error{"Invalid PAC proxy endpoint: " + mask_proxy_entry(endpoint)};
    if (std::find(resolution.proxies.begin(), resolution.proxies.end(), proxy) == resolution.proxies.end())
      resolution.proxies.push_back(std::move(proxy));
  }
  // Input made only of blanks and ';' reaches here with nothing and is refused.
  if (resolution.proxies.empty() && !resolution.allowsDirect)
    return Error{"PAC returned no usable PROXY, SOCKS or DIRECT directive"};
  resolution.raw = std::string(trim(result));
  return resolution;
}

Result<PacResolution> request_pac_resolution(std::string_view renderer_url, std::string_view test_url,
                                             std::string_view script, const HostResolver& resolver) {
  // The size is counted in bytes of the script.
  if (is_blank(script) || script.size() > PAC_SCRIPT_MAX_BYTES)
    return Error{"PAC script must contain 1–100,000 characters"};
  auto url = Url::parse(test_url);
  if (!url) return Error{"Enter a valid absolute PAC test URL"};
  // The test URL must pass the public-destination check, with the caller's resolver, before the
  // renderer is asked.
  TRY(validate_public_url(*url, resolver));

  // write_json_string escapes both values, giving {"script":...,"url":...}.
  std::string body = "{\"script\":";
  write_json_string(body, script);
  body += ",\"url\":";
  write_json_string(body, test_url);
  body += '}';

  auto reply = call_renderer_service(renderer_url, "/resolve-pac", std::move(body), PAC_RESOLUTION_TIMEOUT,
                                     "PAC resolver is unavailable: ", "PAC resolution failed: ");
  // The renderer's answer to a failed evaluation may quote the script's
  // result, proxy credentials included.
  if (!reply) return Error{redact_proxy_credentials(reply.error())};
  // Only the output's result text goes on to parse_pac_result.
  TRY_ASSIGN(PacOutput output, pac_output_from_json(*reply));
  return parse_pac_result(output.result);
}

Result<PacResolution> resolve_proxy_pac(const std::string& targetUrl, const std::string& pacScript,
                                        const std::optional<std::string>& rendererUrl) {
  // Uses the default resolver, resolve_with_system.
  return request_pac_resolution(rendererUrl.value_or(default_renderer_url()), targetUrl, pacScript);
}

}  // namespace pellark
