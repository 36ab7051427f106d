/*
 * Tests inspect_page, which fetches a page directly and can then pass the final URL to a
 * JavaScript renderer service, and capture_screenshot, which asks that renderer for an image. The
 * tests start FixtureServer sites on loopback addresses, with ALLOW_PRIVATE_OUTBOUND set through
 * ScopedEnv. They then check the HtmlInspection: its redirectChain, finalUrl, the direct
 * sourceHtml, renderedHtml and the extraction fields. RendererStub serves one fixed JSON reply at
 * /render, and last_body reads back the JSON the code sent, so both the request and the handling
 * of the reply are checked.
 */
#include "crawl/inspection.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/http_fixture.hpp"
#include "../support/proxies.hpp"
#include "../support/renderer_secret.hpp"
#include "lib/json.hpp"
#include "lib/text.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;
using test::FixtureServer;
using test::ScopedEnv;

// No rendering: renderedHtml then repeats sourceHtml, as the redirect test checks.
InspectionOptions direct() { return {}; }

InspectionOptions rendered(const std::string& renderer_url, std::optional<std::string> script = std::nullopt) {
  InspectionOptions o;
  o.render_javascript = true;
  o.extraction_script = std::move(script);
  o.renderer_url = renderer_url;
  return o;
}

// On failure it records the error and returns an empty HtmlInspection, so the caller's checks run
// on real fields instead of dereferencing an error.
HtmlInspection inspect(const std::string& url, const InspectionOptions& options = direct()) {
  auto r = inspect_page(url, options);
  EXPECT_TRUE(r.ok()) << url << ": " << r.error();
  return r.ok() ? *r : HtmlInspection{};
}

// A URL nothing listens on.
std::string closed_url(const std::string& host, const std::string& path) {
  std::string url;
  {
    // The server is destroyed when this block ends, and only its URL is kept.
    FixtureServer gone(host);
    url = gone.url(path);
  }
  return url;
}

TEST(InspectPage, RecordsOneHopPerRequestAndFollowsOnlyRedirectsWithALocation) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.7.1");
  site.page("/end", "<p>end</p>")
      .redirect("/relative", "end", 301)
      .redirect("/absolute", site.url("/end"), 308)
      .redirect("/not-modified", "/end", 304)
      .page("/moved-no-location", "moved", "text/html", 302)
      .page("/ok-with-location", "stay", "text/html", 200, {{"Location", "/end"}})
      .page("/missing", "gone", "text/html", 404);

  struct Case {
    std::string path;
    std::vector<std::pair<int, std::string>> hops;  // status, location
    std::string final_path;
    std::string source;
  };
  // Only 3xx answers with a Location are followed, a 304 included. A 302 without one stops at that
  // hop, and a 200 carrying a Location stops there but still records the header. Each hop keeps
  // the Location exactly as sent, and the relative end resolves against /relative to /end.
  const std::vector<Case> cases = {
      {"/relative", {{301, "end"}, {200, ""}}, "/end", "<p>end</p>"},
      {"/absolute", {{308, site.url("/end")}, {200, ""}}, "/end", "<p>end</p>"},
      {"/not-modified", {{304, "/end"}, {200, ""}}, "/end", "<p>end</p>"},
      {"/moved-no-location", {{302, ""}}, "/moved-no-location", "moved"},
      {"/ok-with-location", {{200, "/end"}}, "/ok-with-location", "stay"},
      {"/missing", {{404, ""}}, "/missing", "gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const HtmlInspection page = inspect(site.url(c.path));
    ASSERT_EQ(page.redirectChain.size(), c.hops.size());
    EXPECT_EQ(page.redirectChain[0].url, site.url(c.path));
    for (std::size_t i = 0; i < c.hops.size(); ++i) {
      EXPECT_EQ(page.redirectChain[i].status, c.hops[i].first);
      EXPECT_EQ(page.redirectChain[i].location, c.hops[i].second);
    }
    EXPECT_EQ(page.finalUrl, site.url(c.final_path));
    EXPECT_EQ(page.sourceHtml, c.source);
    EXPECT_EQ(page.renderedHtml, c.source);
    EXPECT_TRUE(page.extractionResult.is_null());
  }
  // The direct fetch sends no User-Agent of its own.
  for (const auto& request : site.requests()) EXPECT_EQ(request.header_count("User-Agent"), 0u) << request.path;
}

TEST(InspectPage, StopsARedirectLoopAfterTenRequestsWithoutError) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.7.1");
  site.redirect("/a", "/b").redirect("/b", "/a");
  const HtmlInspection page = inspect(site.url("/a"));
  // Each request is one hop. After INSPECTION_MAX_REQUESTS requests the loop ends as a success
  // with empty HTML.
  ASSERT_EQ(page.redirectChain.size(), INSPECTION_MAX_REQUESTS);
  EXPECT_EQ(site.requests().size(), INSPECTION_MAX_REQUESTS);
  EXPECT_EQ(page.redirectChain.back().url, site.url("/b"));
  EXPECT_EQ(page.finalUrl, site.url("/a"));  // the tenth redirect's target, never requested
  EXPECT_EQ(page.sourceHtml, "");
  EXPECT_EQ(page.renderedHtml, "");
}

TEST(InspectPage, DecodesByTheCharsetLabelAndCutsByCharacters) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.7.1");
  std::string long_page;
  for (int i = 0; i < 400000; ++i) long_page += "\xC3\xA9";  // é, two bytes each
  site.page("/latin2", "\xB1", "text/html; charset=ISO-8859-2")
      .page("/bom", "\xEF\xBB\xBF\xC3\xA9", "text/html; charset=windows-1252")
      .page("/long", long_page);

  EXPECT_EQ(inspect(site.url("/latin2")).sourceHtml, "\xC4\x85");  // ą
  // The byte order mark takes precedence over the windows-1252 label, and it is dropped from the
  // output.
  EXPECT_EQ(inspect(site.url("/bom")).sourceHtml, "\xC3\xA9");
  const HtmlInspection page = inspect(site.url("/long"));
  // The body is longer than the cap. The result holds exactly INSPECTION_MAX_CHARS characters and
  // twice as many bytes, so the cut counts characters, not bytes.
  EXPECT_EQ(char_count(page.sourceHtml), INSPECTION_MAX_CHARS);
  EXPECT_EQ(page.sourceHtml.size(), 2 * INSPECTION_MAX_CHARS);
}

TEST(InspectPage, RefusesUnsafeTargetsBeforeRequestingThem) {
  FixtureServer site("127.0.7.2");
  site.redirect("/file", "file:///etc/passwd")
      .redirect("/gopher", "gopher://127.0.7.2/")
      .redirect("/bad", "http://exa mple.com/")
      .redirect("/to-loopback", "http://127.0.0.1:9/")
      .page("/", "home");
  {
    ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
    // Redirects to other schemes are refused by scheme. The host with a space fails with a text
    // that is not checked.
    EXPECT_EQ(inspect_page(site.url("/file"), direct()).error(), "Only HTTP(S) URLs are allowed");
    EXPECT_EQ(inspect_page(site.url("/gopher"), direct()).error(), "Only HTTP(S) URLs are allowed");
    EXPECT_FALSE(inspect_page(site.url("/bad"), direct()).ok());
    EXPECT_EQ(inspect_page("not a url", direct()).error(), "Invalid URL");
  }
  ScopedEnv deny("ALLOW_PRIVATE_OUTBOUND", nullptr);
  const std::size_t seen = site.requests().size();
  // Without the variable the loopback start URL is refused, and the unchanged request count shows
  // the site was never contacted.
  EXPECT_EQ(inspect_page(site.url("/"), direct()).error(), REFUSED_DESTINATION_TEXT);
  EXPECT_EQ(site.requests().size(), seen);

  // A public name (as far as the check's resolver knows) reached through a
  // proxy that maps it to the site: the redirect to loopback is refused.
  test::Socks5Proxy proxy("127.0.7.3");
  proxy.map_name("public.test", site.host());
  ScopedEnv via("http_proxy", proxy.url().c_str());
  InspectionOptions options;
  // The resolver used for the destination check always gives one fixed address that the check
  // accepts. The proxy still delivers the request to the loopback site.
  options.limits.resolver = [](const std::string&, std::uint16_t) -> Result<std::vector<IpAddress>> {
    return std::vector<IpAddress>{IpAddress::v4(93, 184, 216, 34)};
  };
  const std::string start = "http://public.test:" + std::to_string(site.port()) + "/to-loopback";
  EXPECT_EQ(inspect_page(start, options).error(), REFUSED_DESTINATION_TEXT);
  EXPECT_EQ(site.requests("/to-loopback").size(), 1u);
}

TEST(InspectPage, DeadlineEndsASlowFetchWithItsText) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.7.2");
  // The slow cases are a body after a three-second delay, a stall after the headers, and a
  // redirect into the slow path, so the deadline must cover the whole chain and the body read.
  site.slow("/slow", 3s, "late").stall_after_headers("/stall").redirect("/hop", "/slow");
  InspectionOptions options;
  for (const char* path : {"/slow", "/stall", "/hop"}) {
    // The deadline is an absolute time, so it is set anew for each path; its text becomes the
    // error.
    options.limits.deadline = FetchDeadline{std::chrono::steady_clock::now() + 300ms, "too slow"};
    const auto started = std::chrono::steady_clock::now();
    auto r = inspect_page(site.url(path), options);
    ASSERT_FALSE(r.ok()) << path << " " << r->sourceHtml.size();
    EXPECT_EQ(r.error(), "too slow") << path;
    // Well under the three-second delay, so the fetch was cut off rather than waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << path;
  }
}

// A renderer stand-in that answers every render call with `reply`.
struct RendererStub {
  // Sets up the challenge answer on the server, then serves the fixed reply at /render with the
  // given status.
  explicit RendererStub(int status, std::string reply) : server("127.0.7.4") {
    test::answer_renderer_challenge(server);
    server.page("/render", std::move(reply), "application/json", status);
  }
  std::string url() const { return server.url("/render"); }
  // Parses the body of the most recent /render request; with no calls it records a failure and
  // returns a default JsonValue.
  JsonValue last_body() const {
    auto calls = server.requests("/render");
    EXPECT_FALSE(calls.empty());
    return calls.empty() ? JsonValue() : parse_json(calls.back().body).value();
  }
  FixtureServer server;
};

TEST(InspectPage, UsesTheRenderersReplyOrFallsBackSilently) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.7.1");
  site.page("/", "<p>direct</p>").redirect("/old", "/");

  RendererStub good(200, R"({"html":"<p>rendered</p>","finalUrl":"https://x.test/done","status":200,)"
                         R"("extractionResult":{"price":"9"}})");
  // The direct fetch follows /old to / first. The renderer's html, finalUrl and extractionResult
  // then fill the rendered fields, while sourceHtml stays the direct body.
  HtmlInspection page = inspect(site.url("/old"), rendered(good.url(), "return 1"));
  EXPECT_EQ(page.sourceHtml, "<p>direct</p>");
  EXPECT_EQ(page.renderedHtml, "<p>rendered</p>");
  EXPECT_EQ(page.finalUrl, "https://x.test/done");
  EXPECT_EQ(page.extractionResult.find("price")->string(), "9");
  const JsonValue body = good.last_body();
  // The renderer is given the URL where the direct fetch ended, not the start URL.
  EXPECT_EQ(body.find("url")->string(), site.url("/"));  // where the direct fetch ended
  EXPECT_EQ(body.find("userAgent")->string(), "Pellark/0.1");
  EXPECT_EQ(body.find("timeout")->to_u64(), 30u);
  EXPECT_EQ(body.find("extractionScript")->string(), "return 1");
  // A person waits on an inspection: the renderer serves it first.
  EXPECT_EQ(good.server.requests("/render").back().header("X-Pellark-Priority"), "interactive");

  // Rendering not asked for: no call.
  const std::size_t calls = good.server.requests().size();
  EXPECT_EQ(inspect(site.url("/")).renderedHtml, "<p>direct</p>");
  EXPECT_EQ(good.server.requests().size(), calls);

  RendererStub failing(500, R"({"html":"x","finalUrl":"y","status":200})");
  RendererStub no_status(200, R"({"html":"x","finalUrl":"y"})");
  // These three renders fail: an error status, a reply without status, and a closed port. Each
  // falls back to the direct page with no extraction result.
  for (const std::string& renderer : {failing.url(), no_status.url(), closed_url("127.0.7.5", "/render")}) {
    SCOPED_TRACE(renderer);
    page = inspect(site.url("/"), rendered(renderer));
    EXPECT_EQ(page.renderedHtml, "<p>direct</p>");
    EXPECT_EQ(page.finalUrl, site.url("/"));
    EXPECT_TRUE(page.extractionResult.is_null());
    EXPECT_EQ(page.extractionError, "");  // no script asked for
    // With a script, its null is no answer of the script's.
    page = inspect(site.url("/"), rendered(renderer, "return 1"));
    EXPECT_TRUE(page.extractionResult.is_null());
    EXPECT_TRUE(page.extractionError.starts_with("The script did not run: ")) << page.extractionError;
  }

  // A script that threw: the renderer's text.
  RendererStub threw(200, R"({"html":"<p>r</p>","finalUrl":"f","status":200,"extractionResult":null,)"
                          R"("extractionError":"TypeError: Cannot read properties of null"})");
  // When the renderer reports a thrown script, its message is passed on unchanged as
  // extractionError.
  page = inspect(site.url("/"), rendered(threw.url(), "return document.querySelector('#x').textContent"));
  EXPECT_TRUE(page.extractionResult.is_null());
  EXPECT_EQ(page.extractionError, "TypeError: Cannot read properties of null");
}

TEST(CaptureScreenshot, AnswersTheDataUrlOrTheRenderersFailure) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  const std::string page = "http://127.0.7.1/";
  RendererStub good(200, R"({"html":"","finalUrl":"","status":200,"screenshotDataUrl":"data:image/png;base64,AA"})");
  EXPECT_EQ(capture_screenshot(page, good.url()).value(), "data:image/png;base64,AA");
  const JsonValue body = good.last_body();
  EXPECT_EQ(body.find("url")->string(), page);
  EXPECT_EQ(body.find("timeout")->to_u64(), 30u);
  EXPECT_TRUE(body.find("screenshot")->is_bool() && body.find("screenshot")->boolean());

  RendererStub failing(503, "{}");
  RendererStub garbled(200, "not json");
  RendererStub blank(200, R"({"html":"","finalUrl":"","status":200})");
  // Unlike inspect_page, capture_screenshot returns each renderer failure as its error: the status
  // code, an unparsable body, a missing screenshotDataUrl, or a failed connection with its message
  // after the prefix.
  EXPECT_EQ(capture_screenshot(page, failing.url()).error(), "Renderer returned HTTP 503");
  EXPECT_FALSE(capture_screenshot(page, garbled.url()).ok());
  EXPECT_EQ(capture_screenshot(page, blank.url()).error(), "Renderer did not return a screenshot");
  const auto stopped = capture_screenshot(page, closed_url("127.0.7.5", "/render"));
  EXPECT_TRUE(stopped.error().starts_with("Renderer unavailable: ")) << stopped.error();
  EXPECT_EQ(capture_screenshot("nowhere", good.url()).error(), "Invalid URL");

  ScopedEnv deny("ALLOW_PRIVATE_OUTBOUND", nullptr);
  const std::size_t calls = good.server.requests().size();
  EXPECT_EQ(capture_screenshot(page, good.url()).error(), REFUSED_DESTINATION_TEXT);
  // The refusal comes before any request reaches the renderer, as the unchanged count shows.
  EXPECT_EQ(good.server.requests().size(), calls);
}

}  // namespace
}  // namespace pellark
