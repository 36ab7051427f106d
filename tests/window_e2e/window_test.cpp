// The desktop window under a real display (Xvfb, started by scripts/test),
// driven through WebKitWebDriver with plain WebDriver HTTP calls: the page
// loads from the embedded assets, commands go through the real bridge, the
// pushed event arrives, the view stays on the app, the page's policy holds,
// closing during a crawl leaves the job for the next start, and the bridge
// keeps answering while a view animates its loading state.
//
// Screenshots are saved under <build>/screenshots/window/.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/http_fixture.hpp"
#include "../support/temp_dir.hpp"
#include "lib/json.hpp"
#include "store/schema.hpp"
#include "store/sqlite.hpp"

extern char** environ;

namespace pellark {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;

constexpr const char* DRIVER_HOST = "127.0.8.1";
constexpr const char* WINDOW_TITLE = "Pellark - AI Powered SEO Automation";

// One call through the window's bridge as the page's transport makes it,
// for scripts run in the page: callBridge(message) answers the envelope; a
// large answer the window holds ({held, size}) is taken piece by piece
// ({answer} answers {piece, done}) and read.
constexpr const char* BRIDGE_CALL =
    "const bridge = window.webkit.messageHandlers.pellark;"
    "const callBridge = async (message) => {"
    "  const reply = await bridge.postMessage(message);"
    "  if (!reply || 'ok' in reply || typeof reply.held !== 'number') return reply;"
    "  const pieces = [];"
    "  for (;;) {"
    "    const next = await bridge.postMessage({answer: reply.held});"
    "    pieces.push(next.piece);"
    "    if (next.done) return JSON.parse(pieces.join(''));"
    "  }"
    "};";

std::filesystem::path screenshot_dir() {
  auto dir = std::filesystem::path(PELLARK_BINARY).parent_path() / "screenshots" / "window";
  std::filesystem::create_directories(dir);
  return dir;
}

std::string base64_decode(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n) - (text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0));
  return out;
}

std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

// Polls `done` every 50 ms until it holds or `limit` passes.
bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// A port on DRIVER_HOST that nothing listens on now: the driver gets a port of
// its own, so a driver left by another run (or another checkout's tests) is
// never the one these tests talk to.
int free_driver_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, DRIVER_HOST, &addr.sin_addr);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// WebKitWebDriver with one session on `pellark --automation`.
class Driver {
 public:
  explicit Driver(const std::filesystem::path& xdg) : port_(free_driver_port()) {
    pid_ = fork();
    if (pid_ == 0) {
      setenv("XDG_DATA_HOME", xdg.c_str(), 1);
      setpgid(0, 0);
      execlp("WebKitWebDriver", "WebKitWebDriver", ("--host=" + std::string(DRIVER_HOST)).c_str(),
             ("--port=" + std::to_string(port_)).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const bool ready = wait_until(10s, [&] {
      auto res = client().Get("/status");
      return res && res->status == 200;
    });
    EXPECT_TRUE(ready) << "WebKitWebDriver did not answer";
    if (!ready) return;
    JsonValue caps =
        parse_json(R"({"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"args":["--automation"]}}}})")
            .value();
    // PELLARK_WINDOW_BINARY: a window executable to drive instead (the one
    // built with the sanitizers).
    const char* window = std::getenv("PELLARK_WINDOW_BINARY");
    caps.find("capabilities")
        ->find("alwaysMatch")
        ->find("webkitgtk:browserOptions")
        ->set("binary", window && *window ? window : PELLARK_BINARY);
    auto created = request("POST", "/session", caps);
    const JsonValue* value = created.find("value");
    if (const JsonValue* id = value ? value->find("sessionId") : nullptr) session_ = id->string();
    EXPECT_FALSE(session_.empty()) << to_json_text(created);
  }

  ~Driver() {
    if (!session_.empty()) request("DELETE", "/session/" + session_, JsonValue());
    if (pid_ > 0) {
      kill(-pid_, SIGTERM);
      if (!wait_until(3s, [&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; })) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
  }

  bool ok() const { return !session_.empty(); }

  // Ctrl-C in a terminal: SIGINT to the driver and the window it started.
  void interrupt() const { kill(-pid_, SIGINT); }

  // The answer's "value" (or the whole answer when it has none).
  JsonValue call(const std::string& method, const std::string& path, const JsonValue& body = JsonValue::object()) {
    JsonValue answer = request(method, "/session/" + session_ + path, body);
    if (const JsonValue* value = answer.find("value")) return *value;
    return answer;
  }

  // Runs `script` in the page; arguments[0] is `arg`.
  JsonValue script(const std::string& script, const JsonValue& arg = JsonValue()) {
    JsonValue body = JsonValue::object();
    body.set("script", script);
    JsonValue args = JsonValue::array();
    args.push_back(arg);
    body.set("args", args);
    return call("POST", "/execute/sync", body);
  }

  // One call through the page's bridge: {"ok":value} or {"err":text}.
  JsonValue invoke(const std::string& command, const JsonValue& args = JsonValue::object()) {
    JsonValue call_args = JsonValue::object();
    call_args.set("command", command);
    call_args.set("args", args);
    JsonValue body = JsonValue::object();
    body.set("script", std::string(BRIDGE_CALL) +
                           "const done = arguments[arguments.length - 1];"
                           "callBridge(arguments[0])"
                           ".then(e => done(e.ok ? {ok: e.value === undefined ? null : e.value} : {err: e.error}),"
                           "      e => done({rejected: String(e && e.message || e)}));");
    JsonValue list = JsonValue::array();
    list.push_back(call_args);
    body.set("args", list);
    return call("POST", "/execute/async", body);
  }

  // After the next two frames, so that what the page shows is painted.
  void screenshot(const std::string& name) {
    JsonValue body = JsonValue::object();
    body.set("script", "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)));");
    body.set("args", JsonValue::array());
    call("POST", "/execute/async", body);
    JsonValue png = call("GET", "/screenshot", JsonValue());
    ASSERT_TRUE(png.is_string()) << to_json_text(png);
    std::ofstream(screenshot_dir() / (name + ".png"), std::ios::binary) << base64_decode(png.string());
  }

 private:
  httplib::Client client() {
    httplib::Client c(DRIVER_HOST, port_);
    c.set_connection_timeout(1, 0);
    c.set_read_timeout(240, 0);  // an audit answers within the script time-out
    return c;
  }

  JsonValue request(const std::string& method, const std::string& path, const JsonValue& body) {
    auto c = client();
    httplib::Result res = method == "GET"      ? c.Get(path)
                          : method == "DELETE" ? c.Delete(path)
                                               : c.Post(path, to_json_text(body), "application/json");
    if (!res) return JsonValue("no answer");
    auto parsed = parse_json(res->body);
    return parsed.ok() ? *parsed : JsonValue(res->body);
  }

  int port_ = 0;
  pid_t pid_ = -1;
  std::string session_;
};

std::string text_of(const JsonValue& v, const char* key) {
  const JsonValue* found = v.find(key);
  return found && found->is_string() ? found->string() : found ? to_json_text(*found) : "";
}

// The gateway stand-in (services/gateway) on `host`, with TLS material of its
// own under `dir` and the demo account's project on `site`; the window
// trusts its CA through PELLARK_GATEWAY_CA_FILE. Ends with the object.
class GatewayStandIn {
 public:
  GatewayStandIn(const std::filesystem::path& dir, const std::string& host, const std::string& site) {
    const std::string source = PELLARK_SOURCE_DIR;
    const std::string tls = (dir / "tls").string();
    if (std::system((source + "/services/gateway/make-tls.sh '" + tls + "' " + host + " >/dev/null").c_str()) != 0)
      return;
    ca_ = tls + "/ca.pem";
    // The shipped seed names a public domain, which views would look up.
    std::string seed = testing_support::read_file(source + "/services/gateway/seed.json");
    for (std::size_t at; (at = seed.find("https://example.com")) != std::string::npos;)
      seed.replace(at, std::string("https://example.com").size(), site);
    std::ofstream(dir / "seed.json") << seed;
    std::vector<std::string> args = {"node",         source + "/services/gateway/server.js",
                                     "--cert",       tls + "/server.pem",
                                     "--key",        tls + "/server.key",
                                     "--host",       host,
                                     "--port",       "0",
                                     "--data-dir",   (dir / "state").string(),
                                     "--seed",       (dir / "seed.json").string(),
                                     "--parent-pid", std::to_string(::getpid())};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int spawned = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) pid_ = -1;
    // Its first line is {"url": …} once it listens.
    std::string line;
    wait_until(30s, [&] {
      pollfd p{out[0], POLLIN, 0};
      char buffer[256];
      const ssize_t n = ::poll(&p, 1, 100) > 0 ? ::read(out[0], buffer, sizeof buffer) : 0;
      if (n > 0) line.append(buffer, static_cast<std::size_t>(n));
      return line.find('\n') != std::string::npos || pid_ < 0;
    });
    ::close(out[0]);
    if (auto parsed = parse_json(line.substr(0, line.find('\n'))); parsed.ok()) url_ = text_of(*parsed, "url");
  }
  ~GatewayStandIn() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!wait_until(5s, [&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; })) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  GatewayStandIn(const GatewayStandIn&) = delete;
  GatewayStandIn& operator=(const GatewayStandIn&) = delete;

  bool ok() const { return !url_.empty(); }
  std::string url() const { return url_.substr(0, url_.find_last_not_of('/') + 1); }
  const std::string& ca() const { return ca_; }

 private:
  pid_t pid_ = -1;
  std::string url_;
  std::string ca_;
};

class DesktopWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test runs this under xvfb-run)";
    if (run_output("command -v WebKitWebDriver").empty()) GTEST_SKIP() << "needs WebKitWebDriver";
  }
};

TEST_F(DesktopWindow, OpensThePageCallsTheBridgeAndKeepsThePageItsOwn) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  test::ScopedEnv gateway{"PELLARK_GATEWAY_URL", "https://127.0.8.1:18443"};
  test::ScopedEnv update{"PELLARK_UPDATE_URL", "https://127.0.8.1:9/latest.json"};
  TempDir xdg;
  // Stands in for xdg-open: records what it was asked to open.
  const auto opened = xdg.path() / "opened";
  const auto opener_script = xdg.path() / "opener";
  std::ofstream(opener_script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << "'\n";
  std::filesystem::permissions(opener_script, std::filesystem::perms::owner_all);
  test::ScopedEnv opener{"PELLARK_OPENER", opener_script.c_str()};
  // What an earlier run left open to other users: a data folder and a view
  // store with the usual modes.
  const auto data_dir = xdg.path() / "com.orvantis.pellark";
  const auto old_store = data_dir / "webview" / "localstorage";
  std::filesystem::create_directories(old_store);
  std::ofstream(old_store / "old.sqlite3-wal") << "token";
  for (const auto& dir : {data_dir, data_dir / "webview", old_store})
    std::filesystem::permissions(dir, std::filesystem::perms(0755));
  std::filesystem::permissions(old_store / "old.sqlite3-wal", std::filesystem::perms(0644));
  Driver driver(xdg.path());
  ASSERT_TRUE(driver.ok());

  // The window shows the embedded page under its title and sizes.
  ASSERT_TRUE(wait_until(10s, [&] { return text_of(driver.script("return {t: document.title}"), "t") == "Pellark"; }));
  EXPECT_EQ(driver.call("GET", "/url", JsonValue()).string(), "pellark://app/index.html");
  driver.screenshot("window-opened");
  const std::string props = run_output(std::string("xprop -name '") + WINDOW_TITLE + "' WM_NAME WM_NORMAL_HINTS 2>&1");
  EXPECT_NE(props.find(WINDOW_TITLE), std::string::npos) << props;
  EXPECT_NE(props.find("minimum size: 1240 by 900"), std::string::npos) << props;
  JsonValue rect = driver.call("GET", "/window/rect", JsonValue());
  EXPECT_EQ(text_of(rect, "width"), "1440") << to_json_text(rect);
  EXPECT_EQ(text_of(rect, "height"), "920") << to_json_text(rect);
  JsonValue smaller = driver.call("POST", "/window/rect", parse_json(R"({"width":800,"height":600})").value());
  EXPECT_GE(std::stoi(text_of(smaller, "width")), 1240) << to_json_text(smaller);
  EXPECT_GE(std::stoi(text_of(smaller, "height")), 900) << to_json_text(smaller);

  // Commands through the real bridge, answers and rejections.
  EXPECT_EQ(to_json_text(driver.invoke("load_selected_project")), R"({"ok":""})");
  EXPECT_EQ(to_json_text(driver.invoke("save_selected_project", parse_json(R"({"projectId":"p-7"})").value())),
            R"({"ok":null})");
  EXPECT_EQ(to_json_text(driver.invoke("load_selected_project", parse_json(R"({"extra":1})").value())),
            R"({"ok":"p-7"})");
  EXPECT_EQ(text_of(driver.invoke("Load_Selected_Project"), "err"), "Command Load_Selected_Project not found");
  EXPECT_EQ(text_of(driver.invoke("load_crawl"), "err"),
            "invalid args `crawlId` for command `load_crawl`: command load_crawl missing required key crawlId");
  // The shell's own commands: only what the page is allowed.
  EXPECT_EQ(text_of(driver.invoke("shell:exit"), "err"), "Command shell:exit not found");
  EXPECT_EQ(text_of(driver.invoke("shell:open_url", parse_json(R"({"url":"file:///etc/passwd"})").value()), "err"),
            "Only https URLs can be opened");
  EXPECT_TRUE(text_of(driver.invoke("shell:update_check"), "err").starts_with("The update service is unavailable"));

  // The pushed event reaches the page when a crawl ends.
  test::FixtureServer site("127.0.8.2", 80);
  site.page("/", "<html><head><title>Home</title></head><body><a href=\"/a\">a</a></body></html>")
      .page("/a", "<html><head><title>A</title></head><body>text</body></html>");
  driver.script(
      "window.__events = []; window.addEventListener('pellark:core-event', e => window.__events.push(e.detail));");
  JsonValue started = driver.invoke(
      "start_crawl_job", parse_json(R"({"projectId":"event","startUrl":"http://127.0.8.2/","limit":10})").value());
  ASSERT_TRUE(started.find("ok")) << to_json_text(started);
  JsonValue events;
  EXPECT_TRUE(wait_until(20s, [&] {
    events = driver.script("return window.__events");
    return events.is_array() && !events.array_items().empty();
  })) << to_json_text(events);
  ASSERT_TRUE(events.is_array() && !events.array_items().empty());
  EXPECT_EQ(text_of(events.array_items()[0], "name"), "crawl-job-finished");
  const JsonValue* payload = events.array_items()[0].find("payload");
  ASSERT_TRUE(payload && payload->is_object()) << to_json_text(events);
  EXPECT_EQ(text_of(*payload, "projectId"), "event") << to_json_text(*payload);

  // An inline script is blocked by the page's policy; the page's own origin
  // still answers.
  JsonValue csp_body = JsonValue::object();
  csp_body.set("script",
               "const done = arguments[0]; let violated = '';"
               "document.addEventListener('securitypolicyviolation', e => { violated = e.effectiveDirective; });"
               "const s = document.createElement('script'); s.textContent = 'window.__inline = 1';"
               "document.head.appendChild(s);"
               "setTimeout(() => done({ran: window.__inline === 1, violated}), 200);");
  csp_body.set("args", JsonValue::array());
  JsonValue inline_run = driver.call("POST", "/execute/async", csp_body);
  EXPECT_EQ(text_of(inline_run, "ran"), "false") << to_json_text(inline_run);
  EXPECT_TRUE(text_of(inline_run, "violated").starts_with("script-src")) << to_json_text(inline_run);

  // A view's code is a chunk of its own, fetched from pellark://app/ when
  // the view opens: the start script names it, and it loads as a module
  // under the page's policy.
  JsonValue chunk_body = JsonValue::object();
  chunk_body.set(
      "script",
      "const done = arguments[0];"
      "fetch(document.querySelector('script[type=module]').src).then(r => r.text())"
      ".then(t => { const m = /assets\\/OverviewView-[\\w-]+\\.js/.exec(t);"
      "  if (!m) return done({error: 'no chunk named'});"
      "  return import('/' + m[0]).then(v => done({view: typeof v.OverviewView}), e => done({error: String(e)})); })"
      ".catch(e => done({error: String(e)}));");
  chunk_body.set("args", JsonValue::array());
  JsonValue chunk = driver.call("POST", "/execute/async", chunk_body);
  EXPECT_EQ(text_of(chunk, "view"), "function") << to_json_text(chunk);

  // A remote page never loads in the view (the refused load would otherwise
  // wait out the page-load time-out).
  test::FixtureServer remote("127.0.8.3", 80);
  remote.page("/", "<title>Remote</title>");
  driver.call("POST", "/timeouts", parse_json(R"({"pageLoad":2000})").value());
  driver.call("POST", "/url", parse_json(R"({"url":"http://127.0.8.3/"})").value());
  driver.script("window.location.href = 'http://127.0.8.3/'");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(driver.call("GET", "/url", JsonValue()).string(), "pellark://app/index.html");
  EXPECT_TRUE(remote.requests("/").empty());

  // A link to a new window goes to the system's browser, not into the view.
  driver.script(
      "const a = document.createElement('a'); a.id = 'ext'; a.target = '_blank'; a.textContent = 'Help';"
      "a.href = 'https://example.com/help?q=1'; document.body.appendChild(a);");
  JsonValue link = driver.call("POST", "/element", parse_json(R"({"using":"css selector","value":"#ext"})").value());
  ASSERT_TRUE(link.is_object() && !link.members().empty()) << to_json_text(link);
  driver.call("POST", "/element/" + link.members()[0].second.string() + "/click");
  EXPECT_TRUE(wait_until(5s, [&] { return testing_support::read_file(opened) == "https://example.com/help?q=1\n"; }))
      << testing_support::read_file(opened);
  EXPECT_EQ(driver.call("GET", "/url", JsonValue()).string(), "pellark://app/index.html");
  driver.screenshot("after-refused-navigation");

  // The signed-in session the page keeps in its local storage is written
  // where only the user can reach it: the data folder and every folder of
  // the view's stores are 0700, what the earlier run left is tightened.
  driver.script("localStorage.setItem('pellark-token', 'session-token-value')");
  EXPECT_TRUE(wait_until(10s, [&] {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_dir / "webview", ec))
      if (entry.path().string().find("localstorage") != std::string::npos && entry.path() != old_store &&
          entry.path() != old_store / "old.sqlite3-wal")
        return true;
    return false;
  }));
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(data_dir).permissions(), perms(0700));
  for (const char* store : {"webview", "webview-cache"}) {
    EXPECT_EQ(std::filesystem::status(data_dir / store).permissions(), perms(0700)) << store;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_dir / store)) {
      if (entry.is_directory()) {
        EXPECT_EQ(entry.status().permissions() & (perms::group_all | perms::others_all), perms::none) << entry.path();
      }
    }
  }
  EXPECT_EQ(std::filesystem::status(old_store / "old.sqlite3-wal").permissions(), perms(0600));
}

// Closed by its close request or by Ctrl-C (SIGINT) during a crawl, the
// window writes the crawl's rows and leaves its job "running" for the next
// start.
TEST_F(DesktopWindow, ClosingDuringACrawlFlushesLiveRowsAndLeavesTheJobRunning) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  test::ScopedEnv gateway{"PELLARK_GATEWAY_URL", "https://127.0.8.1:18443"};
  test::FixtureServer site("127.0.8.4", 80);
  std::string links;
  for (int i = 0; i < 5; ++i) {
    links += "<a href=\"/p" + std::to_string(i) + "\">x</a>";
    site.page("/p" + std::to_string(i), "<html><head><title>P</title></head><body>t</body></html>");
  }
  site.page("/", "<html><head><title>Home</title></head><body>" + links + "<a href=\"/slow\">s</a></body></html>")
      .hang("/slow");

  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "closed by SIGINT" : "closed by its close request");
    TempDir xdg;
    {
      Driver driver(xdg.path());
      ASSERT_TRUE(driver.ok());
      ASSERT_TRUE(
          wait_until(10s, [&] { return text_of(driver.script("return {t: document.title}"), "t") == "Pellark"; }));
      JsonValue started = driver.invoke(
          "start_crawl_job",
          parse_json(R"({"projectId":"close","startUrl":"http://127.0.8.4/","limit":50,"options":{"concurrency":1}})")
              .value());
      ASSERT_TRUE(started.find("ok")) << to_json_text(started);
      JsonValue job;
      EXPECT_TRUE(wait_until(15s, [&] {
        job = driver.invoke("get_crawl_job", parse_json(R"({"projectId":"close"})").value());
        const JsonValue* value = job.find("ok");
        return value && text_of(*value, "urlCount") == "6";
      })) << to_json_text(job);
      driver.screenshot(by_signal ? "crawl-running-before-sigint" : "crawl-running");
      if (by_signal)
        driver.interrupt();
      else
        driver.call("DELETE", "/window", JsonValue());
      // The close flushes the rows, then the window goes.
      EXPECT_TRUE(wait_until(10s, [] {
        return run_output(std::string("xprop -name '") + WINDOW_TITLE + "' WM_NAME 2>&1").find("No window") !=
               std::string::npos;
      }));
    }

    auto db = sql::Connection::open(xdg.path() / "com.orvantis.pellark" / "pellark.sqlite3", sql::DEFAULT_OPEN_FLAGS);
    ASSERT_TRUE(db.ok()) << db.error();
    auto state = db->query_value<std::string>("SELECT state FROM crawl_jobs WHERE project_id='close'");
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(*state, "running");
    auto rows = db->query_value<std::string>(
        "SELECT CAST(count(*) AS TEXT) FROM crawl_job_rows WHERE job_id=(SELECT job_id FROM crawl_jobs WHERE "
        "project_id='close')");
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(*rows, "6");
  }
}

// Three real audits in a row through the page's bridge, each answered after
// the bridge has been idle longer than WebKit keeps its reply context (ten
// seconds): every answer arrives whole and the window stays up.
TEST_F(DesktopWindow, ThreePerformanceAuditsInARowKeepTheWindowAlive) {
  if (run_output("command -v node chromium").empty()) GTEST_SKIP() << "needs Node.js and Chromium";
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  test::ScopedEnv gateway{"PELLARK_GATEWAY_URL", "https://127.0.8.1:18443"};
  const auto resources = std::filesystem::path(PELLARK_TEST_DATA_DIR).parent_path().parent_path() / "resources";
  test::ScopedEnv resource_dir{"PELLARK_RESOURCE_DIR", resources.c_str()};
  test::FixtureServer site("127.0.8.5", 80);
  site.page("/",
            "<!doctype html><html lang=\"en\"><head><title>Caf\xC3\xA9 \xE2\x80\x94 home</title>"
            "<meta name=\"viewport\" content=\"width=device-width\"></head><body><h1>Caf\xC3\xA9 \xE2\x89\xA5 "
            "\xF0\x9F\x98\x80</h1><p>\xE2\x80\x9Cquoted\xE2\x80\x9D</p><a href=\"/a\">a</a></body></html>");
  TempDir xdg;
  Driver driver(xdg.path());
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(wait_until(10s, [&] { return text_of(driver.script("return {t: document.title}"), "t") == "Pellark"; }));
  driver.call("POST", "/timeouts", parse_json(R"({"script":200000})").value());
  for (int run = 0; run < 3; ++run) {
    JsonValue answer = driver.invoke(
        "run_local_lighthouse",
        parse_json(R"({"projectId":"perf","url":"http://127.0.8.5/","force":true,"strategy":"mobile"})").value());
    const JsonValue* value = answer.find("ok");
    ASSERT_TRUE(value && value->is_object()) << "run " << run << ": " << to_json_text(answer).substr(0, 2000);
    const JsonValue* result = value->find("lighthouseResult");
    ASSERT_TRUE(result && result->find("categories")) << to_json_text(*value).substr(0, 2000);
    EXPECT_EQ(text_of(*result, "finalDisplayedUrl"), "http://127.0.8.5/");
  }
  EXPECT_EQ(text_of(driver.script("return {t: document.title}"), "t"), "Pellark");
  driver.screenshot("after-three-audits");
}

// A Performance answer as the audit runner writes it: text outside Latin-1
// (curly quotes, signs, an emoji written as an escaped surrogate pair), the
// escapes JSON allows (NUL, line and paragraph separators), and screenshots
// as data URLs large enough that the answer is several megabytes.
std::string screenshot_data() {
  std::string shot = "data:image/jpeg;base64,";
  shot.reserve(3'000'100);
  for (int i = 0; shot.size() < 3'000'000; ++i) shot += "/9j/4AAQSkZJRgABAQAAAQABAAD" + std::to_string(i % 10);
  return shot;
}

std::string audit_answer(int run) {
  const std::string shot = screenshot_data();
  std::string audits;
  for (int i = 0; i < 200; ++i) {
    audits += (i ? "," : "") + std::string("\"audit-") + std::to_string(i) +
              "\":{\"title\":\"Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x89\xA5 \\ud83d\\ude00 \xE2\x86\x92 " +
              std::to_string(i) + "\",\"description\":\"nul \\u0000 line \\u2028 para \\u2029 tab \\t\",\"score\":" +
              std::to_string(i % 2) + ",\"details\":{\"items\":[{\"node\":{\"snippet\":\"<h1>\xE2\x80\xA6</h1>\"}}]}}";
  }
  return "{\"lighthouseResult\":{\"run\":" + std::to_string(run) +
         ",\"finalDisplayedUrl\":\"http://127.0.8.6/\",\"categories\":{\"performance\":{\"score\":0.97}},\"audits\":{" +
         audits + ",\"final-screenshot\":{\"details\":{\"data\":\"" + shot +
         "\"}}}},\"reportHtml\":\"<html>\xE2\x80\x94</html>\"}";
}

// The answers found to bring the window down: audits that answer after more
// than ten quiet seconds (WebKit has meanwhile replaced the context the call
// came in), with megabytes of text outside Latin-1, three in a row. Each
// arrives whole and the window stays up.
TEST_F(DesktopWindow, LongAuditAnswersArriveWhole) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  test::ScopedEnv gateway{"PELLARK_GATEWAY_URL", "https://127.0.8.1:18443"};
  TempDir xdg;
  // A runner that answers after `delay` seconds with answer-<n>.json, n
  // counting its runs.
  const auto runner = xdg.path() / "resources" / "local-lighthouse";
  std::filesystem::create_directories(runner);
  std::ofstream(runner / "runner.mjs") << "// stand-in\n";
  std::ofstream(runner / "node") << "#!/bin/sh\ncat >/dev/null\nn=$(cat count 2>/dev/null || echo 0)\n"
                                    "echo $((n + 1)) > count\nsleep \"$(cat delay)\"\ncat \"answer-$n.json\"\n";
  std::filesystem::permissions(runner / "node", std::filesystem::perms::owner_all);
  for (int run = 0; run < 6; ++run)
    std::ofstream(runner / ("answer-" + std::to_string(run) + ".json")) << audit_answer(run);
  std::ofstream(runner / "delay") << "11\n";
  test::ScopedEnv resource_dir{"PELLARK_RESOURCE_DIR", (xdg.path() / "resources").c_str()};
  test::FixtureServer site("127.0.8.6", 80);
  site.page("/", "<title>Audited</title>");

  Driver driver(xdg.path());
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(wait_until(10s, [&] { return text_of(driver.script("return {t: document.title}"), "t") == "Pellark"; }));
  driver.call("POST", "/timeouts", parse_json(R"({"script":120000})").value());
  const JsonValue args =
      parse_json(R"({"projectId":"perf","url":"http://127.0.8.6/","force":true,"strategy":"mobile"})").value();
  // What the page receives, measured in the page: the run's number, the
  // screenshot's length and one audit's title.
  const std::string check =
      std::string(BRIDGE_CALL) +
      "const done = arguments[arguments.length - 1];"
      "callBridge(arguments[0]).then(e => {"
      "  if (!e.ok) return done({err: e.error});"
      "  const r = e.value.lighthouseResult;"
      "  done({run: r.run, shot: r.audits['final-screenshot'].details.data.length, title: r.audits['audit-7'].title,"
      "        description: r.audits['audit-7'].description});"
      "}, e => done({rejected: String(e && e.message || e)}));";
  auto run_audit = [&] {
    JsonValue call_args = JsonValue::object();
    call_args.set("command", "run_local_lighthouse");
    call_args.set("args", args);
    JsonValue body = JsonValue::object();
    body.set("script", check);
    JsonValue list = JsonValue::array();
    list.push_back(call_args);
    body.set("args", list);
    return driver.call("POST", "/execute/async", body);
  };
  const std::string shot_length = std::to_string(screenshot_data().size());
  for (int run = 0; run < 3; ++run) {
    JsonValue got = run_audit();
    EXPECT_EQ(text_of(got, "run"), std::to_string(run)) << to_json_text(got).substr(0, 500);
    EXPECT_EQ(text_of(got, "shot"), shot_length);
    EXPECT_EQ(text_of(got, "title"),
              "Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x89\xA5 \xF0\x9F\x98\x80 \xE2\x86\x92 7");
    EXPECT_EQ(text_of(got, "description"), std::string("nul \0 line \xE2\x80\xA8 para \xE2\x80\xA9 tab \t", 29));
  }
  EXPECT_EQ(text_of(driver.script("return {t: document.title}"), "t"), "Pellark");
  driver.screenshot("after-long-audit-answers");
}

// The demo account signs in on the stand-in from the page, its project (on
// `site`) gets its onboarding done, and the page keeps the session. Answers
// the project's id ("" when the sign-in failed, which the test is told).
std::string sign_in_demo(Driver& driver, const GatewayStandIn& gateway, const std::string& site) {
  JsonValue body = JsonValue::object();
  body.set(
      "script",
      "const done = arguments[arguments.length - 1]; const [g, site] = arguments;"
      "const h = {'Content-Type': 'application/json'};"
      "(async () => {"
      "  const {token} = await fetch(g + '/pellark/api/auth/login', {method: 'POST', headers: h,"
      "    body: JSON.stringify({email: 'demo@pellark.test', password: 'Pellark-Demo-2026'})}).then(r => r.json());"
      "  const a = {...h, Authorization: 'Bearer ' + token};"
      "  const [project] = await fetch(g + '/pellark/api/projects', {headers: a}).then(r => r.json());"
      "  const settings = (await fetch(g + '/pellark/api/settings', {headers: a}).then(r => r.json())) ?? {};"
      "  const id = String(project.id);"
      "  settings.projectOnboarding = {...(settings.projectOnboarding ?? {}),"
      "    [id]: {serp: true, complete: true, domain: site, updatedAt: new Date().toISOString()}};"
      "  await fetch(g + '/pellark/api/settings', {method: 'PUT', headers: a, body: JSON.stringify(settings)});"
      "  localStorage.setItem('pellark-token', token);"
      "  done({id});"
      "})().catch(e => done({error: String(e)}));");
  JsonValue args = JsonValue::array();
  args.push_back(JsonValue(gateway.url()));
  args.push_back(JsonValue(site));
  body.set("args", args);
  JsonValue signed_in = driver.call("POST", "/execute/async", body);
  const std::string project = text_of(signed_in, "id");
  EXPECT_FALSE(project.empty()) << to_json_text(signed_in);
  return project;
}

// A window signed in to the gateway stand-in's demo project on `site`, the
// project selected: the stand-in on `gateway_host`, the window trusting its
// CA, scripts in the page given `script_ms`. ok() tells whether it came up.
class SignedInWindow {
 public:
  SignedInWindow(const std::string& gateway_host, const std::string& site, int script_ms)
      : gateway_(xdg_.path(), gateway_host, site) {
    EXPECT_TRUE(gateway_.ok()) << "the gateway stand-in did not start";
    if (!gateway_.ok()) return;
    url_.emplace("PELLARK_GATEWAY_URL", gateway_.url().c_str());
    ca_.emplace("PELLARK_GATEWAY_CA_FILE", gateway_.ca().c_str());
    driver_.emplace(xdg_.path());
    if (!driver_->ok() ||
        !wait_until(10s, [&] { return text_of(driver_->script("return {t: document.title}"), "t") == "Pellark"; }))
      return;
    JsonValue timeouts = JsonValue::object();
    timeouts.set("script", script_ms);
    driver_->call("POST", "/timeouts", timeouts);
    project_ = sign_in_demo(*driver_, gateway_, site);
    JsonValue selected = JsonValue::object();
    selected.set("projectId", project_);
    if (!project_.empty() && !driver_->invoke("save_selected_project", selected).find("ok")) project_.clear();
  }

  bool ok() const { return !project_.empty(); }
  Driver& driver() { return *driver_; }
  const std::filesystem::path& dir() const { return xdg_.path(); }
  const std::string& project() const { return project_; }

 private:
  TempDir xdg_;
  GatewayStandIn gateway_;
  std::optional<test::ScopedEnv> url_;
  std::optional<test::ScopedEnv> ca_;
  std::optional<Driver> driver_;
  std::string project_;
};

// The page starts again, signed in, on the workspace.
bool reopen_workspace(Driver& driver) {
  driver.call("POST", "/url", parse_json(R"({"url":"pellark://app/index.html"})").value());
  return wait_until(60s, [&] {
    return text_of(driver.script("return {n: document.querySelectorAll('button.nav-item').length}"), "n") != "0";
  });
}

// A cheap "now" command sent from the page every `every_ms`.
void start_pings(Driver& driver, int every_ms) {
  driver.script(
      "window.__pings = []; setInterval(() => { const p = {sent: performance.now(), got: null};"
      "  window.__pings.push(p);"
      "  window.webkit.messageHandlers.pellark.postMessage({command: 'load_selected_project', args: {}})"
      "    .then(() => { p.got = performance.now(); }); }, arguments[0]);",
      JsonValue(every_ms));
}

// How many pings were sent and the slowest answer so far in milliseconds (a
// call still awaited counts for as long as it has waited).
struct Pings {
  long long sent = 0;
  long long slowest = 0;
};

Pings pings(Driver& driver) {
  JsonValue state = driver.script(
      "const now = performance.now(); const waits = window.__pings.map(p => (p.got ?? now) - p.sent);"
      "return {sent: waits.length, slowest: Math.round(Math.max(0, ...waits))};");
  const JsonValue* sent = state.find("sent");
  const JsonValue* slowest = state.find("slowest");
  EXPECT_TRUE(sent && slowest) << to_json_text(state);
  return Pings{sent ? sent->to_i64().value_or(0) : 0, slowest ? slowest->to_i64().value_or(1'000'000) : 1'000'000};
}

// Opens `view` through the sidebar, as a user does.
void click_view(Driver& driver, const std::string& view) {
  JsonValue find = JsonValue::object();
  find.set("using", "css selector");
  find.set("value", "button.nav-item[title=\"" + view + "\"]");
  JsonValue button = driver.call("POST", "/element", find);
  ASSERT_TRUE(button.is_object() && !button.members().empty()) << to_json_text(button);
  driver.call("POST", "/element/" + button.members()[0].second.string() + "/click");
}

// The open view's title, whether it still loads, and its text.
JsonValue view_state(Driver& driver) {
  return driver.script(
      "const h = document.querySelector('.view h1.title'); const v = document.querySelector('.view');"
      "return {title: h ? h.textContent : '', busy: !!document.querySelector('[aria-busy=\"true\"], .view-loader'),"
      "        text: v ? v.textContent : ''};");
}

// A view that animates its loading state ("Opening …", "Reading the latest
// crawl…") keeps the window's main loop busy with frames while it waits for
// the core. Over a stored crawl, Performance and AI Analysis are opened
// through the sidebar as a user opens them, animations on, while the page
// sends a cheap command every second: every answer arrives within a second
// and each view opens.
TEST_F(DesktopWindow, AnimatedViewsOpenWhileTheBridgeKeepsAnswering) {
  if (run_output("command -v node").empty()) GTEST_SKIP() << "needs Node.js for the gateway stand-in";
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  test::FixtureServer site("127.0.8.8", 80);
  std::string links;
  for (int i = 0; i < 6; ++i) {
    const std::string path = "/p" + std::to_string(i);
    links += "<a href=\"" + path + "\">" + path + "</a>";
    site.page(path, "<html lang=\"en\"><head><title>Page " + std::to_string(i) +
                        "</title></head><body><h1>P</h1><a href=\"/\">home</a></body></html>");
  }
  site.page("/", "<html lang=\"en\"><head><title>Home</title></head><body><h1>Home</h1>" + links + "</body></html>");
  // The demo account signs in on the stand-in from the page, its project (on
  // the site) gets its onboarding done, and the page keeps the session.
  SignedInWindow window("127.0.8.7", "http://127.0.8.8", 60000);
  ASSERT_TRUE(window.ok());
  Driver& driver = window.driver();
  const std::string& project = window.project();

  // The site's crawl, stored.
  JsonValue project_args = JsonValue::object();
  project_args.set("projectId", project);
  JsonValue crawl_args = project_args;
  crawl_args.set("startUrl", "http://127.0.8.8/");
  crawl_args.set("limit", 20);
  JsonValue started = driver.invoke("start_crawl_job", crawl_args);
  ASSERT_TRUE(started.find("ok")) << to_json_text(started);
  JsonValue job;
  ASSERT_TRUE(wait_until(60s, [&] {
    job = driver.invoke("get_crawl_job", project_args);
    const JsonValue* value = job.find("ok");
    return value && text_of(*value, "state") == "completed";
  })) << to_json_text(job);

  // The page starts again, signed in, on the workspace.
  ASSERT_TRUE(reopen_workspace(driver));
  driver.screenshot("animated-workspace");
  start_pings(driver, 1000);
  for (const auto& [view, title] :
       {std::pair{"Performance", "Lighthouse & Core Web Vitals"}, std::pair{"AI Analysis", "AI Analysis"}}) {
    click_view(driver, view);
    JsonValue opened;
    long long slowest = 0;
    const bool open = wait_until(90s, [&] {
      slowest = std::max(slowest, pings(driver).slowest);
      opened = view_state(driver);
      return text_of(opened, "title") == title && text_of(opened, "busy") == "false";
    });
    driver.screenshot(std::string("animated-") + (view[0] == 'P' ? "performance" : "ai-analysis"));
    EXPECT_LT(slowest, 1000) << view << ": an answer took longer than a second while it opened";
    ASSERT_TRUE(open) << view << " did not open: " << to_json_text(opened);
  }
  // Calls go on being answered once the views have opened.
  const long long sent = pings(driver).sent;
  Pings last;
  EXPECT_TRUE(wait_until(30s, [&] {
    last = pings(driver);
    return last.sent >= sent + 2;
  })) << last.sent;
  EXPECT_LT(last.slowest, 1000);
}

// The resident memory of the window started with data folder `xdg`, in KiB
// (0 when it is not found).
long long window_rss_kb(const std::filesystem::path& xdg) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string dir = entry.path().string();
    if (testing_support::read_file(dir + "/comm").rfind("pellark-window", 0) != 0) continue;
    std::string environment = testing_support::read_file(dir + "/environ");
    std::replace(environment.begin(), environment.end(), '\0', '\n');
    if (environment.find("XDG_DATA_HOME=" + xdg.string() + "\n") == std::string::npos) continue;
    const std::string status = testing_support::read_file(dir + "/status");
    const auto at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + 6);
  }
  return 0;
}

// A saved audit's history entry as a real report's makes it (about 88 KB:
// 150 audits without their details, 20 of them failing, and the
// performance category's references to them).
std::string saved_audit_entry(int id, const std::string& url) {
  std::string audits;
  std::string refs;
  const std::string prose(400, 'w');
  for (int i = 0; i < 150; ++i) {
    const std::string name = i < 6 ? std::vector<std::string>{"largest-contentful-paint",
                                                              "cumulative-layout-shift",
                                                              "first-contentful-paint",
                                                              "total-blocking-time",
                                                              "speed-index",
                                                              "total-byte-weight"}[i]
                                   : "audit-" + std::to_string(i);
    const bool failing = i >= 6 && i < 26;
    const double numeric = i == 1 ? 0.05 + (id % 7) * 0.03 : 800.0 + id * 7 + i;
    audits += (i ? "," : "") + std::string("\"") + name + "\":{\"id\":\"" + name + "\",\"title\":\"Audit " +
              std::to_string(i) + " \u201cchecks\u201d the page\",\"description\":\"" + prose +
              " [Learn more](https://developer.test/" + name + ")\",\"score\":" + (failing ? "0.4" : "1") +
              ",\"scoreDisplayMode\":\"" + (failing ? "metricSavings" : "numeric") +
              "\",\"numericValue\":" + std::to_string(numeric) +
              ",\"numericUnit\":\"millisecond\",\"displayValue\":\"" +
              (failing ? "Potential savings of 120 ms" : "0.8 s") +
              "\",\"metricSavings\":{\"LCP\":120,\"FCP\":0},\"warnings\":[],\"guidanceLevel\":2}";
    refs += (i ? "," : "") + std::string("{\"id\":\"") + name + "\",\"weight\":" + std::to_string(i % 3) +
            ",\"group\":\"diagnostics\"}";
  }
  const std::string report =
      "{\"audits\":{" + audits +
      "},\"categories\":{\"performance\":{\"id\":\"performance\",\"title\":"
      "\"Performance\",\"score\":" +
      std::to_string(0.3 + (id % 60) / 100.0) + ",\"auditRefs\":[" + refs +
      "]}},\"configSettings\":{\"formFactor\":\"mobile\",\"throttlingMethod\":\"simulate\",\"throttling\":"
      "{\"rttMs\":150},\"screenEmulation\":{\"mobile\":true},\"locale\":\"en-US\"},\"environment\":{"
      "\"hostUserAgent\":\"HeadlessChrome/120\"},\"fetchTime\":\"2026-12-01T10:00:00.000Z\","
      "\"lighthouseVersion\":\"12.8.2\",\"userAgent\":\"HeadlessChrome/120\"}";
  return "{\"reportId\":" + std::to_string(id) + ",\"url\":\"" + url +
         "\",\"strategy\":\"mobile\",\"generatedAt\":\"2026-12-01 10:00:00\",\"lighthouseResult\":" + report + "}";
}

// `count` saved audits of `project`'s pages on `site` (of 50 pages in turn),
// written straight into the window's database.
void seed_saved_audits(const std::filesystem::path& database, const std::string& project, const std::string& site,
                       int count) {
  auto db = sql::Connection::open(database, sql::DEFAULT_OPEN_FLAGS);
  ASSERT_TRUE(db.ok()) << db.error();
  ASSERT_TRUE(
      db->execute_batch(std::string(LOCAL_LIGHTHOUSE_REPORTS_TABLE) + std::string(LOCAL_LIGHTHOUSE_SUMMARIES_TABLE))
          .ok());
  auto written = sql::in_transaction(*db, [&]() -> Status {
    for (int id = 1; id <= count; ++id) {
      const std::string url = site + "/p" + std::to_string(id % 50);
      const std::string entry = saved_audit_entry(id, url);
      TRY(
          db->execute("INSERT INTO local_lighthouse_reports(id,project_id,url,strategy,report_json,report_html) "
                      "VALUES(?1,?2,?3,'mobile','{}','')",
                      id, project, url));
      TRY(db->execute("INSERT INTO local_lighthouse_summaries(report_id,project_id,entry_json) VALUES(?1,?2,?3)", id,
                      project, entry));
    }
    return ok_status();
  });
  ASSERT_TRUE(written.ok()) << written.error();
}

// Performance over 500 saved audits (their history about 44 MB of text).
// The whole history, asked for from the page, is held in the window and
// taken in pieces: a "now" command sent once the first piece is in is
// answered while the rest is still held, and the history arrives whole.
// Then Performance opens through the sidebar while the page sends a cheap
// command every 100 ms: it shows the 50 tested pages, the calls are
// answered, and a click on Overview shows Overview (how long each of these
// takes is bench/window_performance_view.sh's to measure).
TEST_F(DesktopWindow, FiveHundredSavedAuditsKeepTheBridgeAnswering) {
  if (run_output("command -v node").empty()) GTEST_SKIP() << "needs Node.js for the gateway stand-in";
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  const std::string site = "http://127.0.8.12";
  SignedInWindow window("127.0.8.11", site, 120000);
  ASSERT_TRUE(window.ok());
  Driver& driver = window.driver();
  const std::string& project = window.project();
  seed_saved_audits(window.dir() / "com.orvantis.pellark" / "pellark.sqlite3", project, site, 500);

  JsonValue body = JsonValue::object();
  body.set(
      "script",
      std::string(BRIDGE_CALL) +
          "const done = arguments[arguments.length - 1]; const [projectId] = arguments;"
          "(async () => {"
          "  const reply = await bridge.postMessage({command: 'list_local_lighthouse_history', args: {projectId}});"
          "  if (!reply || typeof reply.held !== 'number') return done({error: JSON.stringify(reply)});"
          "  let next = await bridge.postMessage({answer: reply.held});"
          "  const pieces = [next.piece];"
          "  const now = await callBridge({command: 'load_selected_project', args: {}});"
          "  const heldAfterNow = !next.done;"
          "  while (!next.done) { next = await bridge.postMessage({answer: reply.held}); pieces.push(next.piece); }"
          "  const gone = await bridge.postMessage({answer: reply.held}).then(() => '', e => String(e.message || e));"
          "  const history = JSON.parse(pieces.join('')).value;"
          "  const pages = [];"
          "  for (let offset = 0; offset < 1000; offset += 100) {"
          "    const t = performance.now();"
          "    const page = await callBridge({command: 'list_local_lighthouse_measurements',"
          "      args: {projectId, offset: offset % 500, limit: 100}});"
          "    pages.push(Math.round(performance.now() - t) + ' ms ' + JSON.stringify(page.value).length);"
          "  }"
          "  done({size: reply.size, pieces: pieces.length, now: now.value, heldAfterNow, gone,"
          "        entries: history.length, first: history[0].reportId, last: history[499].reportId, pages});"
          "})().catch(e => done({error: String(e)}));");
  JsonValue args = JsonValue::array();
  args.push_back(JsonValue(project));
  body.set("args", args);
  JsonValue taken = driver.call("POST", "/execute/async", body);
  ASSERT_EQ(text_of(taken, "error"), "") << to_json_text(taken).substr(0, 2000);
  EXPECT_GT(std::stoll(text_of(taken, "size")), 40'000'000) << "the history is the large answer it is in use";
  EXPECT_GT(std::stoll(text_of(taken, "pieces")), 1);
  EXPECT_EQ(text_of(taken, "now"), project);
  EXPECT_EQ(text_of(taken, "heldAfterNow"), "true") << "the now command was answered while the history was held";
  EXPECT_EQ(text_of(taken, "gone"), "The answer is no longer held");
  EXPECT_EQ(text_of(taken, "entries"), "500");
  EXPECT_EQ(text_of(taken, "first"), "500");
  EXPECT_EQ(text_of(taken, "last"), "1");
  std::printf("the history's measurements, a page of 100 at a time, narrowed then as kept (time, characters): %s\n",
              text_of(taken, "pages").c_str());

  // Visits to Performance, each ended by a click on Overview once it has
  // settled and two seconds have passed; measured in the page: when the view
  // first shows and when it has settled (the 50 pages listed), how long the
  // click on Overview took to show it, and the page thread's longest stall.
  // PELLARK_BENCH_VISITS visits (bench/window_performance_view.sh), else one.
  ASSERT_TRUE(reopen_workspace(driver));
  start_pings(driver, 100);
  const char* bench_visits = std::getenv("PELLARK_BENCH_VISITS");
  const int visits = bench_visits ? std::max(1, std::atoi(bench_visits)) : 1;
  JsonValue visit_body = JsonValue::object();
  visit_body.set(
      "script",
      "const done = arguments[arguments.length - 1];"
      "const title = () => { const h = document.querySelector('.view h1.title'); return h ? h.textContent : ''; };"
      "const shown = () => title() === 'Lighthouse & Core Web Vitals';"
      "const settled = () => shown() && !document.querySelector('[aria-busy=\"true\"], .view-loader') &&"
      "  (document.querySelector('.view')?.textContent ?? '').includes('50 tested URLs');"
      "const nav = (id) => document.querySelector(`button.nav-item[title=\"${id}\"]`);"
      "window.__pings.length = 0;"
      "let longest = 0, last = performance.now();"
      "const sampler = setInterval(() => { const n = performance.now(); longest = Math.max(longest, n - last - 10);"
      "  last = n; }, 10);"
      "const start = performance.now(); const v = {first: -1, settled: -1, overview: -1};"
      "let left = -1;"
      "nav('Performance').click();"
      "const end = (more) => { clearInterval(sampler); const now = performance.now();"
      "  const waits = window.__pings.map(p => (p.got ?? now) - p.sent);"
      "  done({...v, ...more, longest: Math.round(longest), slowest: Math.round(Math.max(0, ...waits)),"
      "        calls: waits.length, answered: window.__pings.filter(p => p.got !== null).length}); };"
      "const watch = () => {"
      "  const t = performance.now() - start;"
      "  if (v.first < 0 && shown()) v.first = Math.round(t);"
      "  if (v.settled < 0 && settled()) v.settled = Math.round(t);"
      "  if (left < 0 && v.settled >= 0 && t >= 2000) { left = t; nav('Overview').click(); }"
      "  if (left >= 0 && nav('Overview').getAttribute('aria-current') === 'page' && title() && !shown()) {"
      "    v.overview = Math.round(t - left); return end({}); }"
      "  if (t > 60000) return end({timeout: true});"
      "  requestAnimationFrame(watch);"
      "};"
      "requestAnimationFrame(watch);");
  visit_body.set("args", JsonValue::array());
  std::vector<long long> rss;
  for (int visit = 0; visit < visits; ++visit) {
    JsonValue measured = driver.call("POST", "/execute/async", visit_body);
    ASSERT_EQ(text_of(measured, "timeout"), "") << to_json_text(measured);
    ASSERT_NE(text_of(measured, "settled"), "-1") << "Performance did not show the 50 pages";
    EXPECT_NE(text_of(measured, "overview"), "-1");
    EXPECT_GT(std::stoll(text_of(measured, "answered")), 0) << "no call was answered while Performance opened";
    rss.push_back(window_rss_kb(window.dir()));
    std::printf(
        "visit %d: first content %s ms, settled %s ms, Overview shown %s ms after its click, slowest other "
        "answer %s ms (%s calls), longest page stall %s ms, window RSS %lld KiB\n",
        visit + 1, text_of(measured, "first").c_str(), text_of(measured, "settled").c_str(),
        text_of(measured, "overview").c_str(), text_of(measured, "slowest").c_str(), text_of(measured, "calls").c_str(),
        text_of(measured, "longest").c_str(), rss.back());
  }
  if (rss.size() > 1)
    std::printf("window RSS growth per visit after the first: %lld KiB\n",
                (rss.back() - rss.front()) / static_cast<long long>(rss.size() - 1));
  click_view(driver, "Performance");
  JsonValue opened;
  EXPECT_TRUE(wait_until(60s, [&] {
    opened = view_state(driver);
    return text_of(opened, "busy") == "false" && text_of(opened, "text").find("50 tested URLs") != std::string::npos;
  })) << to_json_text(opened).substr(0, 2000);
  driver.screenshot("performance-500-saved-audits");
}

}  // namespace
}  // namespace pellark
