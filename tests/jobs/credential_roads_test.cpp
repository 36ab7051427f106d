// Where a rendered crawl's credentials go, end to end, against the real
// renderer service and Chromium: a members-only site whose pages show their
// members' text only to a browser holding both the session cookie and the
// API-key header, crawled in JavaScript mode as a background job through a
// credentialed proxy entry written without a port (the proxy answers 407 to
// anything without its credentials). The pages link to another port of the
// host and load a same-host image that redirects to another host; port 80
// of the proxy's host records whatever reaches it. The same crawl of an
// https site, whose authority the core trusts through SSL_CERT_FILE and the
// renderer's Chromium through the NSS database of its HOME, also links to
// the host's plain http URLs and is probed by another local user while its
// renders are in flight. And a rendered crawl whose renders fail says so on
// its rows and at its end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/http_fixture.hpp"
#include "../support/proxies.hpp"
#include "../support/renderer_secret.hpp"
#include "../support/renderer_service.hpp"
#include "../support/temp_db.hpp"
#include "../support/temp_dir.hpp"
#include "../support/tls_server.hpp"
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

// The TCP listeners ("address:port") of the renderer's process, from /proc.
std::set<std::string> listeners(pid_t pid) {
  std::set<std::string> inodes;
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fd_dir)) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::set<std::string> found;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state != "0A" || !inodes.contains(inode)) continue;
    // "0100007F:1F90": the address in the kernel's byte order, then the port.
    const unsigned long address = std::stoul(local.substr(0, 8), nullptr, 16);
    found.insert(std::to_string(address & 0xff) + "." + std::to_string((address >> 8) & 0xff) + "." +
                 std::to_string((address >> 16) & 0xff) + "." + std::to_string(address >> 24) + ":" +
                 std::to_string(std::stoi(local.substr(9), nullptr, 16)));
  }
  return found;
}

// What another local user gets when it sends `url` through a listener as
// its proxy: the status curl reads, 0 for none.
int status_for_another_user(const std::string& listener, const std::string& url) {
  const std::string command =
      "setpriv --reuid=nobody --regid=nogroup --clear-groups curl -s -o /dev/null -m 10 -w '%{http_code}' "
      "--noproxy '' -x http://" +
      listener + " " + url + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[16] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  ::pclose(pipe);
  return n ? std::atoi(buffer) : 0;
}

// The rows of a background crawl of `start` that completed with every page
// rendered; none, with the failure added, when it did not complete.
std::optional<std::vector<CrawlRow>> rendered_job_rows(TempDb& db, const std::string& start,
                                                       const CrawlOptions& options) {
  CrawlJobs jobs(db.path());
  auto id = start_crawl_job(jobs, "p", start, 10, options);
  if (!id.ok() || !jobs.wait_idle(180s)) {
    ADD_FAILURE() << (id.ok() ? "the job did not end" : id.error());
    return std::nullopt;
  }
  const CrawlJobStatus status = get_crawl_job(jobs, "p").value().value();
  if (status.state != "completed") {
    ADD_FAILURE() << status.state << ": " << status.error.value_or("");
    return std::nullopt;
  }
  EXPECT_FALSE(status.error.has_value()) << *status.error;  // every page was rendered
  auto rows = load_crawl_rows(db.db(), status.crawlId.value());
  if (!rows.ok()) ADD_FAILURE() << rows.error();
  return rows.ok() ? std::optional(std::move(rows).value()) : std::nullopt;
}

TEST(CredentialRoads, ARenderedMembersCrawlThroughAPortlessProxyKeepsEveryCredentialWhereItBelongs) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  MembersWorld world;
  TempDb db;
  auto rows = rendered_job_rows(db, site_url("/"), members_options());
  ASSERT_TRUE(rows.has_value());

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
  const std::set<std::string> ports = listeners(renderer().pid());
  ASSERT_FALSE(ports.empty());
  for (const std::string& listener : ports)
    EXPECT_NE(status_for_another_user(listener, site_url("/api/me")), 200) << "renderer listener " << listener;
  EXPECT_EQ(world.site.requests("/api/me").size(), api_calls);
}

// The https members' site, its CA made for the test: the core trusts it
// through SSL_CERT_FILE, the renderer's Chromium through the NSS database of
// the HOME it runs with.
constexpr const char* HTTPS_HOST = "127.0.86.11";
constexpr const char* HTTPS_OTHER_HOST = "127.0.86.12";
constexpr const char* HTTPS_PROXY_HOST = "127.0.86.13";
std::string https_url(const std::string& path) { return std::string("https://") + HTTPS_HOST + path; }
std::string plain_url(const std::string& path) { return std::string("http://") + HTTPS_HOST + path; }

struct HttpsMembersWorld {
  testing_support::TempDir dir;
  test::TestCa ca{dir.path(), "members-ca"};
  test::TlsServer site{ca, HTTPS_HOST, 443};
  test::TlsServer other_port{ca, HTTPS_HOST};
  test::TlsServer other_host{ca, HTTPS_OTHER_HOST};
  // The host's plain http: its pages move to https, as such a site's do.
  test::FixtureServer plain{HTTPS_HOST, 80};
  test::ForwardProxy proxy{HTTPS_PROXY_HOST, "crawl", 1080, PROXY_BASIC};
  test::FixtureServer proxy_host_port_80{HTTPS_PROXY_HOST, 80};

  HttpsMembersWorld() {
    const std::string page = R"(<!doctype html><html lang="en"><head><title>Loading</title></head><body>
<h1>Loading</h1><img src="/img" alt=""><a href="/second">Second</a>
<a href=")" + plain_url("/second") +
                             R"(">Plain</a> <a href=")" + other_port.base() + R"(/elsewhere">Another port</a>
<script>
  fetch('/api/me').then((r) => r.text()).then((text) => {
    document.title = text;
    document.querySelector('h1').textContent = text;
  });
</script></body></html>)";
    for (const char* path : {"/", "/second"}) {
      site.on(path, [page](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
    }
    site.on("/img", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", other_host.base() + "/pixel.png");
    });
    other_port.on("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!doctype html><title>Elsewhere</title><p>another port</p>", "text/html");
    });
    other_host.on("/pixel.png",
                  [](const httplib::Request&, httplib::Response& res) { res.set_content("", "image/png"); });
    plain.redirect("/second", https_url("/second"), 301);
  }
  // The members' text (its handler is the test's) for a request holding the
  // session's cookie and the API key.
  static std::string members_answer(const httplib::Request& req) {
    const bool member = req.get_header_value("Cookie").find("__Host-session=members-ok") != std::string::npos &&
                        req.get_header_value("X-Api-Key") == "k-members";
    return member ? MEMBERS_TEXT : "Please sign in";
  }
};

// A HOME whose NSS database (where Chromium on Linux keeps the user's own
// trusted authorities) trusts `ca` for web sites.
std::filesystem::path home_trusting(const std::filesystem::path& parent, const std::filesystem::path& ca) {
  const std::filesystem::path home = parent / "home";
  const std::filesystem::path db = home / ".pki" / "nssdb";
  std::filesystem::create_directories(db);
  const std::string made = "certutil -N -d sql:" + db.string() +
                           " --empty-password && certutil -A -d sql:" + db.string() + " -n members-ca -t C,, -i " +
                           ca.string() + " >/dev/null";
  if (std::system(made.c_str()) != 0) throw std::runtime_error("certutil could not make the NSS database");
  return home;
}

TEST(CredentialRoads, AnHttpsMembersCrawlTrustsItsPrivateAuthorityAndKeepsItsCredentialsOnTheSite) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  HttpsMembersWorld world;
  test::ScopedEnv trust{"SSL_CERT_FILE", world.ca.pem().c_str()};
  test::RendererService service("127.0.86.19", {"ALLOW_PRIVATE_OUTBOUND=true",
                                                "HOME=" + home_trusting(world.dir.path(), world.ca.pem()).string()});

  // While the first render waits for the members' text, another local user
  // tries every listener of the renderer, the crawl's proxy bridge included.
  std::mutex probes_mutex;
  std::map<std::string, int> probed_during;
  bool probed = false;
  world.site.on("/api/me", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(probes_mutex);
      if (!std::exchange(probed, true)) {
        for (const std::string& listener : listeners(service.pid()))
          probed_during[listener] = status_for_another_user(listener, plain_url("/another-user"));
      }
    }
    res.set_content(HttpsMembersWorld::members_answer(req), "text/plain");
  });

  CrawlOptions options;
  options.renderJavascript = true;
  options.timeout = 30;
  options.rendererUrl = service.render_url();
  options.cookies = "__Host-session=members-ok";
  options.customHeaders = std::map<std::string, std::string>{{"X-Api-Key", "k-members"}};
  options.proxyUrl = std::string("http://ann:p/w#?x@") + HTTPS_PROXY_HOST;
  // Every member page is the members' page, rendered with the whole session,
  // whether crawled at once or as a background job.
  auto expect_members = [](const std::vector<CrawlRow>& rows) {
    std::set<std::string> members;
    for (const CrawlRow& row : rows) {
      if (row.status >= 300 && row.status <= 399) continue;  // redirects: not rendered
      EXPECT_TRUE(row.audit.crawlLimitIssues.empty()) << row.url << ": " << row.audit.crawlLimitIssues.front();
      if (row.url.starts_with(https_url("/"))) {
        EXPECT_EQ(row.title, MEMBERS_TEXT) << row.url;
        members.insert(row.url);
      }
    }
    EXPECT_EQ(members, (std::set<std::string>{https_url("/"), https_url("/second")}));
  };
  TempDb db;
  {
    CrawlJobs jobs(db.path());
    auto crawled = crawl_site(jobs, https_url("/"), 10, options, std::nullopt);
    ASSERT_TRUE(crawled.ok()) << crawled.error();
    EXPECT_EQ(unrendered_pages_note(*crawled), std::nullopt);
    expect_members(*crawled);
  }
  auto rows = rendered_job_rows(db, https_url("/"), options);
  ASSERT_TRUE(rows.has_value());
  expect_members(*rows);

  // Through the crawl's proxy on the core's default port, with its
  // credentials; port 80 of its host saw nothing.
  std::size_t tunnels = 0;
  for (const std::string& target : world.proxy.targets()) {
    EXPECT_FALSE(target.starts_with("407 ")) << target;
    tunnels += target == std::string("CONNECT ") + HTTPS_HOST + ":443";
  }
  EXPECT_GE(tunnels, 1u);
  EXPECT_TRUE(world.proxy_host_port_80.requests().empty());

  // The API key stayed on the crawled origin, the cookie on its host, and
  // plain http got neither.
  ASSERT_FALSE(world.plain.requests("/second").empty());
  for (const auto& seen : world.plain.requests()) {
    EXPECT_EQ(seen.header_count("Cookie") + seen.header_count("X-Api-Key"), 0u) << "plain http " << seen.target;
  }
  ASSERT_FALSE(world.other_port.targets().empty());
  for (const auto& seen : world.other_port.seen()) {
    EXPECT_EQ(seen.headers.count("X-Api-Key"), 0u) << "other port " << seen.target;
  }
  EXPECT_FALSE(world.other_host.targets().empty());  // the image's redirect was followed
  for (const auto& seen : world.other_host.seen()) {
    EXPECT_EQ(seen.headers.count("X-Api-Key") + seen.headers.count("Cookie"), 0u) << "other host " << seen.target;
  }

  // Another local user got through no listener, during the crawl or after.
  ASSERT_TRUE(probed);
  // The service, its browser's outbound proxy and the bridge to the crawl's proxy.
  EXPECT_GE(probed_during.size(), 3u);
  for (const auto& [listener, answer] : probed_during) EXPECT_NE(answer, 200) << "during, " << listener;
  for (const std::string& listener : listeners(service.pid()))
    EXPECT_NE(status_for_another_user(listener, plain_url("/another-user")), 200) << "after, " << listener;
  EXPECT_TRUE(world.plain.requests("/another-user").empty());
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
