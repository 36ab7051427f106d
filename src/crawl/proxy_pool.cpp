#include "crawl/proxy_pool.hpp"

#include <re2/re2.h>

#include <algorithm>

#include "crawl/http.hpp"
#include "lib/text.hpp"

namespace pellark {

std::string mask_url_userinfo(std::string_view url) {
  // After "scheme://" when the text has one, else from its start; the
  // authority ends at the first "/", "\\", "?" or "#", its user information
  // at the last "@" inside it (a password may itself hold "@").
  std::size_t start = 0;
  if (auto sep = url.find("://");
      sep != std::string_view::npos && sep > 0 && url.substr(0, sep).find_first_of("/?#@\\") == std::string_view::npos)
    start = sep + 3;
  const std::size_t end = std::min(url.find_first_of("/?#\\", start), url.size());
  const std::size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + "***" + std::string(url.substr(start + at));
}

Result<std::vector<ProxyEntry>> parse_proxy_urls(std::optional<std::string_view> text) {
  std::vector<ProxyEntry> out;
  if (!text) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.empty()) continue;
    TRY_ASSIGN(ProxyEntry entry, parse_proxy_entry(line));
    out.push_back(std::move(entry));
  }
  return out;
}

std::string redact_proxy_credentials(std::string_view text, const std::vector<ProxyEntry>& proxies) {
  // scheme "://" userinfo "@": the userinfo goes, the rest stays. The
  // userinfo runs to the authority's last "@" (a password may hold one).
  static const re2::RE2 userinfo(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^/?#\s]*@)");
  // "user:password@" with no scheme before it, at the start of a word.
  static const re2::RE2 bare_userinfo(R"((^|[\s'"(<\[,;=])[^\s/?#@'"()<>\[\],;=:]+:[^\s/?#'"<>]*@)");
  std::string out(text);
  // The known credentials first, whatever their characters: the patterns
  // below cannot tell where a password holding "/", "?" or "#" ends.
  auto mask = [&](std::string_view secret) {
    if (secret.size() < 4) return;  // shorter ones would garble the text
    for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3))
      out.replace(at, secret.size(), "***");
  };
  for (const ProxyEntry& proxy : proxies) {
    for (const auto& part : {proxy.password, proxy.username}) {
      if (!part) continue;
      mask(*part);
      for (EncodeSet set : {EncodeSet::userinfo, EncodeSet::component}) {
        std::string encoded;
        percent_encode_append(encoded, *part, set);
        mask(encoded);
      }
    }
  }
  RE2::GlobalReplace(&out, userinfo, R"(\1)");
  RE2::GlobalReplace(&out, bare_userinfo, R"(\1***@)");
  return out;
}

std::string redact_proxy_credentials(std::string_view text, const std::optional<ProxyEntry>& proxy) {
  return redact_proxy_credentials(text, proxy ? std::vector<ProxyEntry>{*proxy} : std::vector<ProxyEntry>{});
}

Result<ProxyDiagnostic> probe_proxy(const ProxyEntry& proxy, const Url& target) {
  ProxyDiagnostic probe;
  probe.proxy = proxy.address();
  auto started = std::chrono::steady_clock::now();
  HttpClientOptions options;
  options.proxy = proxy;
  options.timeout = PROXY_PROBE_TIMEOUT;
  options.max_redirects = PROXY_PROBE_MAX_REDIRECTS;
  options.cookie_store = false;
  TRY_ASSIGN(HttpClient client, HttpClient::create(std::move(options)));
  HttpRequest request;
  request.url = target.href();
  request.read_body = false;
  auto reply = http_send(client, request);
  probe.latencyMs = static_cast<u128>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  if (reply.ok()) {
    probe.reachable = true;
    probe.status = static_cast<std::uint16_t>(reply->status);
  } else {
    probe.error = redact_proxy_credentials(reply.error(), proxy);
  }
  return probe;
}

Result<std::vector<ProxyDiagnostic>> probe_proxy_list(std::optional<std::string_view> proxy_urls,
                                                      std::string_view target_url, const HostResolver& resolver) {
  TRY_ASSIGN(auto proxies, parse_proxy_urls(proxy_urls));
  if (proxies.empty()) return Error{"Add at least one HTTP(S), SOCKS5 or SOCKS5H proxy URL"};
  auto target = Url::parse(target_url);
  if (!target.ok()) return Error{"Enter a valid absolute diagnostic URL"};
  TRY(validate_public_url(*target, resolver));
  std::vector<ProxyDiagnostic> probes;
  probes.reserve(proxies.size());
  for (const auto& proxy : proxies) {
    TRY_ASSIGN(auto probe, probe_proxy(proxy, *target));
    probes.push_back(std::move(probe));
  }
  return probes;
}

}  // namespace pellark
