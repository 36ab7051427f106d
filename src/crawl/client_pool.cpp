#include "crawl/client_pool.hpp"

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

}  // namespace pellark
