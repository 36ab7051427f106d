// Rendered crawls through the local renderer service and Chromium: a
// 200-page site served by nginx on loopback (bench/static_site_server.sh)
// whose links exist only once its script has run, crawled with
// renderJavascript at 1, 4 and 8 requests per batch. Reports pages per
// second, CPU per page (the crawl process plus the service's whole process
// tree) and the service's resident memory; with BENCH_RENDER_SOAK=N it then
// renders N more pages and prints the service's memory after every 200.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/support/renderer_service.hpp"
#include "crawl/crawl_loop.hpp"

namespace {

namespace fs = std::filesystem;

// BENCH_RENDER_PAGES=N crawls only the first N pages of each run.
constexpr int PAGES = 200;
constexpr const char* ADDRESS = "127.0.4.250";

// Each page starts empty and only its script adds the heading, 40 paragraphs and the links, so a
// crawl finds the links only if the page was rendered; the script also replaces the static
// "Loading" title.
std::string page_html(int i) {
  std::string links;
  // Links go to 2i+1 and 2i+2, which reach every page from p0, plus two wrapped links; any target
  // at or past PAGES is dropped. For example, i=150 gives 301 and 302 (dropped), 1053 % 200 = 53
  // and 1955 % 200 = 155, so links is "[53],[155],".
  for (int child : {2 * i + 1, 2 * i + 2, (i * 7 + 3) % PAGES, (i * 13 + 5) % PAGES})
    if (child < PAGES) links += "[" + std::to_string(child) + "],";
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Loading</title>"
         "<meta name=\"viewport\" content=\"width=device-width\"></head><body><main id=\"app\"></main>"
         "<img src=\"/logo.png\" alt=\"logo\"><script>\n"
         "document.title = 'Catalogue page " +
         std::to_string(i) +
         "';\n"
         "const app = document.getElementById('app');\n"
         "const h = document.createElement('h1'); h.textContent = 'Item " +
         std::to_string(i) +
         "'; app.appendChild(h);\n"
         "for (let p = 0; p < 40; p++) { const e = document.createElement('p'); e.className = 'text';"
         " e.textContent = 'Item " +
         std::to_string(i) +
         " paragraph ' + p + ' describes materials, care and delivery.';"
         " app.appendChild(e); }\n"
         "for (const [n] of [" +
         links +
         "]) { const a = document.createElement('a'); a.href = '/p' + n + '.html';"
         " a.textContent = 'related ' + n; app.appendChild(a); }\n"
         "</script></body></html>";
}

// Owns the served site for the whole run: the constructor clears the temporary directory, writes
// every page, robots.txt and the logo, then starts the server script, ending the process if it
// fails. The destructor stops the server and deletes the directory, so it must outlive every
// crawl.
struct Site {
  fs::path base = fs::temp_directory_path() / "pellark-bench-render";
  fs::path work = base / "nginx";
  Site() {
    fs::remove_all(base);
    fs::create_directories(base / "root");
    for (int i = 0; i < PAGES; ++i) std::ofstream(base / "root" / ("p" + std::to_string(i) + ".html")) << page_html(i);
    std::ofstream(base / "root" / "robots.txt") << "User-agent: *\nAllow: /\n";
    std::ofstream(base / "root" / "logo.png") << "png";
    const std::string cmd = std::string("bash ") + PELLARK_SOURCE_DIR + "/bench/static_site_server.sh start " +
                            (base / "root").string() + " " + ADDRESS + " " + work.string();
    if (std::system(cmd.c_str()) != 0) std::exit(1);
  }
  ~Site() {
    const std::string cmd =
        std::string("bash ") + PELLARK_SOURCE_DIR + "/bench/static_site_server.sh stop " + work.string();
    (void)std::system(cmd.c_str());
    fs::remove_all(base);
  }
};

// CPU seconds (own, plus reaped children) and resident bytes of a process
// and all its live descendants.
struct TreeUsage {
  double cpu_seconds = 0;
  double rss_mb = 0;
};

// Sums CPU and resident memory over `root` and every live process below it. It reads each numeric
// /proc entry's stat into a parent map and a usage map, then walks each process's parents upward.
// It stops at `root`, at pid 1, or at a parent not seen in this scan.
TreeUsage tree_usage(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::pair<double, double>> usage;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double page_mb = static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The command name sits in parentheses and may hold spaces or ')', so the last ')' marks its
    // end. The fields after ") " split cleanly on whitespace.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f((std::istream_iterator<std::string>(fields)), {});
    // A process that exited between listing and reading gives a short or empty stat; it is
    // skipped.
    if (f.size() < 22) continue;
    // After the name: state(0) ppid(1) ... utime(11) stime(12) cutime(13) cstime(14) ... rss(21)
    const pid_t pid = std::stoi(name);
    parent[pid] = std::stoi(f[1]);
    // Times are in clock ticks and rss in pages; dividing by the tick rate and multiplying by the
    // page size gives seconds and MiB. The waited-for children's times (cutime, cstime) keep the
    // CPU of renderer processes that already exited.
    usage[pid] = {(std::stod(f[11]) + std::stod(f[12]) + std::stod(f[13]) + std::stod(f[14])) / tick,
                  std::stod(f[21]) * page_mb};
  }
  TreeUsage total;
  for (const auto& [pid, u] : usage) {
    // The break makes each process count once, even when several of its ancestors are checked.
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        total.cpu_seconds += u.first;
        total.rss_mb += u.second;
        break;
      }
    }
  }
  return total;
}

// User plus system CPU of this process only, with the microsecond parts converted to seconds.
double own_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::optional<pellark::CrawlOptions> options_for(const std::string& renderer_url, std::uint64_t concurrency) {
  pellark::CrawlOptions o;
  o.renderJavascript = true;
  o.rendererUrl = renderer_url;
  o.concurrency = concurrency;
  o.timeout = 60;
  return o;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::setenv("ALLOW_PRIVATE_OUTBOUND", "true", 1);
  const char* pages_env = std::getenv("BENCH_RENDER_PAGES");
  // A value that is not a number parses as 0 pages.
  const std::uint64_t pages = pages_env ? std::strtoull(pages_env, nullptr, 10) : PAGES;
  // The site is built before the renderer starts, so it is torn down after the renderer.
  Site site;
  pellark::test::RendererService renderer("127.0.4.251");
  const std::string start = std::string("http://") + ADDRESS + "/p0.html";

  // One warm-up crawl so that Chromium and the page cache are ready.
  // Warm-up: Chromium starts and the first contexts are made; the rows are not needed.
  auto warm = pellark::run_crawl(start, 8, options_for(renderer.render_url(), 4));
  // A failed warm-up only warns; the timed runs still go ahead.
  if (!warm.ok()) std::fprintf(stderr, "warm-up crawl failed: %s\n", warm.error().c_str());

  std::printf("%-12s %8s %10s %14s %14s %12s\n", "concurrency", "pages", "pages/s", "CPU ms/page", "of which svc",
              "service MB");
  for (std::uint64_t concurrency : {1, 4, 8}) {
    // Service CPU is the difference of two tree samples taken around the crawl, so only CPU used
    // during the crawl counts.
    const TreeUsage before = tree_usage(renderer.pid());
    const double own_before = own_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto rows = pellark::run_crawl(start, pages, options_for(renderer.render_url(), concurrency));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const TreeUsage after = tree_usage(renderer.pid());
    if (!rows.ok()) {
      std::fprintf(stderr, "crawl failed: %s\n", rows.error().c_str());
      return 1;
    }
    std::size_t rendered = 0;
    // Only rows whose title came from the script count as rendered; pages/s and the per-page CPU
    // still divide by every row.
    for (const auto& row : *rows)
      if (row.title.starts_with("Catalogue page")) ++rendered;
    const double svc = after.cpu_seconds - before.cpu_seconds;
    const double own = own_cpu_seconds() - own_before;
    // For example, 200 rows in 10 s give 20.0 pages/s. With 3 s of service CPU and 1 s of own CPU,
    // that is 20.0 ms per page, of which 15.0 ms is service.
    std::printf("%-12llu %8zu %10.1f %14.1f %14.1f %12.0f\n", static_cast<unsigned long long>(concurrency), rendered,
                static_cast<double>(rows->size()) / secs, 1000.0 * (svc + own) / static_cast<double>(rows->size()),
                1000.0 * svc / static_cast<double>(rows->size()), after.rss_mb);
  }

  if (const char* soak = std::getenv("BENCH_RENDER_SOAK")) {
    const int total = std::atoi(soak);
    std::printf("\nrenders   service MB\n");
    // Each round crawls `pages` more pages at 8 per batch and prints the running total. For
    // example, BENCH_RENDER_SOAK=1000 with 200 pages prints after 200, 400, 600, 800 and 1000
    // renders.
    for (int done = 0; done < total; done += static_cast<int>(pages)) {
      // A failed round is reported but the soak goes on, so memory is still sampled.
      if (!pellark::run_crawl(start, pages, options_for(renderer.render_url(), 8)).ok())
        std::fprintf(stderr, "soak crawl failed\n");
      std::printf("%7d %12.0f\n", done + static_cast<int>(pages), tree_usage(renderer.pid()).rss_mb);
    }
  }
  return 0;
}
