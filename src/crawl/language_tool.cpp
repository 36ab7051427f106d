/*
 * Sends page text to a grammar-check service and turns its JSON reply into short issue lines.
 * fetch_language_tool_reply checks the endpoint, posts the form and returns the body only for a
 * 2xx reply that was read whole. parse_language_tool_response decodes that body and formats a
 * capped list. check_language_tool runs the two in order.
 */
#include "crawl/language_tool.hpp"

#include "crawl/http.hpp"
#include "lib/text.hpp"
#include "lib/url.hpp"
#include "records/service_replies.hpp"

namespace pellark {

Result<std::string> fetch_language_tool_reply(const std::string& endpoint, const std::string& language,
                                              const std::string& text) {
  auto url = Url::parse(endpoint);
  if (!url.ok()) return Error{"LanguageTool URL must be absolute"};
  if (url->scheme() != "http" && url->scheme() != "https") return Error{"LanguageTool URL must use HTTP or HTTPS"};
  HttpClientOptions options;
  options.timeout = LANGUAGE_TOOL_TIMEOUT;
  options.max_redirects = 10;
  options.max_body_bytes = LANGUAGE_TOOL_MAX_REPLY_BYTES;
  TRY_ASSIGN(HttpClient client, HttpClient::create(std::move(options)));
  HttpRequest request = form_post(url->href(), {{"text", text}, {"language", language}});
  request.local_service = true;
  auto reply = http_send(client, request);
  if (!reply.ok()) return Error{"LanguageTool request failed: " + reply.error()};
  // The status is checked before the size and read errors, so an error status is reported even
  // when its body was too large or unreadable.
  if (reply->status < 200 || reply->status > 299) {
    std::string message = "LanguageTool returned HTTP " + std::to_string(reply->status);
    // Example: a 503 reply gives "LanguageTool returned HTTP 503", followed by the reason phrase
    // when status_reason knows one.
    if (auto reason = status_reason(reply->status); !reason.empty()) message += " " + std::string(reason);
    return Error{message};
  }
  if (reply->body_too_large) return Error{"LanguageTool response exceeds 2 MiB"};
  if (reply->body_error) return Error{"Could not read LanguageTool response: " + *reply->body_error};
  return std::move(reply->body);
}

Result<std::vector<std::string>> parse_language_tool_response(std::string_view body) {
  auto reply = language_tool_response_from_json(body);
  if (!reply.ok()) return Error{"Invalid LanguageTool response: " + reply.error()};
  constexpr std::size_t max_issues = 100, max_suggestions = 3;
  std::vector<std::string> issues;
  for (const auto& match : reply->matches) {
    // Matches past the hundredth are dropped without notice, so the list never holds more than 100
    // issues.
    if (issues.size() == max_issues) break;
    std::string issue = match.rule.id + ": ";
    // A short message that is blank falls back to the full message.
    issue += is_blank(match.short_message) ? match.message : match.short_message;
    if (auto context = trim(match.context.text); !context.empty()) {
      issue += " \u2014 ";
      issue += context;
    }
    if (!match.replacements.empty()) {
      issue += " (suggest: ";
      // Example: replacements a, b, c, d give " (suggest: a, b, c)"; the fourth is dropped.
      for (std::size_t i = 0; i < match.replacements.size() && i < max_suggestions; ++i) {
        if (i) issue += ", ";
        issue += match.replacements[i].value;
      }
      issue += ")";
    }
    issues.push_back(std::move(issue));
  }
  return issues;
}

Result<std::vector<std::string>> check_language_tool(const std::string& endpoint, const std::string& language,
                                                     const std::string& text) {
  TRY_ASSIGN(std::string body, fetch_language_tool_reply(endpoint, language, text));
  return parse_language_tool_response(body);
}

}  // namespace pellark
