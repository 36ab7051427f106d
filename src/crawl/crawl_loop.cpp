#include "crawl/crawl_loop.hpp"

#include <malloc.h>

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
  // A redirect target that differs from the redirecting URL only in what the
  // de-duplication key removes ("/howto" -> "/howto/"): its key is already
  // visited, yet the page itself was never fetched.
  bool key_twin = false;
  std::string key;  // url_key(url)
  // Offers left out of the queue because they could never be fetched, that
  // came between the entry before this one and this one.
  std::uint64_t dropped_before = 0;
};

// The crawl queue, holding each URL at most once. An offer that could never
// be fetched when its turn came (a depth above the limit, a key already
// visited, or one an earlier entry will visit first) is not stored, but it
// still counts in the queue's length until the point where it would have been
// taken: the admission bound and the progress figures see the same length as
// a queue that kept every offer and dropped duplicates when taking them.
class CrawlQueue {
 public:
  std::uint64_t length() const { return length_; }
  bool empty() const { return length_ == 0; }

  void offer(QueuedUrl entry, std::uint64_t max_depth, const std::unordered_set<std::string>& visited) {
    if (entry.key.empty()) entry.key = url_key(entry.url);
    ++length_;
    // A key twin may be fetched although its key is known: it always waits
    // for its turn, and never stands for its key.
    if (!entry.key_twin) {
      if (entry.depth > max_depth || visited.contains(entry.key) || !keys_.insert(entry.key).second) {
        ++dropped_tail_;
        return;
      }
    }
    entry.dropped_before = dropped_tail_;
    dropped_tail_ = 0;
    entries_.push_back(std::move(entry));
  }

  // The next stored entry, with the left-out offers before it; nullopt when
  // only left-out offers remain (they are all taken).
  std::optional<QueuedUrl> take() {
    if (entries_.empty()) {
      length_ = 0;
      dropped_tail_ = 0;
      return std::nullopt;
    }
    QueuedUrl entry = std::move(entries_.front());
    entries_.pop_front();
    length_ -= 1 + entry.dropped_before;
    if (!entry.key_twin) keys_.erase(entry.key);
    return entry;
  }

 private:
  std::deque<QueuedUrl> entries_;
  std::unordered_set<std::string> keys_;  // of the stored entries that are not key twins
  std::uint64_t dropped_tail_ = 0;
  std::uint64_t length_ = 0;
};

constexpr auto PAUSE_STEP = std::chrono::milliseconds(250);

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// Redirects followed for robots.txt and sitemaps: a site that moves to
// https or to another host name keeps its robots rules.
constexpr int SITE_DOCUMENT_REDIRECTS = 5;

bool outbound_allowed(const std::string& url, const HostResolver& resolver) {
  auto parsed = Url::try_parse(url);
  return parsed && validate_public_url(*parsed, resolver).ok();
}

// The blocking GET of a site-level document (robots.txt, sitemaps) through
// the first client: the body as text whatever the status. Up to five
// redirects are followed, each target through the outbound check; a refused
// target ends the request as a failure.
TextFetcher first_client_fetcher(HttpPool& pool, const HostResolver& resolver) {
  return [&pool, &resolver](const std::string& url) -> std::optional<std::string> {
    HttpRequest request;
    request.url = url;
    for (int hop = 0;; ++hop) {
      auto reply = pool.perform(0, request);
      if (!reply.ok() || reply->body_error) return std::nullopt;
      if (hop < SITE_DOCUMENT_REDIRECTS && reply->status >= 300 && reply->status <= 399) {
        const auto current = Url::try_parse(request.url);
        const auto location = reply->header("Location");
        auto target = current && location ? Url::try_parse(*location, &*current) : std::nullopt;
        if (target) {
          target->set_fragment(std::nullopt);
          if (!validate_public_url(*target, resolver).ok()) return std::nullopt;
          request.url = target->href();
          continue;
        }
      }
      return response_text(*reply);
    }
  };
}

// The threads that process the pages of a batch, kept for the whole crawl so
// that each keeps its parser and buffers warm. start(n, fn) opens a round of
// n indexes; post(i) makes index i ready, and a free worker calls fn(i);
// finish() lends the calling thread to what is still ready and returns when
// fn has been called for all n. fn must be safe to call concurrently for
// different indexes; start, post and finish come from one thread.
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

  void start(std::size_t n, const std::function<void(std::size_t)>& fn) {
    std::lock_guard lock(mutex_);
    fn_ = &fn;
    pending_ = n;
    ready_.clear();
  }

  void post(std::size_t i) {
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(i);
    }
    if (!threads_.empty()) wake_.notify_one();
  }

  void finish() {
    work();
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return pending_ == 0; });
    fn_ = nullptr;
  }

 private:
  void serve(std::stop_token stop) {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop.stop_requested() || !ready_.empty(); });
        if (stop.stop_requested()) return;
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
        if (ready_.empty()) return;
        i = ready_.front();
        ready_.pop_front();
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
  std::deque<std::size_t> ready_;
  std::size_t pending_ = 0;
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
    enqueue({plan_.start_url, 0, 0});
    read_robots_and_sitemaps();
    // A resumed crawl may start with the rest of the batch its earlier run
    // was in when it stopped.
    std::vector<QueuedUrl> batch;
    std::vector<Clock::time_point> admitted;
    if (!plan_.resumed_rows.empty() && !replay_resumed_rows(batch, admitted)) seed_from_resumed_links();
    for (;;) {
      if (batch.empty() && (queue_.empty() || rows_.size() >= plan_.page_limit)) break;
      if (!pass_gate()) break;
      if (batch.empty()) {
        fill_batch(batch, admitted);
        if (batch.empty()) continue;
      } else {
        std::fill(admitted.begin(), admitted.end(), Clock::now());
      }
      if (observer_) observer_->queue_size(rows_.size(), batch.size() + queue_.length());
      process_batch(std::move(batch), admitted);
      batch.clear();
      admitted.clear();
    }
    return finish();
  }

 private:
  static std::uint64_t next_depth(std::uint64_t depth) { return depth == UINT64_MAX ? depth : depth + 1; }

  // Takes the resumed rows through the queue as their run took them: the
  // same admissions, batches and offers, nothing fetched, so the crawl goes
  // on exactly where that run stopped. The unfetched rest of the batch it
  // stopped in is left in `batch`. False, with the queue as it was, when an
  // offer list is missing or the rows do not follow from the queue.
  bool replay_resumed_rows(std::vector<QueuedUrl>& batch, std::vector<Clock::time_point>& admitted) {
    const std::vector<CrawlRow>& resumed = plan_.resumed_rows;
    const std::vector<std::vector<std::string>>& offers = plan_.resumed_offers;
    if (offers.size() != resumed.size()) return false;
    const CrawlQueue initial = queue_;
    std::size_t next = 0;
    while (next < resumed.size() && !queue_.empty() && rows_.size() < plan_.page_limit) {
      fill_batch(batch, admitted);
      if (batch.empty()) continue;
      std::size_t matched = 0;
      while (matched < batch.size() && next + matched < resumed.size() &&
             resumed[next + matched].url == batch[matched].url.href()) {
        ++matched;
      }
      if (matched < batch.size() && next + matched < resumed.size()) break;  // not the same crawl
      for (std::size_t i = 0; i < matched; ++i) {
        const CrawlRow& row = resumed[next + i];
        const QueuedUrl& entry = batch[i];
        const bool redirect = row.status >= 300 && row.status <= 399;
        for (const std::string& text : offers[next + i]) {
          auto url = Url::try_parse(text);
          if (!url) continue;
          QueueOffer offer{std::move(*url), redirect ? entry.depth : next_depth(entry.depth),
                           redirect ? entry.hops + 1 : 0, !redirect};
          admit(std::move(offer), {}, entry.url);
        }
        rows_.push_back(row);
      }
      next += matched;
      batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(matched));
      admitted.erase(admitted.begin(), admitted.begin() + static_cast<std::ptrdiff_t>(matched));
      if (!batch.empty()) break;
    }
    if (next == resumed.size()) return true;
    batch.clear();
    admitted.clear();
    queue_ = initial;
    rows_.clear();
    visited_.clear();
    twins_fetched_.clear();
    return false;
  }

  // Without a replay: the resumed rows are kept, their URLs count as
  // visited and their same-host links are queued one level below them.
  void seed_from_resumed_links() {
    rows_ = plan_.resumed_rows;
    for (const CrawlRow& row : rows_) {
      if (auto url = Url::try_parse(row.url)) visited_.insert(url_key(*url));
    }
    for (const CrawlRow& row : rows_) {
      for (const std::string& link : row.outgoingUrls) {
        auto url = Url::try_parse(link);
        if (!url || url->hostname() != plan_.crawl_host) continue;
        std::string key = url_key(*url);
        if (visited_.contains(key)) continue;
        enqueue({std::move(*url), next_depth(row.depth), 0, false, std::move(key)});
      }
    }
  }

  void read_robots_and_sitemaps() {
    const TextFetcher fetch = first_client_fetcher(pool_, plan_.resolver);
    const UrlCheck may_fetch = [this](const std::string& url) { return outbound_allowed(url, plan_.resolver); };
    // robots.txt comes from the start URL's host, which the outbound check
    // judges like every other request.
    SiteRobots robots = read_site_robots(plan_.origin, [&](const std::string& url) -> std::optional<std::string> {
      if (!may_fetch(url)) return std::nullopt;
      return fetch(url);
    });
    site_rules_ = std::move(robots.rules);
    if (plan_.page_limit > 100) {
      for (Url& url :
           collect_sitemap_urls(std::move(robots.sitemap_candidates), plan_.crawl_host, fetch, may_fetch)) {
        enqueue({std::move(url), 0, 0});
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
    if (!visited_.insert(entry.key).second) {
      // A key twin is fetched once, unless that exact URL was fetched already.
      if (!entry.key_twin || !twins_fetched_.insert(entry.url.href()).second) return false;
    }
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
      std::optional<QueuedUrl> entry = queue_.take();
      if (!entry) break;
      if (!admissible(*entry)) continue;
      batch.push_back(std::move(*entry));
      admitted.push_back(Clock::now());
    }
  }

  void process_batch(std::vector<QueuedUrl> batch, const std::vector<Clock::time_point>& admitted) {
    std::vector<std::string> urls;
    urls.reserve(batch.size());
    for (const QueuedUrl& entry : batch) urls.push_back(entry.url.href());
    std::vector<PageFetch> fetches;
    fetches.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      fetches.push_back({std::move(batch[i].url), batch[i].depth, batch[i].hops, admitted[i], Error{std::string()}});
    }
    // Decoding, parsing and checking are independent per page: the page
    // threads take each page as soon as its transfer completes, while the
    // rest of the batch is still in flight. The keys of the offered URLs are
    // taken there too. The queue and the rows take the results in batch
    // order once the whole batch is done.
    std::vector<BuiltRow> built(fetches.size());
    std::vector<std::vector<std::string>> keys(fetches.size());
    const std::function<void(std::size_t)> build = [&](std::size_t i) {
      built[i] = build_page_row(plan_.page, fetches[i]);
      keys[i].reserve(built[i].offers.size());
      for (const QueueOffer& offer : built[i].offers) keys[i].push_back(url_key(offer.url));
    };
    workers_.start(fetches.size(), build);
    pool_.fetch_batch(urls, rows_.size(), [&](std::size_t i, HttpResult result) {
      fetches[i].result = std::move(result);
      workers_.post(i);
    });
    workers_.finish();
    std::vector<std::string> offered;
    for (std::size_t i = 0; i < built.size(); ++i) {
      BuiltRow& page = built[i];
      offered.clear();
      if (observer_) {
        offered.reserve(page.offers.size());
        for (const QueueOffer& offer : page.offers) offered.push_back(offer.url.href());
      }
      for (std::size_t k = 0; k < page.offers.size(); ++k) {
        admit(std::move(page.offers[k]), std::move(keys[i][k]), fetches[i].url);
      }
      std::vector<QueueOffer>().swap(page.offers);
      rows_.push_back(std::move(page.row));
      if (observer_) observer_->row_done(rows_, offered);
    }
  }

  void enqueue(QueuedUrl entry) { queue_.offer(std::move(entry), plan_.max_depth, visited_); }

  // `key` is the offered URL's url_key, or empty when not yet taken.
  void admit(QueueOffer offer, std::string key, const Url& source) {
    // Up to three known URLs per page of the limit; the bound saturates for
    // limits whose triple does not fit in 64 bits.
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t bound = plan_.page_limit > MAX / 3 ? MAX : 3 * plan_.page_limit;
    if (offer.bounded && rows_.size() + queue_.length() >= bound) return;
    QueuedUrl entry{std::move(offer.url), offer.depth, offer.hops, false, std::move(key)};
    if (entry.key.empty()) entry.key = url_key(entry.url);
    if (offer.hops > 0 && entry.url.href() != source.href() && entry.key == url_key(source)) {
      entry.key_twin = true;
      // The redirecting URL was fetched: a redirect back to it is not a twin
      // to fetch again.
      twins_fetched_.insert(source.href());
    }
    enqueue(std::move(entry));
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
  CrawlQueue queue_;
  std::unordered_set<std::string> visited_;
  std::unordered_set<std::string> twins_fetched_;  // exact URLs, only where a key twin was met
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

namespace {

Result<std::vector<CrawlRow>> crawl_with_setup(const std::string& start_url, std::uint64_t limit,
                                               const std::optional<CrawlOptions>& options,
                                               std::vector<CrawlRow> resumed_rows, CrawlObserver* observer,
                                               std::vector<std::vector<std::string>> resumed_offers) {
  TRY_ASSIGN(CrawlSetup setup, prepare_crawl(start_url, limit, options));
  // The origin of robots.txt and sitemaps keeps the scheme as given, even when
  // a rewrite rule changed the start URL's.
  TRY_ASSIGN(const Url given_start, Url::parse(start_url));
  CrawlPlan plan =
      crawl_plan(setup.settings, given_start.scheme(), std::move(setup.custom_robots_rules), setup.renderer);
  plan.resumed_rows = std::move(resumed_rows);
  plan.resumed_offers = std::move(resumed_offers);
  return run_crawl_loop(plan, setup.pool, observer);
}

}  // namespace

Result<std::vector<CrawlRow>> run_crawl(const std::string& start_url, std::uint64_t limit,
                                        const std::optional<CrawlOptions>& options,
                                        std::vector<CrawlRow> resumed_rows, CrawlObserver* observer,
                                        std::vector<std::vector<std::string>> resumed_offers) {
  auto rows = crawl_with_setup(start_url, limit, options, std::move(resumed_rows), observer, std::move(resumed_offers));
  // Pages, queues, clients and the parser's buffers are gone: give their
  // memory back to the system rather than keep it for the next crawl.
  ::malloc_trim(0);
  return rows;
}

}  // namespace pellark
