#include "crawl/crawl_loop.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "crawl/client_pool.hpp"
#include "crawl/crawl_settings.hpp"
#include "crawl/renderer.hpp"
#include "analysis/classifier.hpp"

namespace pellark {

namespace {

using Clock = std::chrono::steady_clock;

struct QueuedUrl {
  Url url;
  std::uint64_t depth = 0;
  std::uint64_t hops = 0;
};

constexpr auto PAUSE_STEP = std::chrono::milliseconds(250);

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// The blocking GET of a site-level document (robots.txt, sitemaps) through
// the first client: the body as text whatever the status.
TextFetcher first_client_fetcher(HttpPool& pool) {
  return [&pool](const std::string& url) -> std::optional<std::string> {
    HttpRequest request;
    request.url = url;
    auto reply = pool.perform(0, request);
    if (!reply.ok() || reply->body_error) return std::nullopt;
    return response_text(*reply);
  };
}

// The threads that process the pages of a batch, kept for the whole crawl so
// that each keeps its parser and buffers warm. run(n, fn) calls fn(i) for
// every i in [0, n) on the calling thread and the workers and returns when all
// calls are done; fn must be safe to call concurrently for different indexes.
class PageWorkers {
 public:
  explicit PageWorkers(std::size_t threads) {
    for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this](std::stop_token stop) { serve(stop); });
  }
  ~PageWorkers() {
    {
      std::lock_guard lock(mutex_);
      for (auto& t : threads_) t.request_stop();
    }
    wake_.notify_all();
  }

  void run(std::size_t n, const std::function<void(std::size_t)>& fn) {
    if (threads_.empty() || n <= 1) {
      for (std::size_t i = 0; i < n; ++i) fn(i);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      fn_ = &fn;
      count_ = n;
      next_ = 0;
      pending_ = n;
      ++generation_;
    }
    wake_.notify_all();
    work();
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return pending_ == 0; });
    fn_ = nullptr;
  }

 private:
  void serve(std::stop_token stop) {
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop.stop_requested() || generation_ != seen; });
        if (stop.stop_requested()) return;
        seen = generation_;
      }
      work();
    }
  }

  void work() {
    for (;;) {
      std::size_t i;
      const std::function<void(std::size_t)>* fn;
      {
        std::lock_guard lock(mutex_);
        if (fn_ == nullptr || next_ >= count_) return;
        i = next_++;
        fn = fn_;
      }
      (*fn)(i);
      std::lock_guard lock(mutex_);
      if (--pending_ == 0) finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable finished_;
  const std::function<void(std::size_t)>* fn_ = nullptr;
  std::size_t count_ = 0, next_ = 0, pending_ = 0;
  std::uint64_t generation_ = 0;
  std::vector<std::jthread> threads_;  // last: stopped and joined first
};

std::size_t page_threads(std::size_t concurrency) {
  const unsigned hw = std::thread::hardware_concurrency();
  const std::size_t cores = hw == 0 ? 1 : hw;
  return std::min({concurrency, cores, std::size_t{8}}) - 1;  // the crawl's own thread works too
}

class CrawlLoop {
 public:
  CrawlLoop(const CrawlPlan& plan, HttpPool& pool, CrawlObserver* observer)
      : plan_(plan), pool_(pool), observer_(observer), workers_(page_threads(std::max<std::size_t>(plan.concurrency, 1))) {}

  std::vector<CrawlRow> run() {
    seed();
    read_robots_and_sitemaps();
    while (!queue_.empty() && rows_.size() < plan_.page_limit) {
      if (!pass_gate()) break;
      std::vector<QueuedUrl> batch;
      std::vector<Clock::time_point> admitted;
      fill_batch(batch, admitted);
      if (batch.empty()) continue;
      if (observer_) observer_->queue_size(rows_.size(), batch.size() + queue_.size());
      process_batch(std::move(batch), admitted);
    }
    return finish();
  }

 private:
  void seed() {
    rows_ = plan_.resumed_rows;
    queue_.push_back({plan_.start_url, 0, 0});
    for (const CrawlRow& row : rows_) {
      if (auto url = Url::try_parse(row.url)) visited_.insert(url_key(*url));
    }
    for (const CrawlRow& row : rows_) {
      const std::uint64_t depth = row.depth == UINT64_MAX ? row.depth : row.depth + 1;
      for (const std::string& link : row.outgoingUrls) {
        auto url = Url::try_parse(link);
        if (!url || url->hostname() != plan_.crawl_host || visited_.contains(url_key(*url))) continue;
        queue_.push_back({std::move(*url), depth, 0});
      }
    }
  }

  void read_robots_and_sitemaps() {
    const TextFetcher fetch = first_client_fetcher(pool_);
    SiteRobots robots = read_site_robots(plan_.origin, fetch);
    site_rules_ = std::move(robots.rules);
    if (plan_.page_limit > 100) {
      for (Url& url : collect_sitemap_urls(std::move(robots.sitemap_candidates), plan_.crawl_host, fetch)) {
        queue_.push_back({std::move(url), 0, 0});
      }
    }
  }

  // False when the job was stopped.
  bool pass_gate() {
    if (!observer_) return true;
    for (;;) {
      const CrawlGate gate = observer_->gate();
      if (gate == CrawlGate::kStop) return false;
      if (gate != CrawlGate::kPause) return true;
      std::this_thread::sleep_for(PAUSE_STEP);
    }
  }

  bool admissible(const QueuedUrl& entry) {
    if (entry.depth > plan_.max_depth) return false;
    if (!visited_.insert(url_key(entry.url)).second) return false;
    const std::string& text = entry.url.href();
    if (plan_.exclude_regex && re2::RE2::PartialMatch(text, *plan_.exclude_regex)) return false;
    if (entry.depth > 0 && plan_.include_regex && !re2::RE2::PartialMatch(text, *plan_.include_regex)) return false;
    if (plan_.respect_robots &&
        !robots_allows(entry.url.pathname(), plan_.custom_robots_rules, site_rules_)) {
      return false;
    }
    return validate_public_url(entry.url, plan_.resolver).ok();
  }

  void fill_batch(std::vector<QueuedUrl>& batch, std::vector<Clock::time_point>& admitted) {
    while (batch.size() < plan_.concurrency && rows_.size() + batch.size() < plan_.page_limit && !queue_.empty()) {
      QueuedUrl entry = std::move(queue_.front());
      queue_.pop_front();
      if (!admissible(entry)) continue;
      batch.push_back(std::move(entry));
      admitted.push_back(Clock::now());
    }
  }

  void process_batch(std::vector<QueuedUrl> batch, const std::vector<Clock::time_point>& admitted) {
    std::vector<std::string> urls;
    urls.reserve(batch.size());
    for (const QueuedUrl& entry : batch) urls.push_back(entry.url.href());
    std::vector<HttpResult> results = pool_.fetch_batch(urls, rows_.size());

    std::vector<PageFetch> fetches;
    fetches.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      fetches.push_back({std::move(batch[i].url), batch[i].depth, batch[i].hops, admitted[i], std::move(results[i])});
    }
    // Decoding, parsing and checking are independent per page; the queue
    // and the rows take their results in batch order afterwards.
    std::vector<BuiltRow> built(fetches.size());
    workers_.run(fetches.size(), [&](std::size_t i) { built[i] = build_page_row(plan_.page, fetches[i]); });
    for (BuiltRow& page : built) {
      for (QueueOffer& offer : page.offers) admit(std::move(offer));
      rows_.push_back(std::move(page.row));
      if (observer_) observer_->row_done(rows_);
    }
  }

  void admit(QueueOffer offer) {
    // Up to three known URLs per page of the limit; the bound saturates for
    // limits whose triple does not fit in 64 bits.
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t bound = plan_.page_limit > MAX / 3 ? MAX : 3 * plan_.page_limit;
    if (offer.bounded && rows_.size() + queue_.size() >= bound) return;
    queue_.push_back({std::move(offer.url), offer.depth, offer.hops});
  }

  // Inlinks, then every row classified again. The rows move through the
  // classifier: the final pass copies nothing.
  std::vector<CrawlRow> finish() {
    std::vector<std::uint64_t> counts(rows_.size(), 0);
    {
      std::unordered_map<std::string_view, std::uint64_t> inlinks;
      for (const CrawlRow& row : rows_) {
        for (const std::string& link : row.outgoingUrls) ++inlinks[without_trailing_slashes(link)];
      }
      for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto it = inlinks.find(without_trailing_slashes(rows_[i].url));
        if (it != inlinks.end()) counts[i] = it->second;
      }
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      rows_[i].inlinks = counts[i];
      rows_[i] = classify_crawl_row(std::move(rows_[i]));
    }
    return std::move(rows_);
  }

  const CrawlPlan& plan_;
  HttpPool& pool_;
  CrawlObserver* observer_;
  std::deque<QueuedUrl> queue_;
  std::unordered_set<std::string> visited_;
  std::vector<CrawlRobotsRule> site_rules_;
  std::vector<CrawlRow> rows_;
  PageWorkers workers_;
};

}  // namespace

std::vector<CrawlRow> run_crawl_loop(const CrawlPlan& plan, HttpPool& pool, CrawlObserver* observer) {
  return CrawlLoop(plan, pool, observer).run();
}

namespace {

CrawlPlan crawl_plan(const CrawlSettings& settings, std::string_view start_scheme,
                     std::vector<CrawlRobotsRule> custom_rules, const HttpClient& renderer) {
  CrawlPlan plan;
  plan.start_url = settings.start_url;
  plan.crawl_host = settings.crawl_host;
  plan.origin = robots_base(start_scheme, settings.crawl_host);
  plan.page_limit = settings.page_limit;
  plan.concurrency = settings.concurrency;
  plan.max_depth = settings.max_depth;
  plan.include_regex = settings.include_regex;
  plan.exclude_regex = settings.exclude_regex;
  plan.respect_robots = settings.respect_robots;
  plan.custom_robots_rules = std::move(custom_rules);

  PageCheckSettings& checks = plan.page.checks;
  checks.crawl_host = settings.crawl_host;
  checks.max_links_per_page = settings.max_links_per_page;
  checks.max_page_bytes = settings.max_page_bytes;
  checks.content_area = settings.content_area_selector;
  checks.exclusions = settings.excluded_content_selectors;
  if (settings.language_tool) {
    checks.language_tool = GrammarCheckSettings{settings.language_tool->endpoint, settings.language_tool->language,
                                                settings.language_tool->max_chars};
  }
  checks.url_rules = settings.url_rules();
  plan.page.max_redirects = settings.max_redirects;
  if (settings.render_javascript || settings.extraction_script) {
    plan.page.renderer = [renderer, shared = std::make_shared<const CrawlSettings>(settings)](const Url& url) {
      return render_page(renderer, *shared, url);
    };
  }
  return plan;
}

}  // namespace

Result<std::vector<CrawlRow>> run_crawl(const std::string& start_url, std::uint64_t limit,
                                        const std::optional<CrawlOptions>& options,
                                        std::vector<CrawlRow> resumed_rows, CrawlObserver* observer) {
  TRY_ASSIGN(CrawlSetup setup, prepare_crawl(start_url, limit, options));
  // The origin of robots.txt and sitemaps keeps the scheme as given, even when
  // a rewrite rule changed the start URL's.
  TRY_ASSIGN(const Url given_start, Url::parse(start_url));
  CrawlPlan plan =
      crawl_plan(setup.settings, given_start.scheme(), std::move(setup.custom_robots_rules), setup.renderer);
  plan.resumed_rows = std::move(resumed_rows);
  return run_crawl_loop(plan, setup.pool, observer);
}

}  // namespace pellark
