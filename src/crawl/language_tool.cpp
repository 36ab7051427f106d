#include "crawl/language_tool.hpp"

#include "crawl/http.hpp"

namespace pellark {

Result<std::string> post_language_tool_check(const std::string& endpoint_url,
                                             const std::string& language, const std::string& text) {
  HttpClientOptions options;
  options.timeout = LANGUAGE_TOOL_TIMEOUT;
  options.max_redirects = 10;
  options.max_body_bytes = LANGUAGE_TOOL_MAX_REPLY_BYTES;
  TRY_ASSIGN(HttpClient client, HttpClient::create(std::move(options)));
  HttpRequest request = form_post(endpoint_url, {{"text", text}, {"language", language}});
  request.local_service = true;
  auto reply = http_send(client, request);
  if (!reply.ok()) return Error{"LanguageTool request failed: " + reply.error()};
  if (reply->status < 200 || reply->status > 299) {
    std::string text = "LanguageTool returned HTTP " + std::to_string(reply->status);
    if (auto reason = status_reason(reply->status); !reason.empty()) text += " " + std::string(reason);
    return Error{text};
  }
  if (reply->body_too_large) return Error{"LanguageTool response exceeds 2 MiB"};
  if (reply->body_error) return Error{"Could not read LanguageTool response: " + *reply->body_error};
  return std::move(reply->body);
}

}  // namespace pellark
