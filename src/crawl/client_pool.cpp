/*
 * Sets up the network side of a crawl before its first page request. The proxy entries come from a
 * manual list or from a PAC evaluation, and each entry becomes one client of the pool, all built
 * from the same crawl client options. The renderer gets a client of its own, without the site's
 * headers or a cookie store. prepare_crawl runs the steps in a fixed order and stops at the first
 * failure: settings, proxies, pool, render-proxy check, renderer client, form login, renderer
 * health and custom robots rules. The proxy list is handed out of the inner step as soon as it is
 * resolved, so that any later error text can be redacted against it.
 */
#include "crawl/client_pool.hpp"

#include "crawl/pac.hpp"
#include "crawl/proxy_pool.hpp"
#include "crawl/renderer.hpp"
#include "crawl/renderer_access.hpp"
#include "lib/text.hpp"

namespace pellark {

// The pool is never empty. No proxies gives entries [nullopt], one direct client; two proxies with
// direct_allowed gives [p1, p2, nullopt], three clients with the direct one last. The first client
// that fails to build ends the whole pool with its error.
Result<HttpPool> build_client_pool(const HttpClientOptions& base, const std::vector<ProxyEntry>& proxies,
                                   bool direct_allowed) {
  std::vector<std::optional<ProxyEntry>> entries(proxies.begin(), proxies.end());  // nullopt: direct
  if (entries.empty() || direct_allowed) entries.emplace_back();
  std::vector<HttpClient> clients;
  clients.reserve(entries.size());
  for (const auto& proxy : entries) {
    // Each client starts from a fresh copy of base, so the proxy is the only thing that differs
    // between clients.
    HttpClientOptions options = base;
    options.proxy = proxy;
    TRY_ASSIGN(HttpClient client, HttpClient::create(std::move(options)));
    clients.push_back(std::move(client));
  }
  return HttpPool::create(std::move(clients));
}

std::string renderer_base(std::string_view renderer_url) {
  while (renderer_url.ends_with("/render")) renderer_url.remove_suffix(7);
  return std::string(renderer_url);
}

// With rendering off no request is made and the check passes. A transport failure yields the bare
// unavailable text, while a reply outside 200..299 gets the renderer's refusal text appended.
Status check_renderer_health(std::string_view renderer_url, bool render_javascript, const HttpClient& renderer) {
  if (!render_javascript) return {};
  HttpRequest request;
  request.url = renderer_base(renderer_url) + "/health";
  auto reply = send_to_renderer(renderer, renderer_url, std::move(request), false);
  if (!reply.ok()) return Error{RENDERER_UNAVAILABLE_TEXT};
  // Our renderer's own reason follows (such as Chromium's when it cannot
  // start), so that whoever reads the crawl's error sees why.
  if (reply->status < 200 || reply->status > 299)
    return Error{std::string(RENDERER_UNAVAILABLE_TEXT) + " " + renderer_refusal_text(*reply)};
  return {};
}

Status perform_form_login(std::string_view login_url, const FormPairs& login_fields, std::string_view cookies,
                          const Url& start_url, HttpPool& pool, const HostResolver& resolver) {
  if (is_blank(login_url)) return {};
  // The URL is parsed and put through the outbound check before the credential scope judges it, so
  // an invalid or disallowed target is refused before the origin rule applies.
  auto url = Url::parse(login_url);
  if (!url.ok()) return Error{"Enter a valid absolute login URL"};
  TRY(validate_public_url(*url, resolver));
  // The password goes only where the crawl's credentials may go: its origin.
  const auto scope = CredentialScope::of(start_url);
  // Without a scope for the start URL, every login URL is judged as another host and refused; each
  // verdict other than kSent has its own error text.
  switch (scope ? scope->judge(CrawlCredential::kLogin, *url) : CredentialVerdict::kOtherHost) {
    case CredentialVerdict::kSent:
      break;
    case CredentialVerdict::kOtherPort:
      return Error{FORM_LOGIN_PORT_TEXT};
    case CredentialVerdict::kCleartext:
      return Error{FORM_LOGIN_CLEARTEXT_TEXT};
    case CredentialVerdict::kOtherScheme:
      return Error{FORM_LOGIN_SCHEME_TEXT};
    case CredentialVerdict::kOtherHost:
    case CredentialVerdict::kNotWeb:
      return Error{"Form authentication URL must use the crawled hostname"};
  }
  // The scope check has already run, so a login URL outside the crawl's origin is refused even
  // when cookies stand in for the fields.
  if (login_fields.empty()) {
    if (!is_blank(cookies)) return {};
    return Error{"Add form login fields or capture a browser cookie session"};
  }
  HttpRequest request = form_post(url->href(), login_fields);
  // With pools built from crawl_client_options (no automatic redirects), a 3xx answer to the post
  // is not followed, and the range check below accepts it as success.
  request.read_body = false;
  // The first failing client stops the loop, and the clients before it keep the session they
  // already received.
  for (std::size_t i = 0; i < pool.size(); ++i) {
    auto reply = pool.perform(i, request);
    if (!reply.ok()) return Error{"Form login failed: " + reply.error()};
    if (reply->status < 200 || reply->status > 399)
      return Error{"Form login returned HTTP " + std::to_string(reply->status)};
  }
  return {};
}

Result<CrawlProxies> resolve_crawl_proxies(const CrawlSettings& settings, const HostResolver& resolver) {
  const CrawlOptions& o = settings.options;
  CrawlProxies out;
  // The manual list is parsed before the PAC script is looked at, so a malformed proxyUrl fails
  // even when a script is given.
  TRY_ASSIGN(out.proxies, parse_proxy_urls(o.proxyUrl ? std::optional<std::string_view>(*o.proxyUrl) : std::nullopt));
  if (!o.pacScript || is_blank(*o.pacScript)) return out;
  if (!out.proxies.empty()) return Error{"Use either a PAC script or a manual proxy pool, not both"};
  TRY_ASSIGN(PacResolution pac,
             request_pac_resolution(settings.renderer_url, settings.start_url.href(), *o.pacScript, resolver));
  // DIRECT after proxies is the script's fallback for when they fail; the
  // crawl has no fallback, so its traffic goes through the proxies alone.
  // DIRECT alone is a direct crawl.
  for (const std::string& proxy : pac.proxies) {
    TRY_ASSIGN(ProxyEntry entry, parse_proxy_entry(proxy));
    out.proxies.push_back(std::move(entry));
  }
  // PAC proxies [a, b] followed by DIRECT give two clients and direct_allowed false; DIRECT alone
  // gives no proxies and direct_allowed true.
  out.direct_allowed = pac.allowsDirect && out.proxies.empty();
  return out;
}

HttpClientOptions crawl_client_options(const CrawlSettings& settings) {
  HttpClientOptions options;
  options.user_agent = settings.user_agent;
  options.default_headers = settings.default_headers;
  // Credentials are scoped to the start URL as given, the same URL the form login is judged
  // against.
  options.credentials = CredentialScope::of(settings.given_start_url);
  options.cookie_store = true;
  options.timeout = std::chrono::seconds(settings.timeout_secs);
  // Zero means the client itself never follows a redirect.
  options.max_redirects = 0;
  return options;
}

Result<HttpPool> build_client_pool(const CrawlSettings& settings, const CrawlProxies& proxies) {
  return build_client_pool(crawl_client_options(settings), proxies.proxies, proxies.direct_allowed);
}

Result<HttpClient> build_renderer_client(const CrawlSettings& settings) {
  HttpClientOptions options = crawl_client_options(settings);
  options.default_headers.clear();  // the site's, never the renderer's
  // Without a cookie store, cookies set by the renderer's answers are not kept.
  options.cookie_store = false;
  return HttpClient::create(std::move(options));
}

Status perform_form_login(const CrawlSettings& settings, HttpPool& pool, const HostResolver& resolver) {
  const CrawlOptions& o = settings.options;
  FormPairs fields;
  // An absent loginFields becomes an empty list, and an absent loginUrl or cookies becomes an
  // empty string.
  if (o.loginFields) fields.assign(o.loginFields->begin(), o.loginFields->end());
  return perform_form_login(o.loginUrl.value_or(""), fields, o.cookies.value_or(""), settings.given_start_url, pool,
                            resolver);
}

Status check_renderer_health(const CrawlSettings& settings, const HttpClient& renderer) {
  return check_renderer_health(settings.renderer_url, settings.render_javascript, renderer);
}

std::vector<ProxyEntry> pool_proxies(const HttpPool& pool) {
  std::vector<ProxyEntry> proxies;
  // Direct clients carry no proxy and are skipped, so the result can be shorter than the pool.
  for (std::size_t i = 0; i < pool.size(); ++i)
    if (const auto& proxy = pool.client(i).options().proxy) proxies.push_back(*proxy);
  return proxies;
}

namespace {

// proxies_known is filled as soon as the proxies resolve, before the pool is built. A failure in
// the settings or in proxy resolution leaves it empty.
Result<CrawlSetup> prepare_crawl_unredacted(std::string_view start_url, std::uint64_t limit,
                                            const std::optional<CrawlOptions>& options, const HostResolver& resolver,
                                            std::vector<ProxyEntry>& proxies_known) {
  TRY_ASSIGN(CrawlSettings settings, build_crawl_settings(start_url, limit, options, resolver));
  TRY_ASSIGN(CrawlProxies proxies, resolve_crawl_proxies(settings, resolver));
  proxies_known = proxies.proxies;
  TRY_ASSIGN(HttpPool pool, build_client_pool(settings, proxies));
  TRY(check_render_proxies(settings, pool));
  TRY_ASSIGN(HttpClient renderer, build_renderer_client(settings));
  TRY(perform_form_login(settings, pool, resolver));
  TRY(check_renderer_health(settings, renderer));
  TRY_ASSIGN(auto custom_rules,
             parse_custom_robots_rules(settings.options.customRobotsRules.value_or(std::vector<std::string>{})));
  return CrawlSetup{std::move(settings), std::move(pool), std::move(renderer), std::move(custom_rules)};
}

}  // namespace

Result<CrawlSetup> prepare_crawl(std::string_view start_url, std::uint64_t limit,
                                 const std::optional<CrawlOptions>& options, const HostResolver& resolver) {
  // Once the proxies are known (typed or a PAC answer), what the transfer
  // library says about one may name it with its credentials.
  std::vector<ProxyEntry> proxies_known;
  // Only the error path is rewritten, with its text redacted against the proxies known at the
  // moment of failure; a successful set-up is returned as it is.
  auto setup = prepare_crawl_unredacted(start_url, limit, options, resolver, proxies_known);
  if (!setup) return Error{redact_proxy_credentials(setup.error(), proxies_known)};
  return setup;
}

}  // namespace pellark
