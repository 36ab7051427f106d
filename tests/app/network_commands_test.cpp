/*
 * Calls the proxy, PAC and browser-session commands by name through a Dispatcher over a temporary
 * database. Renderer-backed calls go to a local FixtureServer that first answers the renderer
 * challenge and then returns fixed JSON from /resolve-pac or /capture-session. The checks compare
 * each exact answer text, or the "error: …" message for refused arguments.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "../support/command_call.hpp"
#include "../support/http_fixture.hpp"
#include "../support/renderer_secret.hpp"
#include "../support/temp_db.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"

namespace pellark {
namespace {

using test::call_command;

// The proxy and PAC commands answer through the command surface with their
// argument keys.
TEST(NetworkCommands, AnswerThroughTheCommandSurface) {
  testing_support::TempDb t;
  Dispatcher d(command_table(), CommandState{&t.db(), nullptr}, 1);
  test::FixtureServer renderer("127.0.0.231");
  // The challenge answer is set up before any route, so calls that pass rendererUrl reach
  // /resolve-pac.
  test::answer_renderer_challenge(renderer);
  renderer.page("/resolve-pac", R"({"result":"SOCKS5 s:1080; DIRECT"})", "application/json");

  // An empty proxy list is refused even though the target URL is valid; the next call gives a
  // proxy and an invalid target.
  EXPECT_EQ(call_command(d, "diagnose_proxy_pool", R"({"projectId":"p","proxyUrls":"","targetUrl":"https://e.test/"})"),
            "error: Add at least one HTTP(S), SOCKS5 or SOCKS5H proxy URL");
  EXPECT_EQ(call_command(d, "diagnose_proxy_pool",
                         R"({"projectId":"p","proxyUrls":"http://127.0.0.232:1","targetUrl":"nope"})"),
            "error: Enter a valid absolute diagnostic URL");
  // No health has been recorded for project p, so the list is empty and clearing it answers null.
  EXPECT_EQ(call_command(d, "list_proxy_health", R"({"projectId":"p"})"), "[]");
  EXPECT_EQ(call_command(d, "clear_proxy_health", R"({"projectId":"p"})"), "null");
  EXPECT_EQ(call_command(d, "resolve_proxy_pac",
                         R"({"targetUrl":"http://93.184.216.34/","pacScript":"x","rendererUrl":")" +
                             renderer.url("/render") + "\"}"),
            R"({"raw":"SOCKS5 s:1080; DIRECT","proxies":["socks5://s:1080"],"allowsDirect":true})");
  // A script of a single space counts as empty and gets the 1–100,000 character message.
  EXPECT_EQ(call_command(d, "resolve_proxy_pac", R"({"targetUrl":"http://93.184.216.34/","pacScript":" "})"),
            "error: PAC script must contain 1–100,000 characters");
}

// capture_browser_session takes any JSON as its actions and answers the
// captured session in its record form.
TEST(NetworkCommands, CaptureBrowserSessionAnswersThroughTheCommandSurface) {
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  testing_support::TempDb t;
  Dispatcher d(command_table(), CommandState{&t.db(), nullptr}, 1);
  test::FixtureServer renderer("127.0.4.23");
  test::answer_renderer_challenge(renderer);
  renderer.page("/capture-session",
                R"({"finalUrl":"http://127.0.4.23/home","cookies":[{"name":"sid","value":"1","domain":"127.0.4.23"}],)"
                R"("screenshotDataUrl":"data:image/png;base64,AA=="})",
                "application/json");
  const std::string login = renderer.url("/login");
  // An object given as actions is refused, so only an array gets through, even when rendererUrl is
  // null.
  EXPECT_EQ(call_command(d, "capture_browser_session",
                         R"({"loginUrl":")" + login + R"(","actions":{"type":"click"},"rendererUrl":null})"),
            "error: Session actions must be a JSON array");
  // The single cookie becomes cookieHeader "sid=1" with cookieCount 1, while finalUrl and the
  // screenshot pass through unchanged.
  EXPECT_EQ(
      call_command(d, "capture_browser_session",
                   R"({"loginUrl":")" + login + R"(","actions":[],"rendererUrl":")" + renderer.url("/render") + "\"}"),
      R"({"finalUrl":"http://127.0.4.23/home","cookieHeader":"sid=1","cookieCount":1,)"
      R"("screenshotDataUrl":"data:image/png;base64,AA=="})");
}

}  // namespace
}  // namespace pellark
