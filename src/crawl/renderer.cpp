#include "crawl/renderer.hpp"

#include "crawl/client_pool.hpp"
#include "crawl/credential_scope.hpp"
#include "crawl/proxy_pool.hpp"
#include "crawl/renderer_access.hpp"
#include "lib/json.hpp"
#include "lib/text.hpp"

namespace pellark {

namespace {
constexpr std::size_t MAX_RENDERER_REASON_CHARS = 300;
}  // namespace

std::string render_request_json(const RenderRequest& r) {
  std::string out = "{\"url\":";
  write_json_string(out, r.url);
  if (r.start_url) {
    out += ",\"startUrl\":";
    write_json_string(out, *r.start_url);
  }
  out += ",\"userAgent\":";
  write_json_string(out, r.user_agent);
  out += ",\"timeout\":";
  write_json_u64(out, r.timeout_secs);
  if (r.headers) {
    out += ",\"headers\":{";
    bool first = true;
    for (const auto& [name, value] : *r.headers) {
      if (!first) out += ',';
      first = false;
      write_json_string(out, name);
      out += ':';
      write_json_string(out, value);
    }
    out += '}';
  }
  if (r.send_extraction_script) {
    out += ",\"extractionScript\":";
    if (r.extraction_script) {
      write_json_string(out, *r.extraction_script);
    } else {
      out += "null";
    }
  }
  if (r.screenshot) out += ",\"screenshot\":true";
  if (r.cookies) {
    out += ",\"cookies\":[";
    bool first = true;
    for (const StoredCookie& cookie : *r.cookies) {
      if (!first) out += ',';
      first = false;
      out += "{\"name\":";
      write_json_string(out, cookie.name);
      out += ",\"value\":";
      write_json_string(out, cookie.value);
      out += ",\"path\":";
      write_json_string(out, cookie.path);
      out += cookie.secure ? ",\"secure\":true}" : ",\"secure\":false}";
    }
    out += ']';
  }
  if (r.proxy) {
    const auto optional_text = [&out](const std::optional<std::string>& text) {
      if (text) {
        write_json_string(out, *text);
      } else {
        out += "null";
      }
    };
    out += ",\"proxy\":{\"scheme\":";
    write_json_string(out, r.proxy->scheme);
    out += ",\"host\":";
    write_json_string(out, r.proxy->host);
    out += ",\"port\":";
    write_json_u64(out, r.proxy->port);
    out += ",\"username\":";
    optional_text(r.proxy->username);
    out += ",\"password\":";
    optional_text(r.proxy->password);
    out += '}';
  }
  out += '}';
  return out;
}

std::string renderer_refusal_text(const HttpResponse& reply) {
  std::string text = "Renderer returned HTTP " + std::to_string(reply.status);
  if (reply.body_error) return text;
  // The renderer answers a failure with a line of plain text that says why.
  std::string reason = response_text(reply);
  reason = std::string(trim(reason.substr(0, reason.find('\n'))));
  if (reason.empty() || reason.front() == '{' || reason.front() == '<') return text;
  return text + ": " + std::string(truncate_chars(reason, MAX_RENDERER_REASON_CHARS));
}

Result<RenderOutput> request_render(const HttpClient& renderer, std::string_view renderer_url,
                                    const RenderRequest& request) {
  auto reply = send_to_renderer(
      renderer, renderer_url, json_post(std::string(renderer_url), render_request_json(request)), request.interactive);
  if (!reply) return Error{"Renderer unavailable: " + reply.error()};
  if (reply->status < 200 || reply->status > 299) return Error{renderer_refusal_text(*reply)};
  if (reply->body_error) return Error{*reply->body_error};
  return render_output_from_json(response_text(*reply));
}

std::vector<StoredCookie> cookie_header_pairs(std::string_view header) {
  std::vector<StoredCookie> out;
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    const std::string_view piece = trim(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = trim(piece.substr(0, equals));
    if (name.empty()) continue;
    out.push_back({std::string(name), std::string(trim(piece.substr(equals + 1))), "/", false});
  }
  return out;
}

RenderRequest crawl_render_request(const CrawlSettings& settings, const Url& url, const HttpClient* fetcher) {
  RenderRequest request;
  request.url = url.href();
  request.start_url = settings.given_start_url.href();
  request.user_agent = settings.options.userAgent.value_or(DEFAULT_USER_AGENT);
  request.timeout_secs = settings.timeout_secs;
  request.extraction_script = settings.extraction_script;
  // The session goes only where the crawl's credentials may go, judged for
  // the page (the renderer judges every further request of it alike).
  const auto scope = CredentialScope::of(settings.given_start_url);
  request.headers = std::map<std::string, std::string>{};
  if (scope && scope->sends(CrawlCredential::kHeader, url))
    request.headers = settings.options.customHeaders.value_or(std::map<std::string, std::string>{});
  // The session the core's fetch of the page carried: the crawl's own
  // Cookie header goes out alone when it is set (the store is then off).
  // Each cookie is set as the browser must get it for this crawl.
  if (scope && scope->sends(CrawlCredential::kCookie, url)) {
    const std::optional<std::string>& cookie_text = settings.options.cookies;
    std::vector<StoredCookie> cookies;
    if (cookie_text && !is_blank(*cookie_text)) {
      cookies = cookie_header_pairs(*cookie_text);
    } else if (fetcher) {
      cookies = fetcher->cookies_for(request.url);
    }
    for (StoredCookie& cookie : cookies) cookie = scope->browser_cookie(std::move(cookie));
    if (!cookies.empty()) request.cookies = std::move(cookies);
  }
  if (fetcher) request.proxy = fetcher->proxy_for(request.url);
  return request;
}

Status check_render_proxies(const CrawlSettings& settings, const HttpPool& pool) {
  if (!settings.render_javascript && !settings.extraction_script) return {};
  for (std::size_t i = 0; i < pool.size(); ++i) {
    const auto proxy = pool.client(i).proxy_for(settings.start_url.href());
    if (proxy && proxy->is_socks()) {
      return Error{settings.render_javascript ? RENDERING_SOCKS_TEXT : EXTRACTION_SOCKS_TEXT};
    }
  }
  return {};
}

Result<RenderOutput> render_page(const HttpClient& renderer, const CrawlSettings& settings, const Url& url,
                                 const HttpClient* fetcher) {
  const RenderRequest request = crawl_render_request(settings, url, fetcher);
  auto output = request_render(renderer, settings.renderer_url, request);
  if (!output) return Error{redact_proxy_credentials(output.error(), request.proxy)};
  return output;
}

Result<std::string> call_renderer_service(std::string_view renderer_url, std::string_view path, std::string json_body,
                                          std::chrono::milliseconds timeout, std::string_view unavailable_prefix,
                                          std::string_view failed_prefix) {
  HttpClientOptions options;
  options.cookie_store = false;
  options.timeout = timeout;
  TRY_ASSIGN(HttpClient client, HttpClient::create(std::move(options)));
  auto reply = send_to_renderer(client, renderer_url,
                                json_post(renderer_base(renderer_url) + std::string(path), std::move(json_body)), true);
  if (!reply) return Error{std::string(unavailable_prefix) + reply.error()};
  if (reply->status < 200 || reply->status > 299)
    return Error{std::string(failed_prefix) + (reply->body_error ? std::string() : response_text(*reply))};
  if (reply->body_error) return Error{*reply->body_error};
  return response_text(*reply);
}

}  // namespace pellark
