// Resident memory of crawls, served by a small in-process server on
// loopback: the peak and what stays after a crawl of one page with a million
// links (about 20 MB: with its row, without it, and trimmed), the peak of
// parsing that page alone, and the resident size after the first and the
// tenth of ten identical crawls of a 500-page site (it should stay flat).
// bench/crawl_site_rss.sh measures the same through the headless host's
// crawl_site command.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "crawl/crawl_loop.hpp"
#include "crawl/html_document.hpp"

namespace {

constexpr const char* ADDRESS = "127.0.32.30";
constexpr double MANY_LINKS = 1000000;

// A /proc/self/status value in MiB ("VmRSS", "VmHWM").
double status_mib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

class Site {
 public:
  Site() {
    server_.set_keep_alive_max_count(100000);
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/many") {
        send(res, many_);
      } else if (req.path.rfind("/p", 0) == 0) {
        const int i = std::atoi(req.path.c_str() + 2);
        std::string html = "<html lang=en><title>Page " + std::to_string(i) + "</title><h1>Page</h1>";
        for (int k = 1; k <= 20; ++k) html += "<a href=\"/p" + std::to_string((i * 20 + k) % 500) + "\">next</a>";
        html += "<p>" + std::string(3000, 'w') + "</p><img src=\"/logo.png\" alt=logo></html>";
        send(res, std::make_shared<const std::string>(std::move(html)));
      } else {
        res.status = 404;
      }
    });
    std::string many = "<html><title>Many links</title>";
    many.reserve(21 << 20);
    for (int i = 0; i < 1000000; ++i) many += "<a href=\"/l" + std::to_string(i) + "\">x</a>";
    many += "</html>";
    many_ = std::make_shared<const std::string>(std::move(many));
    port_ = server_.bind_to_any_port(ADDRESS);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Site() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://" + std::string(ADDRESS) + ":" + std::to_string(port_) + path;
  }
  std::size_t many_bytes() const { return many_->size(); }
  const std::string& many() const { return *many_; }

 private:
  // With an announced length the library sends the body as it is, without
  // compressing it first.
  static void send(httplib::Response& res, std::shared_ptr<const std::string> body) {
    res.set_content_provider(body->size(), "text/html",
                             [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(body->data() + offset, length);
                             });
  }

  httplib::Server server_;
  std::shared_ptr<const std::string> many_;
  int port_ = 0;
  std::thread thread_;
};

Site& site() {
  static Site s;
  return s;
}

void BM_PageWithAMillionLinks(benchmark::State& state) {
  ::setenv("ALLOW_PRIVATE_OUTBOUND", "true", 1);
  Site& s = site();
  const double before = status_mib("VmRSS");
  reset_peak();
  for (auto _ : state) {
    auto rows = pellark::run_crawl(s.url("/many"), 1, std::nullopt);
    benchmark::DoNotOptimize(rows);
    malloc_trim(0);  // the caller's, as the host's after its answer
    state.counters["rss_with_rows_mib"] = status_mib("VmRSS");
  }
  // With the rows gone too: what the crawl keeps beyond its result.
  state.counters["rss_freed_mib"] = status_mib("VmRSS");
  malloc_trim(0);
  state.counters["page_mib"] = static_cast<double>(s.many_bytes()) / (1 << 20);
  state.counters["rss_before_mib"] = before;
  state.counters["peak_rss_mib"] = status_mib("VmHWM");
  state.counters["rss_after_mib"] = status_mib("VmRSS");
  // Per link, in bytes: the peak above the resident size before the crawl,
  // and what the row keeps.
  state.counters["peak_bytes_per_link"] = (status_mib("VmHWM") - before) * (1 << 20) / MANY_LINKS;
  state.counters["row_bytes_per_link"] =
      (state.counters["rss_with_rows_mib"] - state.counters["rss_after_mib"]) * (1 << 20) / MANY_LINKS;
}
BENCHMARK(BM_PageWithAMillionLinks)->Iterations(1)->Unit(benchmark::kMillisecond);

// The parse of the same page alone: the parser's tree and our copy of it,
// both alive at the end of the parse.
void BM_ParseAMillionLinks(benchmark::State& state) {
  const std::string& html = site().many();
  malloc_trim(0);
  const double before = status_mib("VmRSS");
  reset_peak();
  for (auto _ : state) {
    auto doc = pellark::parse_html(html);
    benchmark::DoNotOptimize(doc);
  }
  malloc_trim(0);
  state.counters["peak_bytes_per_link"] = (status_mib("VmHWM") - before) * (1 << 20) / MANY_LINKS;
}
BENCHMARK(BM_ParseAMillionLinks)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TenIdenticalCrawls(benchmark::State& state) {
  ::setenv("ALLOW_PRIVATE_OUTBOUND", "true", 1);
  Site& s = site();
  pellark::CrawlOptions options;
  options.concurrency = 8;
  double first = 0, last = 0;
  for (auto _ : state) {
    for (int call = 1; call <= 10; ++call) {
      {
        auto rows = pellark::run_crawl(s.url("/p0"), 0, options);
        benchmark::DoNotOptimize(rows);
      }
      malloc_trim(0);  // the caller's, as the host's after its answer
      if (call == 1) first = status_mib("VmRSS");
      last = status_mib("VmRSS");
    }
  }
  state.counters["rss_after_first_mib"] = first;
  state.counters["rss_after_tenth_mib"] = last;
}
BENCHMARK(BM_TenIdenticalCrawls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
