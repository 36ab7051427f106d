/*
 * Builds a one-off HTTP client for a single proxy and times one request through it that does not
 * read the body, turning a failed send into a probe result rather than an error.
 */
#include "tools/proxy_pool.hpp"

#include "crawl/http.hpp"

namespace pellark {

Result<ProxyProbe> probe_proxy(const std::string& proxy_url, const std::string& target_url) {
  auto started = std::chrono::steady_clock::now();
  HttpClientOptions options;
  options.proxy = proxy_url;
  options.timeout = PROXY_PROBE_TIMEOUT;
  options.max_redirects = PROXY_PROBE_MAX_REDIRECTS;
  options.cookie_store = false;
  TRY_ASSIGN(HttpClient client, HttpClient::create(std::move(options)));
  HttpRequest request;
  request.url = target_url;
  request.read_body = false;
  auto reply = http_send(client, request);
  ProxyProbe probe;
  // This is taken after the send returns, so it includes building the client and every followed
  // redirect.
  probe.latency_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - started)
                                                    .count());
  if (reply.ok()) {
    probe.reachable = true;
    probe.status = reply->status;
  } else {
    probe.error = reply.error();
  }
  return probe;
}

}  // namespace pellark
