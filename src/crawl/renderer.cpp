#include "crawl/renderer.hpp"

#include "crawl/client_pool.hpp"
#include "crawl/renderer_access.hpp"
#include "lib/json.hpp"

namespace pellark {

std::string render_request_json(const RenderRequest& r) {
  std::string out = "{\"url\":";
  write_json_string(out, r.url);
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
  out += '}';
  return out;
}

Result<RenderOutput> request_render(const HttpClient& renderer, std::string_view renderer_url,
                                    const RenderRequest& request) {
  auto headers = renderer_call_headers(renderer_url, request.interactive);
  if (!headers) return Error{"Renderer unavailable: " + headers.error()};
  HttpRequest post = json_post(std::string(renderer_url), render_request_json(request));
  post.headers.insert(post.headers.end(), headers->begin(), headers->end());
  post.local_service = true;
  auto reply = http_send(renderer, post);
  if (!reply) return Error{"Renderer unavailable: " + reply.error()};
  if (reply->status < 200 || reply->status > 299)
    return Error{"Renderer returned HTTP " + std::to_string(reply->status)};
  if (reply->body_error) return Error{*reply->body_error};
  return render_output_from_json(response_text(*reply));
}

RenderRequest crawl_render_request(const CrawlSettings& settings, const Url& url) {
  RenderRequest request;
  request.url = url.href();
  request.user_agent = settings.options.userAgent.value_or(DEFAULT_USER_AGENT);
  request.timeout_secs = settings.timeout_secs;
  request.headers = settings.options.customHeaders.value_or(std::map<std::string, std::string>{});
  request.extraction_script = settings.extraction_script;
  return request;
}

std::optional<RenderOutput> render_page(const HttpClient& renderer, const CrawlSettings& settings, const Url& url) {
  auto output = request_render(renderer, settings.renderer_url, crawl_render_request(settings, url));
  if (!output) return std::nullopt;
  return std::move(output).value();
}

Result<std::string> call_renderer_service(std::string_view renderer_url, std::string_view path, std::string json_body,
                                          std::chrono::milliseconds timeout, std::string_view unavailable_prefix,
                                          std::string_view failed_prefix) {
  auto headers = renderer_call_headers(renderer_url, true);
  if (!headers) return Error{std::string(unavailable_prefix) + headers.error()};
  HttpClientOptions options;
  options.cookie_store = false;
  options.timeout = timeout;
  TRY_ASSIGN(HttpClient client, HttpClient::create(std::move(options)));
  HttpRequest request = json_post(renderer_base(renderer_url) + std::string(path), std::move(json_body));
  request.headers.insert(request.headers.end(), headers->begin(), headers->end());
  request.local_service = true;
  auto reply = http_send(client, request);
  if (!reply) return Error{std::string(unavailable_prefix) + reply.error()};
  if (reply->status < 200 || reply->status > 299)
    return Error{std::string(failed_prefix) + (reply->body_error ? std::string() : response_text(*reply))};
  if (reply->body_error) return Error{*reply->body_error};
  return response_text(*reply);
}

}  // namespace pellark
