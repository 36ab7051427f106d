/*
 * Asks a renderer service to run a list of browser actions on a login page, then turns the cookies
 * it captured into one Cookie header for the login URL's host. capture_browser_session supplies
 * the default renderer URL and the system resolver. request_browser_session checks the URL and the
 * actions, builds the JSON request and reads the reply. cookie_header_for_host keeps only the
 * cookies whose domain matches that host.
 */
#include "tools/browser_session.hpp"

#include "crawl/crawl_settings.hpp"
#include "crawl/renderer.hpp"
#include "crawl/renderer_access.hpp"
#include "lib/url.hpp"

namespace pellark {

// Leading dots of a cookie domain are dropped, then the host must equal the domain or end with "."
// plus the domain. For domain ".example.com", "example.com" and "a.example.com" match, while
// "badexample.com" does not because the character before the suffix is "b". Kept cookies are
// joined as "name=value; name=value" in input order, and the count covers kept cookies only.
std::pair<std::string, std::size_t> cookie_header_for_host(std::string_view host,
                                                           std::vector<BrowserSessionCookie> cookies) {
  std::string header;
  std::size_t count = 0;
  for (const BrowserSessionCookie& cookie : cookies) {
    std::string_view domain = cookie.domain;
    while (domain.starts_with('.')) domain.remove_prefix(1);
    const bool kept = host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                                         host[host.size() - domain.size() - 1] == '.');
    if (!kept) continue;
    if (count > 0) header += "; ";
    header += cookie.name;
    header += '=';
    header += cookie.value;
    ++count;
  }
  return {std::move(header), count};
}

Result<CapturedBrowserSession> request_browser_session(std::string_view renderer_url, const std::string& loginUrl,
                                                       const JsonValue& actions, const HostResolver& resolver) {
  auto login = Url::parse(loginUrl);
  if (!login) return Error{"Enter a valid absolute login URL"};
  // The login URL is checked against the resolver before the renderer is asked to open it; the
  // actions are then limited both by count and by the size of their JSON text.
  TRY(validate_public_url(*login, resolver));
  if (!actions.is_array()) return Error{"Session actions must be a JSON array"};
  if (actions.array_items().size() > SESSION_MAX_ACTIONS) return Error{"A session may contain at most 30 actions"};
  const std::string actions_text = to_json_text(actions);
  if (actions_text.size() > SESSION_MAX_ACTION_BYTES) return Error{"Session actions exceed 100,000 bytes"};

  // The login URL is sent as given, escaped by write_json_string, not in its parsed form.
  std::string body = "{\"actions\":" + actions_text + ",\"url\":";
  write_json_string(body, loginUrl);
  body += '}';
  TRY_ASSIGN(std::string reply,
             call_renderer_service(renderer_url, "/capture-session", std::move(body), SESSION_CAPTURE_TIMEOUT,
                                   "Browser session renderer is unavailable: ", "Browser session capture failed: "));
  TRY_ASSIGN(BrowserSessionOutput output, browser_session_output_from_json(reply));
  // Cookies are matched against the login URL's host, not finalUrl's, so cookies set only for a
  // host reached later are dropped from the header.
  auto [header, count] = cookie_header_for_host(login->hostname(), std::move(output.cookies));
  CapturedBrowserSession session;
  session.finalUrl = std::move(output.finalUrl);
  session.cookieHeader = std::move(header);
  session.cookieCount = count;
  session.screenshotDataUrl = std::move(output.screenshotDataUrl);
  return session;
}

Result<CapturedBrowserSession> capture_browser_session(const std::string& loginUrl, const JsonValue& actions,
                                                       const std::optional<std::string>& rendererUrl) {
  return request_browser_session(rendererUrl.value_or(default_renderer_url()), loginUrl, actions, resolve_with_system);
}

}  // namespace pellark
