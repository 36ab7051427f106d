// Where a rendered crawl's credentials go, end to end, against the real
// renderer service and Chromium: a members-only site whose pages show their
// members' text only to a browser holding both the session cookie and the
// API-key header, crawled in JavaScript mode as a background job through a
// credentialed proxy entry written without a port (the proxy answers 407 to
// anything without its credentials). The pages link to another port of the
// host and load a same-host image that redirects to another host; port 80
// of the proxy's host records whatever reaches it. And a rendered crawl
// whose renders fail says so on its rows and at its end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "../support/http_fixture.hpp"
#include "../support/proxies.hpp"
#include "../support/renderer_secret.hpp"
#include "../support/renderer_service.hpp"
#include "../support/temp_db.hpp"
#include "crawl/page_row.hpp"
#include "jobs/crawl_jobs.hpp"
#include "store/crawl_store.hpp"

// A namespace of its own: the test files of a directory are compiled together.
namespace pellark::credential_roads {

using namespace std::chrono_literals;
using testing_support::TempDb;

test::RendererService& renderer() {
  static test::RendererService service("127.0.86.9");
  return service;
}

constexpr const char* MEMBERS_TEXT = "Members area";
constexpr const char* PROXY_HOST = "127.0.86.3";
// The site's URLs on its default port, as the crawl writes them.
std::string site_url(const std::string& path) { return "http://127.0.86.1" + path; }
// "ann:p/w#?x": a password the entry holds as typed.
constexpr const char* PROXY_BASIC = "YW5uOnAvdyM/eA==";

struct MembersWorld {
  test::FixtureServer site{"127.0.86.1", 80};
  test::FixtureServer other_port{"127.0.86.1"};
  test::FixtureServer other_host{"127.0.86.2"};
  // The port-less entry's proxy: the core's default port for an http proxy.
  test::ForwardProxy proxy{PROXY_HOST, "crawl", 1080, PROXY_BASIC};
  // What a port-less entry would have meant with the web's default port.
  test::FixtureServer proxy_host_port_80{PROXY_HOST, 80};

  MembersWorld() {
    const std::string page = R"(<!doctype html><html lang="en"><head><title>Loading</title></head><body>
<h1>Loading</h1><img src="/img" alt=""><a href="/second">Second</a>
<a href=")" + other_port.url("/elsewhere") +
                             R"(">Another port</a>
<script>
  fetch('/api/me').then((r) => r.text()).then((text) => {
    document.title = text;
    document.querySelector('h1').textContent = text;
  });
</script></body></html>)";
    site.page("/", page).page("/second", page).redirect("/img", other_host.url("/pixel.png"));
    site.on("/api/me", [](const httplib::Request& req, httplib::Response& res) {
      const bool member = req.get_header_value("Cookie").find("session=members-ok") != std::string::npos &&
                          req.get_header_value("X-Api-Key") == "k-members";
      res.set_content(member ? MEMBERS_TEXT : "Please sign in", "text/plain");
    });
    other_port.page("/elsewhere", "<!doctype html><title>Elsewhere</title><p>another port</p>");
    other_host.page("/pixel.png", "", "image/png");
  }
};

CrawlOptions members_options() {
  CrawlOptions options;
  options.renderJavascript = true;
  options.timeout = 30;
  options.rendererUrl = renderer().render_url();
  // The __Host- cookie must be secure: an http page cannot take it, which
  // leaves it out of each render and names it on the row, and no more.
  options.cookies = "session=members-ok; __Host-pref=dark";
  options.customHeaders = std::map<std::string, std::string>{{"X-Api-Key", "k-members"}};
  options.proxyUrl = std::string("http://ann:p/w#?x@") + PROXY_HOST;
  return options;
}

// The TCP ports the renderer's process listens on, from /proc.
std::set<int> listening_ports(pid_t pid) {
  std::set<std::string> inodes;
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fd_dir)) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::set<int> ports;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state == "0A" && inodes.contains(inode))
      ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
  }
  return ports;
}

// What another local user gets when it sends the site's members' URL
// through a listener: the status curl reads, 0 for none.
int status_for_another_user(int port) {
  const std::string command =
      "setpriv --reuid=nobody --regid=nogroup --clear-groups curl -s -o /dev/null -m 10 -w '%{http_code}' "
      "--noproxy '' -x http://127.0.0.1:" +
      std::to_string(port) + " http://127.0.86.1/api/me 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[16] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  ::pclose(pipe);
  return n ? std::atoi(buffer) : 0;
}

TEST(CredentialRoads, ARenderedMembersCrawlThroughAPortlessProxyKeepsEveryCredentialWhereItBelongs) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  MembersWorld world;
  TempDb db;
  CrawlJobs jobs(db.path());
  auto id = start_crawl_job(jobs, "p", site_url("/"), 10, members_options());
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_TRUE(jobs.wait_idle(180s));
  const CrawlJobStatus status = get_crawl_job(jobs, "p").value().value();
  ASSERT_EQ(status.state, "completed") << status.error.value_or("");
  EXPECT_FALSE(status.error.has_value()) << *status.error;  // every page was rendered
  auto rows = load_crawl_rows(db.db(), status.crawlId.value());
  ASSERT_TRUE(rows.ok()) << rows.error();

  // Every member page is the members' page, rendered; the other port's page
  // was crawled (the crawl's scope is the host) and rendered too.
  std::set<std::string> urls;
  for (const CrawlRow& row : *rows) {
    urls.insert(row.url);
    if (row.status >= 300 && row.status <= 399) continue;  // the image's redirect: not rendered
    EXPECT_EQ(
        row.audit.crawlLimitIssues,
        std::vector<std::string>{
            "Session cookie __Host-pref was not set for the render: a secure cookie is not set for a plain http page"})
        << row.url;
    if (row.url == site_url("/") || row.url == site_url("/second")) {
      EXPECT_EQ(row.title, MEMBERS_TEXT) << row.url;
    }
  }
  EXPECT_TRUE(urls.contains(site_url("/")) && urls.contains(site_url("/second")));
  EXPECT_TRUE(urls.contains(world.other_port.url("/elsewhere")));
  EXPECT_GE(world.site.requests("/api/me").size(), 2u);

  // Everything went through the crawl's proxy on the core's default port,
  // with its credentials; port 80 of its host saw nothing.
  std::size_t proxied_api = 0;
  for (const std::string& target : world.proxy.targets()) {
    EXPECT_FALSE(target.starts_with("407 ")) << target;
    proxied_api += target == "GET " + site_url("/api/me");
  }
  EXPECT_GE(proxied_api, 2u);
  EXPECT_TRUE(world.proxy_host_port_80.requests().empty());

  // The API key stayed on the crawled origin; the cookie on its host.
  ASSERT_FALSE(world.other_port.requests("/elsewhere").empty());
  for (const auto& seen : world.other_port.requests()) {
    EXPECT_EQ(seen.header_count("X-Api-Key"), 0u) << "other port " << seen.target;
  }
  EXPECT_FALSE(world.other_host.requests("/pixel.png").empty());  // the image's redirect was followed
  for (const auto& seen : world.other_host.requests()) {
    EXPECT_EQ(seen.header_count("X-Api-Key"), 0u) << "other host " << seen.target;
    EXPECT_EQ(seen.header_count("Cookie"), 0u) << "other host " << seen.target;
  }

  // No listener of the renderer passes another local user's request on to
  // the site, with or without the crawl's proxy credentials.
  const std::size_t api_calls = world.site.requests("/api/me").size();
  const std::set<int> ports = listening_ports(renderer().pid());
  ASSERT_FALSE(ports.empty());
  for (int port : ports) EXPECT_NE(status_for_another_user(port), 200) << "renderer port " << port;
  EXPECT_EQ(world.site.requests("/api/me").size(), api_calls);
}

// A renderer that answers every render with a failure: the rows keep the
// pages as fetched with a finding saying why, and the crawl and the job say
// at their end how many could not be rendered and the first reason.
TEST(CredentialRoads, ARenderedCrawlWhoseRendersFailSaysSoOnItsRowsAndAtItsEnd) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  test::FixtureServer site("127.0.86.5");
  site.page("/", R"(<!doctype html><title>Home</title><a href="/second">Second</a>)")
      .page("/second", "<!doctype html><title>Second</title>");
  test::FixtureServer failing("127.0.86.6");
  test::answer_renderer_challenge(failing);
  failing.page("/health", "ok", "text/plain");
  failing.page("/render", "The crawl's proxy at 127.0.86.7:1080 refused the connection", "text/plain", 502);
  CrawlOptions options;
  options.renderJavascript = true;
  options.rendererUrl = failing.url("/render");
  const std::string reason = "Renderer returned HTTP 502: The crawl's proxy at 127.0.86.7:1080 refused the connection";

  TempDb db;
  CrawlJobs jobs(db.path());
  auto crawled = crawl_site(jobs, site.url("/"), 10, options, std::nullopt);
  ASSERT_TRUE(crawled.ok()) << crawled.error();
  ASSERT_EQ(crawled->size(), 2u);
  for (const CrawlRow& row : *crawled) {
    EXPECT_EQ(row.audit.crawlLimitIssues, std::vector<std::string>{render_failed_finding(reason)}) << row.url;
    EXPECT_NE(row.title, "");  // the page as fetched
  }
  EXPECT_EQ(unrendered_pages_note(*crawled),
            "2 pages could not be rendered (their rows keep the pages as fetched); the first: " + reason);

  auto id = start_crawl_job(jobs, "p", site.url("/"), 10, options);
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_TRUE(jobs.wait_idle(60s));
  const CrawlJobStatus status = get_crawl_job(jobs, "p").value().value();
  EXPECT_EQ(status.state, "completed");
  EXPECT_EQ(status.error.value_or(""), unrendered_pages_note(*crawled).value());
  EXPECT_EQ(db.value<std::string>("SELECT error FROM crawl_jobs WHERE project_id='p'"), status.error.value_or(""));
}

}  // namespace pellark::credential_roads
