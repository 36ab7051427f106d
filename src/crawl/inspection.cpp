/*
 * Fetches single pages by following redirects one request at a time, so that every hop can be
 * checked and recorded, and optionally hands the result to the renderer service. FetchLimits
 * splits an optional overall deadline into per-request budgets. fetch_following_redirects asks it
 * for a budget before each request, and after a failed or truncated request asks cut_short whether
 * the deadline caused it. inspect_page runs that fetch and then calls the renderer with the same
 * client. capture_screenshot skips the direct fetch and checks only the starting URL before
 * rendering.
 */
#include "crawl/inspection.hpp"

#include <algorithm>
#include <utility>

#include "crawl/http.hpp"
#include "crawl/renderer.hpp"
#include "lib/text.hpp"
#include "lib/url.hpp"

namespace pellark {

namespace {

using Clock = std::chrono::steady_clock;

std::string cut_html(std::string_view text) { return std::string(truncate_chars(text, INSPECTION_MAX_CHARS)); }

// Every 3xx is followed here, 300 and 304 included, as long as the response carries a Location.
bool is_redirect_status(int status) { return status >= 300 && status <= 399; }

}  // namespace

bool FetchLimits::cut_short(std::chrono::milliseconds budget, Clock::time_point started) const {
  // Without a deadline only the client's own timeout applies, and its failure is reported with the
  // client's text.
  if (!deadline) return false;
  if (Clock::now() >= deadline->at) return true;
  // The request ran for (about: the client's timer may fire a millisecond
  // early) all it was given, and that was what the deadline left.
  return budget < request_timeout && (Clock::now() - started) * 10 >= budget * 9;
}

std::optional<std::chrono::milliseconds> FetchLimits::budget() const {
  if (!deadline) return request_timeout;
  // The cast truncates to whole milliseconds, so less than one millisecond left counts as none.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline->at - Clock::now());
  if (left.count() <= 0) return std::nullopt;
  return std::min(left, request_timeout);
}

Result<HttpClient> manual_redirect_client(std::chrono::milliseconds request_timeout) {
  HttpClientOptions options;  // no user agent, no header of its own
  options.cookie_store = false;
  options.timeout = request_timeout;
  // With no automatic redirects every 3xx comes back as an ordinary response, which
  // fetch_following_redirects then inspects itself.
  options.max_redirects = 0;
  return HttpClient::create(std::move(options));
}

Result<HopFetch> fetch_following_redirects(const HttpClient& client, const Url& start, std::size_t max_requests,
                                           bool (*follows)(int status), const FetchLimits& limits) {
  // current starts at start and moves to each redirect target, so at the end it names the last
  // requested URL or, when the request limit ran out, an unrequested target.
  HopFetch out{.current = start};
  for (std::size_t pass = 0; pass < max_requests; ++pass) {
    // The check runs on every pass, so a redirect to a refused address fails the call before that
    // address is requested.
    TRY(validate_public_url(out.current, limits.resolver));
    auto budget = limits.budget();
    // budget() returns nothing only when a deadline is set, so deadline always holds a value here.
    if (!budget) return Error{limits.deadline->text};
    HttpRequest request;
    request.url = out.current.href();
    request.timeout = *budget;
    const auto started = Clock::now();
    auto response = http_send(client, request);
    if (!response.ok()) {
      if (limits.cut_short(*budget, started)) return Error{limits.deadline->text};
      return Error{response.error()};
    }
    // A missing Location becomes empty, which the test below treats as not followed, so a 3xx
    // without Location ends the fetch as the final response.
    std::string location(response->header("Location").value_or(""));
    out.hops.push_back(RedirectHop{
        .url = out.current.href(), .status = static_cast<std::uint16_t>(response->status), .location = location});
    if (follows(response->status) && !location.empty()) {
      // A relative Location resolves against the URL just requested; one that does not parse ends
      // the call with the parser's error.
      TRY_ASSIGN(out.current, Url::parse(location, out.current));
      continue;
    }
    // A body cut off by the deadline fails the call, while a body error with time still left is
    // kept on the response for the caller to see.
    if (response->body_error && limits.cut_short(*budget, started)) return Error{limits.deadline->text};
    out.last = std::move(response).value();
    return out;
  }
  // Reached only when every allowed request redirected: hops has max_requests entries and last is
  // empty.
  return out;
}

Result<HtmlInspection> inspect_page(const std::string& url, const InspectionOptions& options) {
  auto start = Url::try_parse(url);
  if (!start) return Error{"Invalid URL"};
  TRY_ASSIGN(HttpClient client, manual_redirect_client(options.limits.request_timeout));
  TRY_ASSIGN(HopFetch fetched,
             fetch_following_redirects(client, *start, INSPECTION_MAX_REQUESTS, is_redirect_status, options.limits));

  HtmlInspection out;
  // A body that could not be read counts as empty.
  if (fetched.last && !fetched.last->body_error) out.sourceHtml = cut_html(response_text(*fetched.last));
  // The rendered HTML starts as the source so that it stays filled when no rendering happens or
  // the renderer fails.
  out.renderedHtml = out.sourceHtml;
  out.finalUrl = fetched.current.href();
  out.redirectChain = std::move(fetched.hops);

  if (!options.render_javascript && !options.extraction_script) return out;
  // After ten redirects the target was never requested, nor checked: the
  // renderer would fetch it unchecked.
  // A script that could not run says why, so that its null is not taken for
  // the script's own answer.
  const auto not_run = [&](const std::string& why) {
    if (options.extraction_script) out.extractionError = "The script did not run: " + why;
  };
  // When this check passes the render still goes ahead, even though no direct response exists and
  // sourceHtml stays empty.
  if (!fetched.last && !validate_public_url(fetched.current, options.limits.resolver).ok()) {
    not_run("the page was not reached within ten redirects.");
    return out;
  }
  RenderRequest render;
  render.url = out.finalUrl;
  // The renderer gets the fixed 30-second page time in whole seconds, independent of
  // options.limits and of any deadline.
  render.timeout_secs = static_cast<std::uint64_t>(INSPECTION_REQUEST_TIMEOUT.count());
  render.extraction_script = options.extraction_script;
  render.interactive = true;
  // A renderer that fails in any way leaves the fetched page standing.
  auto rendered = request_render(client, options.renderer_url, render);
  if (!rendered) {
    not_run(rendered.error());
    return out;
  }
  out.renderedHtml = cut_html(rendered->html);
  // From here finalUrl comes from the renderer rather than from the direct fetch.
  out.finalUrl = std::move(rendered->finalUrl);
  out.extractionResult = std::move(rendered->extractionResult);
  out.extractionError = std::move(rendered->extractionError);
  return out;
}

Result<std::string> capture_screenshot(const std::string& url, const std::string& renderer_url,
                                       std::chrono::milliseconds timeout) {
  auto parsed = Url::try_parse(url);
  if (!parsed) return Error{"Invalid URL"};
  // Only the starting URL is checked; no direct fetch is made and no hops are recorded.
  TRY(validate_public_url(*parsed));
  HttpClientOptions client_options;
  client_options.cookie_store = false;
  client_options.timeout = timeout;
  // Unlike manual_redirect_client this keeps the client's default redirect setting; its timeout,
  // 45 s by default, is the client's per-request limit.
  TRY_ASSIGN(HttpClient client, HttpClient::create(std::move(client_options)));
  RenderRequest render;
  render.url = parsed->href();
  render.send_extraction_script = false;
  render.screenshot = true;
  render.interactive = true;
  TRY_ASSIGN(RenderOutput output, request_render(client, renderer_url, render));
  // A reply without a data URL is an error, so a success always carries a screenshot.
  if (output.screenshotDataUrl.empty()) return Error{"Renderer did not return a screenshot"};
  return std::move(output.screenshotDataUrl);
}

Result<HtmlInspection> inspect_url_html(const std::string& url, bool render_javascript,
                                        const std::optional<std::string>& extraction_script) {
  InspectionOptions options;
  options.render_javascript = render_javascript;
  options.extraction_script = extraction_script;
  // renderer_url and limits keep their defaults, so no overall deadline applies.
  return inspect_page(url, options);
}

Result<std::string> capture_url_screenshot(const std::string& url) {
  return capture_screenshot(url, default_renderer_url());
}

}  // namespace pellark
