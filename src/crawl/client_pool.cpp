#include "crawl/client_pool.hpp"

#include "lib/text.hpp"

namespace pellark {

Result<HttpPool> build_client_pool(const HttpClientOptions& base, const std::vector<std::string>& proxy_urls,
                                   bool direct_allowed) {
  std::vector<std::string> entries = proxy_urls;  // "" stands for direct
  if (entries.empty() || direct_allowed) entries.emplace_back();
  std::vector<HttpClient> clients;
  clients.reserve(entries.size());
  for (const auto& proxy : entries) {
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

Status check_renderer_health(std::string_view renderer_url, bool render_javascript, HttpPool& pool) {
  if (!render_javascript) return {};
  HttpRequest request;
  request.url = renderer_base(renderer_url) + "/health";
  request.local_service = true;
  request.read_body = false;
  auto reply = pool.perform(0, request);
  if (!reply.ok() || reply->status < 200 || reply->status > 299) return Error{RENDERER_UNAVAILABLE_TEXT};
  return {};
}

Status perform_form_login(std::string_view login_url, const FormPairs& login_fields, std::string_view cookies,
                          std::string_view crawl_host, HttpPool& pool, const HostResolver& resolver) {
  if (is_blank(login_url)) return {};
  auto url = Url::parse(login_url);
  if (!url.ok()) return Error{"Enter a valid absolute login URL"};
  TRY(validate_public_url(*url, resolver));
  if (!url->has_host() || url->hostname() != crawl_host)
    return Error{"Form authentication URL must use the crawled hostname"};
  if (login_fields.empty()) {
    if (!is_blank(cookies)) return {};
    return Error{"Add form login fields or capture a browser cookie session"};
  }
  HttpRequest request = form_post(url->href(), login_fields);
  request.read_body = false;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    auto reply = pool.perform(i, request);
    if (!reply.ok()) return Error{"Form login failed: " + reply.error()};
    if (reply->status < 200 || reply->status > 399)
      return Error{"Form login returned HTTP " + std::to_string(reply->status)};
  }
  return {};
}

}  // namespace pellark
