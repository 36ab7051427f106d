#include "crawl/renderer.hpp"

#include "crawl/client_pool.hpp"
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
