// A whole crawl of a generated static site served by nginx on loopback
// (bench/static_site_server.sh): pages per second and peak resident memory
// at 4 and 32 requests per batch, and the process CPU time (user + system,
// every thread) per 1,000 pages.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "crawl/crawl_loop.hpp"

namespace {

namespace fs = std::filesystem;

// Number of generated pages p0 to p9999. It bounds the child links, the random targets and the
// sitemap entries.
constexpr int PAGES = 10000;
// The loopback address nginx listens on (port 80): PELLARK_BENCH_ADDRESS,
// 127.0.0.250 by default.
const char* const ADDRESS = [] {
  // An unset or empty variable falls back to the default address.
  const char* address = std::getenv("PELLARK_BENCH_ADDRESS");
  return address != nullptr && *address != '\0' ? address : "127.0.0.250";
}();

// Builds page i with two child links, 2i+1 and 2i+2, when they are below PAGES. That makes every
// page reachable from p0 through child links alone. For example, p4 links to p9 and p10, and p4999
// links to p9999 but drops p10000. After those come 28 random links and 110 paragraphs.
std::string page_html(int i, std::mt19937& rng) {
  std::string html = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Page " + std::to_string(i) +
                     " of the catalogue</title><meta name=\"description\" content=\"Item " + std::to_string(i) +
                     "\"><meta name=\"viewport\" content=\"width=device-width\">"
                     "<link rel=\"canonical\" href=\"/p" +
                     std::to_string(i) + ".html\"></head><body><h1>Item " + std::to_string(i) + "</h1><nav>";
  for (int child : {2 * i + 1, 2 * i + 2})
    if (child < PAGES)
      html += "<a href=\"/p" + std::to_string(child) + ".html\">child " + std::to_string(child) + "</a>";
  // Both bounds are inclusive, so targets fall in 0 to PAGES-1.
  std::uniform_int_distribution<int> any(0, PAGES - 1);
  for (int k = 0; k < 28; ++k) {
    int target = any(rng);
    html += "<a href=\"/p" + std::to_string(target) + ".html\">related " + std::to_string(target) + "</a>";
  }
  html += "</nav><main>";
  for (int p = 0; p < 110; ++p) {
    html += "<p>Item " + std::to_string(i) +
            " comes in several sizes and colours; this paragraph describes its materials, care and delivery "
            "in enough words to look like a real product page of an ordinary shop.</p>";
  }
  html += "<img src=\"/logo.png\" alt=\"logo\"></main></body></html>";
  return html;
}

struct StaticSite {
  fs::path root, work;
  StaticSite() {
    // The directory name carries the address, so sites served on different addresses get separate
    // directories.
    const fs::path base = fs::temp_directory_path() / (std::string("pellark-bench-site-") + ADDRESS);
    // Clears what an earlier run left under the same directory before regenerating.
    fs::remove_all(base);
    root = base / "root";
    work = base / "nginx";
    fs::create_directories(root);
    // The fixed seed gives the same site on every run. The one generator is drawn page by page in
    // order, so index.html's random links come after p9999's and differ from p0's.
    std::mt19937 rng(42);
    for (int i = 0; i < PAGES; ++i) std::ofstream(root / ("p" + std::to_string(i) + ".html")) << page_html(i, rng);
    std::ofstream(root / "index.html") << page_html(0, rng);
    std::ofstream(root / "robots.txt") << "User-agent: *\nAllow: /\nSitemap: http://" << ADDRESS << "/sitemap.xml\n";
    {
      std::ofstream map(root / "sitemap.xml");
      map << "<?xml version=\"1.0\"?><urlset>";
      for (int i = 0; i < PAGES; ++i) map << "<url><loc>http://" << ADDRESS << "/p" << i << ".html</loc></url>";
      map << "</urlset>";
    }
    std::ofstream(root / "logo.png") << std::string(2048, 'x');
    const std::string start = std::string(PELLARK_SOURCE_DIR) + "/bench/static_site_server.sh start " + root.string() +
                              " " + ADDRESS + " " + work.string();
    // If the server fails to start, no crawl could measure anything, so the process stops.
    if (std::system(start.c_str()) != 0) std::abort();
  }
  // Runs at process exit, as the site object is a function-local static.
  ~StaticSite() {
    const std::string stop = std::string(PELLARK_SOURCE_DIR) + "/bench/static_site_server.sh stop " + work.string();
    (void)std::system(stop.c_str());
  }
};

// The site, generated and served once per process for every benchmark.
StaticSite& static_site() {
  ::setenv("ALLOW_PRIVATE_OUTBOUND", "true", 1);
  // Generated and started on the first call only. The environment variable is set before that, so
  // it is already in place for every later crawl.
  static StaticSite site;
  return site;
}

// User plus system time from RUSAGE_SELF, which covers all threads of the process. For example,
// 1.5 s user and 0.25 s system give 1.75.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_CrawlSite(benchmark::State& state) {
  (void)static_site();
  pellark::CrawlOptions options;
  // The batch size comes from Arg: 4 or 32.
  options.concurrency = static_cast<std::uint64_t>(state.range(0));
  std::size_t rows = 0;
  // Read after the site exists, so generating the pages is not counted.
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    auto result = pellark::run_crawl(std::string("http://") + ADDRESS + "/", 0, options);
    // A failed crawl skips the benchmark and returns before any counter is set.
    if (!result.ok()) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    // Rows add up over both iterations, which is why rows_per_crawl divides by the iteration
    // count.
    rows += result->size();
  }
  state.counters["rows_per_crawl"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
  const double cpu = process_cpu_seconds() - cpu_before;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // For example, 20,000 rows and 5 s of CPU give 0.25 s per 1,000 pages. With no rows, the counter
  // stays 0 instead of dividing by zero.
  state.counters["cpu_s_per_1000_pages"] = rows == 0 ? 0.0 : cpu * 1000.0 / static_cast<double>(rows);
  // kIsRate divides by the elapsed time, which is wall time here because of UseRealTime.
  state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MiB. It is the whole process's
  // peak, including site generation and earlier benchmarks.
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_CrawlSite)->Arg(4)->Arg(32)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference in the same run: wget's recursive spider over the same site
// (one connection, robots.txt honoured, every page fetched and parsed).
void BM_WgetSpider(benchmark::State& state) {
  const StaticSite& site = static_site();
  // wget runs inside the nginx work directory and stores its files under work/wget. Its exit
  // status is ignored.
  const std::string command = "cd " + site.work.string() + " && wget --spider -r -l inf -q -P " +
                              (site.work / "wget").string() + " http://" + ADDRESS + "/";
  for (auto _ : state) (void)std::system(command.c_str());
}
BENCHMARK(BM_WgetSpider)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
