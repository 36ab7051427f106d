// Replies of outside services: the local renderer (rendering, PAC
// evaluation, login capture), a LanguageTool-compatible grammar service and
// the service gateway's notifications feed. Their keys and required members
// are the contract with the service; other members are skipped.
#pragma once

#include "records/record.hpp"

namespace pellark {

// ------------------------------------------------------------- renderer

// `screenshotDataUrl` is a text (null refused), empty when none was sent.
// A session cookie the renderer did not set for a render, and why.
#define PELLARK_RENDER_COOKIE_LEFT_OUT_FIELDS(F) \
  F(Text, name, kRequired)                       \
  F(Text, reason, kRequired)
PELLARK_RECORD(RenderCookieLeftOut, render_cookie_left_out, PELLARK_RENDER_COOKIE_LEFT_OUT_FIELDS)
PELLARK_RECORD_READER(RenderCookieLeftOut, render_cookie_left_out)

#define PELLARK_RENDER_OUTPUT_FIELDS(F)        \
  F(Text, html, kRequired)                     \
  F(Text, finalUrl, kRequired)                 \
  F(U16, status, kRequired)                    \
  F(List<Text>, accessibilityIssues, kDefault) \
  F(List<Text>, javascriptErrors, kDefault)    \
  F(Text, screenshotDataUrl, kDefault)         \
  F(Any, extractionResult, kDefault)           \
  F(Text, extractionError, kDefault)           \
  F(List<Rec<RenderCookieLeftOut>>, cookiesLeftOut, kDefault)
PELLARK_RECORD(RenderOutput, render_output, PELLARK_RENDER_OUTPUT_FIELDS)
PELLARK_RECORD_READER(RenderOutput, render_output)

#define PELLARK_PAC_OUTPUT_FIELDS(F) F(Text, result, kRequired)
PELLARK_RECORD(PacOutput, pac_output, PELLARK_PAC_OUTPUT_FIELDS)
PELLARK_RECORD_READER(PacOutput, pac_output)

#define PELLARK_BROWSER_SESSION_COOKIE_FIELDS(F) \
  F(Text, name, kRequired)                       \
  F(Text, value, kRequired)                      \
  F(Text, domain, kRequired)
PELLARK_RECORD(BrowserSessionCookie, browser_session_cookie, PELLARK_BROWSER_SESSION_COOKIE_FIELDS)
PELLARK_RECORD_READER(BrowserSessionCookie, browser_session_cookie)

#define PELLARK_BROWSER_SESSION_OUTPUT_FIELDS(F)         \
  F(Text, finalUrl, kRequired)                           \
  F(List<Rec<BrowserSessionCookie>>, cookies, kRequired) \
  F(Text, screenshotDataUrl, kRequired)
PELLARK_RECORD(BrowserSessionOutput, browser_session_output, PELLARK_BROWSER_SESSION_OUTPUT_FIELDS)
PELLARK_RECORD_READER(BrowserSessionOutput, browser_session_output)

// ------------------------------------------------------- grammar service

#define PELLARK_LANGUAGE_TOOL_CONTEXT_FIELDS(F) F(Text, text, kDefault)
PELLARK_RECORD(LanguageToolContext, language_tool_context, PELLARK_LANGUAGE_TOOL_CONTEXT_FIELDS)
PELLARK_RECORD_READER(LanguageToolContext, language_tool_context)

#define PELLARK_LANGUAGE_TOOL_REPLACEMENT_FIELDS(F) F(Text, value, kRequired)
PELLARK_RECORD(LanguageToolReplacement, language_tool_replacement, PELLARK_LANGUAGE_TOOL_REPLACEMENT_FIELDS)
PELLARK_RECORD_READER(LanguageToolReplacement, language_tool_replacement)

#define PELLARK_LANGUAGE_TOOL_RULE_FIELDS(F) F(Text, id, kRequired)
PELLARK_RECORD(LanguageToolRule, language_tool_rule, PELLARK_LANGUAGE_TOOL_RULE_FIELDS)
PELLARK_RECORD_READER(LanguageToolRule, language_tool_rule)

// The service sends the short description as "shortMessage"; it is read
// under that name too, "short_message" winning when both are present.
#define PELLARK_LANGUAGE_TOOL_MATCH_FIELDS(F)                   \
  F(Text, message, kRequired)                                   \
  F(Text, short_message, kDefault)                              \
  F(Rec<LanguageToolContext>, context, kDefault)                \
  F(List<Rec<LanguageToolReplacement>>, replacements, kDefault) \
  F(Rec<LanguageToolRule>, rule, kRequired)
PELLARK_RECORD(LanguageToolMatch, language_tool_match, PELLARK_LANGUAGE_TOOL_MATCH_FIELDS)
PELLARK_RECORD_READER(LanguageToolMatch, language_tool_match)

namespace json_field {
template <>
struct RecordAliases<LanguageToolMatch> {
  static std::span<const FieldAlias> list() {
    static constexpr FieldAlias aliases[] = {{1, "shortMessage"}};
    return aliases;
  }
};
}  // namespace json_field

#define PELLARK_LANGUAGE_TOOL_RESPONSE_FIELDS(F) F(List<Rec<LanguageToolMatch>>, matches, kDefault)
PELLARK_RECORD(LanguageToolResponse, language_tool_response, PELLARK_LANGUAGE_TOOL_RESPONSE_FIELDS)
PELLARK_RECORD_READER(LanguageToolResponse, language_tool_response)

// ---------------------------------------------------- notifications feed

// `blocks` are passed on as they came (objects written in name order).
#define PELLARK_NOTIFICATION_FIELDS(F)   \
  F(Text, id, kRequired)                 \
  F(Text, title, kRequired)              \
  F(Text, body, kRequired)               \
  F(Text, published_at, kRequired)       \
  F(Text, expires_at, kRequired)         \
  F(Optional<U32>, version, kOptional)   \
  F(Optional<Text>, category, kOptional) \
  F(List<Any>, blocks, kDefault)
PELLARK_RECORD(Notification, notification, PELLARK_NOTIFICATION_FIELDS)
PELLARK_RECORD_READER(Notification, notification)

#define PELLARK_NOTIFICATIONS_FIELDS(F)        \
  F(List<Rec<Notification>>, items, kRequired) \
  F(Text, next_cursor, kRequired)
PELLARK_RECORD(Notifications, notifications, PELLARK_NOTIFICATIONS_FIELDS)
PELLARK_RECORD_READER(Notifications, notifications)

}  // namespace pellark
