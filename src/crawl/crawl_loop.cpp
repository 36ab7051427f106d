#include "crawl/crawl_loop.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "analysis/classifier.hpp"
#include "analysis/inlinks.hpp"
#include "crawl/client_pool.hpp"
#include "crawl/crawl_settings.hpp"
#include "crawl/proxy_pool.hpp"
#include "crawl/renderer.hpp"
#include "lib/cores.hpp"
#include "lib/text.hpp"

namespace pellark {

namespace {

using Clock = std::chrono::steady_clock;

// The de-duplication keys are hashed once: the page threads take the hash of
// each offered URL's key with the key itself, and the crawl's thread, which
// asks about each of the 90 or so offers of a page (most of them its menus'
// links, known already), looks them up by that hash.
using HashedKey = HashedText;

std::size_t key_hash(std::string_view key) { return view_hash(key); }

struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return key_hash(key); }
  std::size_t operator()(const HashedKey& key) const { return key.hash; }
};

struct KeyEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  bool operator()(const HashedKey& a, std::string_view b) const { return a.text == b; }
  bool operator()(std::string_view a, const HashedKey& b) const { return a == b.text; }
};

struct QueuedUrl {
  Url url;
  std::uint64_t depth = 0;
  std::uint64_t hops = 0;
  // A redirect target that differs from the redirecting URL only in what the
  // page key removes (its fragment): its key is already visited, yet the
  // page itself was never fetched. (A trailing slash is part of the key, so
  // "/howto" -> "/howto/" is an ordinary new page.)
  bool key_twin = false;
  std::string key;       // page_key(url)
  std::size_t hash = 0;  // key_hash(key), set with the key

  HashedKey hashed_key() const { return {key, hash}; }
  void set_key(std::string text, std::optional<std::size_t> text_hash = std::nullopt) {
    key = std::move(text);
    hash = text_hash ? *text_hash : key_hash(key);
  }
};

// The crawl queue, holding each URL at most once. An offer that could never
// be fetched when its turn came (a depth above the limit, a key already
// visited, or one an earlier entry will visit first) is not stored and takes
// no room: the queue's length, which the admission bound and the progress
// figures read, is the number of distinct URLs waiting for their turn.
// It also keeps the crawl's visited keys: one flat table tells for each key
// known to the crawl whether it is visited and whether a stored entry holds
// it, so the usual question (is an offered key new?) is one lookup.
class CrawlQueue {
 public:
  std::uint64_t length() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const QueuedUrl& front() const { return entries_.front(); }
  const std::deque<QueuedUrl>& entries() const { return entries_; }

  // Whether an offer of `key` at `depth` would join the queue.
  bool takes(HashedKey key, std::uint64_t depth, bool key_twin, std::uint64_t max_depth) const {
    // A key twin may be fetched although its key is known: it always waits
    // for its turn, and never stands for its key.
    if (key_twin) return true;
    if (depth > max_depth) return false;
    const auto found = known_.find(key);
    return found == known_.end() || found->second == 0;
  }
  bool takes(const QueuedUrl& entry, std::uint64_t max_depth) const {
    return takes(entry.hashed_key(), entry.depth, entry.key_twin, max_depth);
  }

  void offer(QueuedUrl entry, std::uint64_t max_depth) {
    if (entry.key.empty()) entry.set_key(page_key(entry.url));
    if (!takes(entry, max_depth)) return;
    push(std::move(entry));
  }

  // Stores an entry `takes` has accepted, with nothing changed since.
  void push(QueuedUrl entry) {
    if (!entry.key_twin) known_[entry.key] |= QUEUED;
    entries_.push_back(std::move(entry));
  }

  // The next entry; nullopt when the queue is empty.
  std::optional<QueuedUrl> take() {
    if (entries_.empty()) return std::nullopt;
    QueuedUrl entry = std::move(entries_.front());
    entries_.pop_front();
    if (!entry.key_twin) {
      const auto found = known_.find(entry.hashed_key());
      if (found != known_.end()) found->second &= ~QUEUED;
    }
    return entry;
  }

  // Marks a key visited; false when it was already.
  bool visit(HashedKey key) {
    auto found = known_.find(key);
    if (found == known_.end()) found = known_.emplace(std::string(key.text), 0).first;
    if (found->second & VISITED) return false;
    found->second |= VISITED;
    return true;
  }
  bool visited(HashedKey key) const {
    const auto found = known_.find(key);
    return found != known_.end() && (found->second & VISITED);
  }

 private:
  static constexpr std::uint8_t QUEUED = 1;   // a stored entry, not a key twin, holds the key
  static constexpr std::uint8_t VISITED = 2;  // the key was taken by an admitted entry
  std::deque<QueuedUrl> entries_;
  absl::flat_hash_map<std::string, std::uint8_t, KeyHash, KeyEqual> known_;
};

constexpr auto PAUSE_STEP = std::chrono::milliseconds(250);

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

// Batches in the loop at once: the one being completed and those begun
// ahead of it. A page that takes long (its thread preempted on a busy
// machine) holds up its batch, and with it the next batches' requests: with
// four batches the transfers ran dry behind such pages about every tenth
// batch; eight keep them busy.
constexpr std::size_t BATCH_SLOTS = 8;

// The index of the page thread running on this thread; the crawl's own
// thread (and any other) has none.
constexpr std::size_t NOT_A_PAGE_THREAD = std::numeric_limits<std::size_t>::max();
thread_local std::size_t this_page_thread = NOT_A_PAGE_THREAD;

// The threads that process the pages of the batches, kept for the whole
// crawl so that each keeps its parser and buffers warm. A job is a page of
// one of the batch slots: expect(slot, n) announces n more jobs of a slot,
// post({slot, i}...) makes pages ready and free threads call fn(slot, i);
// wait(slot) lends the calling thread to what is ready and returns when every
// announced job of that slot is done. abandon() forgets what is announced or
// ready and returns when no job is running any more.
// fn must be safe to call concurrently for different jobs; post may come
// from any thread, the rest from the crawl's thread.
class PageWorkers {
 public:
  using Job = std::function<void(std::size_t slot, std::size_t i)>;
  struct Ready {
    std::size_t slot, i;
  };

  PageWorkers(std::size_t threads, Job fn) : fn_(std::move(fn)) {
    for (std::size_t t = 0; t < threads; ++t) {
      threads_.emplace_back([this, t](std::stop_token stop) {
        this_page_thread = t;
        serve(stop);
      });
    }
  }
  ~PageWorkers() {
    {
      std::lock_guard lock(mutex_);
      for (auto& t : threads_) t.request_stop();
    }
    wake_.notify_all();
  }

  void expect(std::size_t slot, std::size_t n) {
    std::lock_guard lock(mutex_);
    pending_[slot] += n;
  }

  // Posts the pages of one round of completed transfers under one lock and
  // wakes as many idle page threads as there are pages, and the crawl's
  // thread, when it waits, for a page no idle page thread is there for.
  // Threads that are busy find the rest when they are done. (A wake-up for
  // a thread already woken but not yet running costs no system call.)
  void post(const std::vector<Ready>& jobs) {
    if (jobs.empty()) return;
    std::size_t wake_workers;
    bool wake_main;
    {
      std::lock_guard lock(mutex_);
      ready_.insert(ready_.end(), jobs.begin(), jobs.end());
      wake_workers = std::min(jobs.size(), idle_);
      wake_main = wake_workers < jobs.size() && main_waiting_;
    }
    for (std::size_t w = 0; w < wake_workers; ++w) wake_.notify_one();
    if (wake_main) changed_.notify_one();
  }

  void wait(std::size_t slot) {
    std::unique_lock lock(mutex_);
    awaited_ = slot;
    for (;;) {
      if (pending_[slot] == 0) return;
      if (!ready_.empty()) {
        run_one(lock);
        continue;
      }
      main_waiting_ = true;
      changed_.wait(lock);
      main_waiting_ = false;
    }
  }

  void abandon() {
    std::unique_lock lock(mutex_);
    ready_.clear();
    pending_.fill(0);
    main_waiting_ = true;
    changed_.wait(lock, [this] { return running_ == 0; });
    main_waiting_ = false;
  }

 private:
  // Runs a ready job with the lock released; the lock is held again on
  // return. A page of the batch the crawl's thread waits for goes first:
  // pages finish roughly in order, but one left behind the pages of the
  // batches after it would hold up the crawl while they are processed.
  void run_one(std::unique_lock<std::mutex>& lock) {
    auto pick = ready_.begin();
    if (pick->slot != awaited_) {
      const auto awaited =
          std::find_if(ready_.begin(), ready_.end(), [&](const Ready& r) { return r.slot == awaited_; });
      if (awaited != ready_.end()) pick = awaited;
    }
    const Ready job = *pick;
    ready_.erase(pick);
    ++running_;
    lock.unlock();
    fn_(job.slot, job.i);
    lock.lock();
    --running_;
    if (pending_[job.slot] > 0) --pending_[job.slot];
    if (main_waiting_ && (pending_[job.slot] == 0 || running_ == 0)) changed_.notify_all();
  }

  void serve(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [&] { return stop.stop_requested() || !ready_.empty(); });
      --idle_;
      if (stop.stop_requested()) return;
      run_one(lock);
    }
  }

  Job fn_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable changed_;
  std::deque<Ready> ready_;
  std::array<std::size_t, BATCH_SLOTS> pending_{};
  std::size_t running_ = 0;
  std::size_t idle_ = 0;     // page threads waiting for work
  std::size_t awaited_ = 0;  // the slot the crawl's thread waits for, or waited for last
  bool main_waiting_ = false;
  std::vector<std::jthread> threads_;  // last: stopped and joined first
};

// The cores counted are those the process may run on (its affinity), not
// every core the machine has.
std::size_t page_threads(std::size_t concurrency) {
  return std::min({concurrency, usable_cores(), std::size_t{8}}) - 1;  // the crawl's own thread works too
}

// Transfer threads for a crawl of this concurrency: one drives about 10,000
// small pages a second, so a second one only where there are requests
// enough in flight to share and cores to run it.
std::size_t transfer_lanes(std::size_t concurrency) { return concurrency >= 16 && usable_cores() >= 4 ? 2 : 1; }

// A page's offers (some ninety URLs) are freed by the page thread that made
// them. The crawl's thread, done with them first, hands them back, and the
// page thread frees them before its next page: freed on the crawl's thread,
// each of them took the heap lock of the thread that made it, and those
// frees were a third of the crawl's thread's time, which sets the pace.
// Thread-safety: give_back and hand_back on the crawl's thread; free_own on
// the page thread of that index.
class OfferReturns {
 public:
  explicit OfferReturns(std::size_t threads) : returned_(threads), gathered_(threads) {}

  // Offers made on page thread `owner` (or on this thread: freed now).
  void give_back(std::size_t owner, std::vector<QueueOffer>&& offers) {
    if (owner >= gathered_.size()) {
      std::vector<QueueOffer>().swap(offers);
      return;
    }
    gathered_[owner].push_back(std::move(offers));
  }

  // What give_back gathered goes to its page threads, one lock each.
  void hand_back() {
    for (std::size_t t = 0; t < gathered_.size(); ++t) {
      if (gathered_[t].empty()) continue;
      Returned& returned = returned_[t];
      std::lock_guard lock(returned.mutex);
      for (auto& offers : gathered_[t]) returned.offers.push_back(std::move(offers));
      gathered_[t].clear();
    }
  }

  void free_own(std::size_t t) {
    if (t >= returned_.size()) return;
    Returned& returned = returned_[t];
    {
      std::lock_guard lock(returned.mutex);
      if (returned.offers.empty()) return;
      std::swap(returned.offers, returned.freeing);
    }
    returned.freeing.clear();
  }

 private:
  struct Returned {
    std::mutex mutex;
    std::vector<std::vector<QueueOffer>> offers;   // guarded by mutex
    std::vector<std::vector<QueueOffer>> freeing;  // the page thread's own
  };
  std::deque<Returned> returned_;
  std::vector<std::vector<std::vector<QueueOffer>>> gathered_;  // the crawl's thread's
};

class CrawlLoop {
 public:
  CrawlLoop(const CrawlPlan& plan, HttpPool& pool, CrawlObserver* observer)
      : plan_(plan),
        pool_(pool),
        observer_(observer),
        concurrency_(std::max<std::size_t>(plan.concurrency, 1)),
        returns_(page_threads(concurrency_)),
        workers_(page_threads(concurrency_), [this](std::size_t slot, std::size_t i) { build(slot, i); }) {
    for (std::size_t c = 0; c < pool_.size(); ++c) cookies_ = cookies_ || pool_.client(c).cookies_enabled();
  }

  // The pages go through in batches: a batch is filled from the queue, its
  // requests made, its pages processed, and only then are their offers
  // queued and their rows kept, one page after the other. While a batch is
  // in flight, the batches after it start early as far as their entries are
  // already settled (see start_ahead); the rest waits for the batch before.
  // The rows, or "Could not reach {url}: {reason}" when the start URL got no
  // response and no other page answered either: a site that cannot be
  // reached yields no crawl.
  Result<std::vector<CrawlRow>> run() {
    enqueue({plan_.start_url, 0, 0});
    read_robots_and_sitemaps();
    // A resumed crawl may start with the rest of the batch its earlier run
    // was in when it stopped.
    std::vector<QueuedUrl> rest;
    std::vector<Clock::time_point> admitted;
    if (!plan_.resumed_rows.empty() && !replay_resumed_rows(rest, admitted)) seed_from_resumed_links();
    const std::size_t lanes = transfer_lanes(concurrency_);
    rounds_.assign(lanes, {});
    stream_ = std::make_unique<HttpStream>(
        pool_, concurrency_,
        [this](std::size_t lane, std::uint64_t tag, HttpResult result) { fetched(lane, tag, std::move(result)); },
        [this](std::size_t lane) {
          workers_.post(rounds_[lane]);
          rounds_[lane].clear();
        },
        lanes);
    for (QueuedUrl& entry : rest) add_to(batches_[0], std::move(entry));
    bool as_is = !rest.empty();  // the rest of a resumed batch is fetched as it is
    bool stopped = false;
    std::size_t current = 0;
    for (;;) {
      Batch& batch = batches_[current];
      if (batch.fetches.empty() && (queue_.empty() || rows_.size() >= plan_.page_limit)) break;
      if (!pass_gate()) {
        keep_begun(current);
        stopped = true;
        break;
      }
      if (as_is) {
        for (PageFetch& fetch : batch.fetches) fetch.admitted_at = Clock::now();
      } else {
        fill(batch, rows_.size(), false);
        if (batch.fetches.empty()) continue;
      }
      as_is = false;
      if (observer_) observer_->queue_size(rows_.size(), batch.fetches.size() + queue_.length() + early_taken_);
      batch.row_base = rows_.size();
      submit(current, batch);
      start_ahead(current);
      workers_.wait(current);
      if (batch.sets_cookie && cookies_) refetch_ahead(current);
      apply(batch);
      batch.clear();
      current = (current + 1) % BATCH_SLOTS;
      // Its early takes are now where the ordinary fill would have made them.
      early_taken_ -= batches_[current].early_length;
      batches_[current].early_length = 0;
    }
    stream_.reset();
    workers_.abandon();
    if (unreachable()) return Error{"Could not reach " + plan_.start_url.href() + ": " + *start_failure_};
    if (observer_ && !stopped) {
      if (auto note = crawl_limit_note(plan_.page_limit, rows_.size(), still_waiting(), refused_for_room_ > 0)) {
        observer_->limit_reached(*note);
      }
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
          const QueueOffer offer{std::move(*url), redirect ? entry.depth : next_depth(entry.depth),
                                 redirect ? entry.hops + 1 : 0, !redirect};
          const std::string key = page_key(offer.url);
          admit(offer, {key, key_hash(key)}, entry.url);
        }
        keep_row(CrawlRow(row));
      }
      next += matched;
      batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(matched));
      admitted.erase(admitted.begin(), admitted.begin() + static_cast<std::ptrdiff_t>(matched));
      if (!batch.empty()) break;
    }
    if (next == resumed.size()) return true;
    batch.clear();
    admitted.clear();
    queue_ = initial;  // with the visited keys as they were: none
    rows_.clear();
    twins_fetched_.clear();
    return false;
  }

  // Without a replay: the resumed rows are kept, their URLs count as
  // visited and their same-host links are queued one level below them.
  void seed_from_resumed_links() {
    rows_ = plan_.resumed_rows;
    for (const CrawlRow& row : rows_) {
      if (auto url = Url::try_parse(row.url)) {
        const std::string key = page_key(*url);
        queue_.visit({key, key_hash(key)});
      }
    }
    for (const CrawlRow& row : rows_) {
      for (const SharedText& link : row.outgoingUrls) {
        auto url = Url::try_parse(link.view());
        if (!url || url->hostname() != plan_.crawl_host) continue;
        QueuedUrl entry{std::move(*url), next_depth(row.depth), 0};
        entry.set_key(page_key(entry.url));
        if (queue_.visited(entry.hashed_key())) continue;
        enqueue(std::move(entry));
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
      for (Url& url : collect_sitemap_urls(std::move(robots.sitemap_candidates), plan_.crawl_host, fetch, may_fetch)) {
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
    if (!queue_.visit(entry.hashed_key())) {
      // A key twin is fetched once, unless that exact URL was fetched already.
      if (!entry.key_twin || !twins_fetched_.insert(entry.url.href()).second) return false;
    }
    const std::string& text = entry.url.href();
    if (plan_.exclude_regex && re2::RE2::PartialMatch(text, *plan_.exclude_regex)) return false;
    if (entry.depth > 0 && plan_.include_regex && !re2::RE2::PartialMatch(text, *plan_.include_regex)) return false;
    if (plan_.respect_robots && !robots_allows(entry.url.pathname(), plan_.custom_robots_rules, site_rules_)) {
      return false;
    }
    return validate_public_url(entry.url, plan_.resolver).ok();
  }

  // The queued entries the crawl would still have fetched but for the page
  // limit, as far as the crawl's own rules tell without a request (the
  // outbound check is left out: it resolves host names).
  std::uint64_t still_waiting() const {
    std::uint64_t count = 0;
    for (const QueuedUrl& entry : queue_.entries()) {
      if (entry.key_twin && twins_fetched_.contains(entry.url.href())) continue;
      const std::string& text = entry.url.href();
      if (plan_.exclude_regex && re2::RE2::PartialMatch(text, *plan_.exclude_regex)) continue;
      if (entry.depth > 0 && plan_.include_regex && !re2::RE2::PartialMatch(text, *plan_.include_regex)) continue;
      if (plan_.respect_robots && !robots_allows(entry.url.pathname(), plan_.custom_robots_rules, site_rules_)) {
        continue;
      }
      ++count;
    }
    return count;
  }

  // The next entry a fill takes, or nothing when the queue has no more.
  // Early, it takes only entries whose admission cannot depend on what the
  // batch in flight will offer: those queued now (offers only go to the
  // tail) and not key twins (a twin's admission depends on the redirects
  // met). The entries taken early still count in the admission bound and
  // the progress figures until the batch in flight is applied.
  std::optional<QueuedUrl> take_next(bool early) {
    while (!queue_.empty()) {
      if (early && queue_.front().key_twin) return std::nullopt;
      std::optional<QueuedUrl> entry = queue_.take();
      if (early) ++early_taken_;
      if (admissible(*entry)) return entry;
    }
    return std::nullopt;
  }

  void fill_batch(std::vector<QueuedUrl>& batch, std::vector<Clock::time_point>& admitted) {
    while (batch.size() < concurrency_ && rows_.size() + batch.size() < plan_.page_limit) {
      std::optional<QueuedUrl> entry = take_next(false);
      if (!entry) break;
      batch.push_back(std::move(*entry));
      admitted.push_back(Clock::now());
    }
  }

  // The page_key and key_hash of each offer of a page, the keys one after the
  // other in one text: one buffer per page, kept from batch to batch.
  struct OfferKeys {
    std::string text;
    std::vector<std::size_t> ends;    // of each key in text
    std::vector<std::size_t> hashes;  // key_hash of each key

    HashedKey operator[](std::size_t k) const {
      const std::size_t begin = k == 0 ? 0 : ends[k - 1];
      return {std::string_view(text).substr(begin, ends[k] - begin), hashes[k]};
    }
  };

  // One batch: its fetches in order and what the page threads built of them.
  struct Batch {
    std::vector<PageFetch> fetches;
    std::vector<BuiltRow> built;
    std::vector<OfferKeys> keys;        // of each page's offers
    std::vector<std::size_t> builders;  // the page thread that built each page, if one did
    std::size_t row_base = 0;           // rows before the batch: entry i goes through client row_base + i
    std::size_t submitted = 0;
    std::uint64_t early_length = 0;         // entries its early takes removed from the queue
    std::atomic<bool> sets_cookie = false;  // a response set a cookie

    void clear() {
      fetches.clear();
      submitted = 0;
      sets_cookie = false;
    }
  };

  void add_to(Batch& batch, QueuedUrl entry) {
    if (batch.fetches.capacity() < concurrency_) {
      // Results are written into the fetches while the batch grows: it is
      // never moved.
      batch.fetches.reserve(concurrency_);
      batch.built.resize(concurrency_);
      batch.keys.resize(concurrency_);
      batch.builders.resize(concurrency_);
    }
    batch.fetches.push_back({std::move(entry.url), entry.depth, entry.hops, Clock::now(), Error{std::string()}});
  }

  // Fills `batch` up to the concurrency and the page limit, `rows` being the
  // row count when it is fetched.
  void fill(Batch& batch, std::size_t rows, bool early) {
    while (batch.fetches.size() < concurrency_ && rows + batch.fetches.size() < plan_.page_limit) {
      std::optional<QueuedUrl> entry = take_next(early);
      if (!entry) break;
      add_to(batch, std::move(*entry));
    }
  }

  static constexpr unsigned SLOT_SHIFT = 32;

  // Whether nothing more can join `batch`, fetched at row count `rows`.
  bool full(const Batch& batch, std::size_t rows) const {
    return batch.fetches.size() >= concurrency_ || rows + batch.fetches.size() >= plan_.page_limit;
  }

  // Sends the requests of the batch's entries not sent yet.
  void submit(std::size_t slot, Batch& batch) {
    std::vector<HttpStream::Get> gets;
    gets.reserve(batch.fetches.size() - batch.submitted);
    for (std::size_t i = batch.submitted; i < batch.fetches.size(); ++i) {
      // The page's render, if any, carries the session of the client it went through.
      batch.fetches[i].client_index = batch.row_base + i;
      gets.push_back(
          {(std::uint64_t{slot} << SLOT_SHIFT) | i, batch.fetches[i].client_index, batch.fetches[i].url.href()});
    }
    workers_.expect(slot, gets.size());
    batch.submitted = batch.fetches.size();
    stream_->get(std::move(gets));
  }

  // The batches after the current one, begun (or topped up) while it is in
  // flight: each at the row count it will be fetched at (every page of a
  // batch makes one row), as long as the batch before it is full. Whatever
  // the batches in flight offer only joins the queue behind what is stored
  // now, the visited set changes only by taking, and the job's gate was
  // passed a moment ago: the entries taken here are the ones the ordinary
  // fills would take first. Their requests wait in the stream until the
  // transfers before them make room. Not once a response set a cookie: a
  // request sent early would go without it.
  void start_ahead(std::size_t current) {
    std::size_t rows = rows_.size() + batches_[current].fetches.size();
    for (std::size_t k = 1; k < BATCH_SLOTS && !cookies_seen_; ++k) {
      const std::size_t slot = (current + k) % BATCH_SLOTS;
      Batch& batch = batches_[slot];
      if (!full(batch, rows)) {
        const std::uint64_t taken = early_taken_;
        fill(batch, rows, true);
        batch.early_length += early_taken_ - taken;
        batch.row_base = rows;
        if (batch.submitted < batch.fetches.size()) submit(slot, batch);
        if (!full(batch, rows)) return;
      }
      rows += batch.fetches.size();
    }
  }

  // On a stop, the batches already begun from `current` on are completed
  // and kept in order, as if the stop had come after them: every page the
  // crawl requested becomes a row. Only requested entries are in a begun
  // batch, and a batch is begun only after the one before it is full, so
  // the rows stay a prefix of the uninterrupted crawl's. Batches after one
  // whose response set a cookie are not kept: they went without it.
  void keep_begun(std::size_t current) {
    for (std::size_t k = 0; k < BATCH_SLOTS; ++k) {
      Batch& batch = batches_[(current + k) % BATCH_SLOTS];
      if (batch.submitted == 0) return;
      workers_.wait((current + k) % BATCH_SLOTS);
      apply(batch);
      const bool set_cookie = batch.sets_cookie && cookies_;
      batch.clear();
      if (set_cookie) return;
    }
  }

  // A response of the current batch set a cookie after the batches ahead
  // sent requests: those are made again, now with it.
  void refetch_ahead(std::size_t current) {
    cookies_seen_ = true;
    for (std::size_t k = 1; k < BATCH_SLOTS; ++k) {
      const std::size_t slot = (current + k) % BATCH_SLOTS;
      Batch& batch = batches_[slot];
      if (batch.submitted == 0) continue;
      workers_.wait(slot);
      batch.submitted = 0;
      for (PageFetch& fetch : batch.fetches) fetch.admitted_at = Clock::now();
      submit(slot, batch);
    }
  }

  // On the thread of the stream's lane `lane`; lanes call it at the same
  // time, for different entries.
  void fetched(std::size_t lane, std::uint64_t tag, HttpResult result) {
    const std::size_t slot = tag >> SLOT_SHIFT;
    const std::size_t i = tag & ((std::uint64_t{1} << SLOT_SHIFT) - 1);
    Batch& batch = batches_[slot];
    if (cookies_ && result.ok()) {
      for (const HttpHeader& header : result->headers) {
        if (ascii_iequals(header.name, "Set-Cookie")) batch.sets_cookie = true;
      }
    }
    batch.fetches[i].result = std::move(result);
    rounds_[lane].push_back({slot, i});
  }

  // Decoding, parsing and checking are independent per page: the page
  // threads take each page as soon as its transfer completes, while the
  // rest is still in flight. The keys of the offered URLs are taken there too.
  void build(std::size_t slot, std::size_t i) {
    returns_.free_own(this_page_thread);
    Batch& batch = batches_[slot];
    batch.builders[i] = this_page_thread;
    BuiltRow& built = batch.built[i];
    // A row nobody reads before the final pass is classified there only.
    built = build_page_row(plan_.page, batch.fetches[i], Clock::now(),
                           observer_ ? RowClassing::kNow : RowClassing::kInFinalPass);
    OfferKeys& keys = batch.keys[i];
    keys.text.clear();
    keys.ends.clear();
    keys.hashes.clear();
    keys.ends.reserve(built.offers.size());
    keys.hashes.reserve(built.offers.size());
    for (const QueueOffer& offer : built.offers) {
      const std::size_t begin = keys.text.size();
      append_page_key(offer.url, keys.text);
      keys.ends.push_back(keys.text.size());
      keys.hashes.push_back(key_hash(std::string_view(keys.text).substr(begin)));
    }
  }

  // The queue and the rows take the pages in batch order once the whole
  // batch is done.
  void apply(Batch& batch) {
    std::vector<std::string> offered;
    for (std::size_t i = 0; i < batch.fetches.size(); ++i) {
      BuiltRow& page = batch.built[i];
      const PageFetch& fetch = batch.fetches[i];
      if (!fetch.result.ok() && !start_failure_ && fetch.depth == 0 && fetch.hops == 0 &&
          fetch.url.href() == plan_.start_url.href()) {
        start_failure_ = no_response_reason(fetch.result.error());
      }
      offered.clear();
      if (observer_) {
        offered.reserve(page.offers.size());
        for (const QueueOffer& offer : page.offers) offered.push_back(offer.url.href());
      }
      const OfferKeys& keys = batch.keys[i];
      for (std::size_t k = 0; k < page.offers.size(); ++k) admit(page.offers[k], keys[k], batch.fetches[i].url);
      returns_.give_back(batch.builders[i], std::move(page.offers));
      page.offers = {};
      keep_row(std::move(page.row));
      if (observer_) observer_->row_done(rows_, offered);
    }
    returns_.hand_back();
  }

  // The start URL got no response and no row has one (a resumed crawl's
  // rows count too).
  bool unreachable() const {
    return start_failure_ &&
           std::none_of(rows_.begin(), rows_.end(), [](const CrawlRow& row) { return row.status != 0; });
  }

  // The rows grow to what is known to come (the rows, the queue and the
  // batches, within the page limit), at least by a quarter: a site whose
  // sitemap lists its pages takes one buffer of the right size, where
  // doubling left up to half of it empty and held the old buffer and the
  // new one together while it moved (each row is about a kilobyte before
  // its texts).
  void keep_row(CrawlRow&& row) {
    if (rows_.size() == rows_.capacity()) {
      const std::uint64_t known = rows_.size() + queue_.length() + early_taken_ + BATCH_SLOTS * concurrency_;
      const std::uint64_t at_least = rows_.size() + rows_.size() / 4 + 64;
      const std::uint64_t limit = std::max<std::uint64_t>(plan_.page_limit, rows_.size() + 1);
      rows_.reserve(static_cast<std::size_t>(std::min(limit, std::max(known, at_least))));
    }
    rows_.push_back(std::move(row));
  }

  void enqueue(QueuedUrl entry) { queue_.offer(std::move(entry), plan_.max_depth); }

  // `key` is the offered URL's page_key with its key_hash. The offer is only
  // read, and its URL copied when it is queued: most offers are known
  // already.
  void admit(const QueueOffer& offer, HashedKey key, const Url& source) {
    const bool twin = offer.hops > 0 && offer.url.href() != source.href() && key.text == page_key(source);
    // Up to three distinct known URLs per page of the limit: an offer the
    // queue would not take (a URL already visited or waiting) takes no room
    // and is never refused for want of it. The bound saturates for limits
    // whose triple does not fit in 64 bits. The queue's answer is taken once:
    // most offers of a page are its menus' links, known already.
    if (!queue_.takes(key, offer.depth, twin, plan_.max_depth)) return;
    if (offer.bounded) {
      constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
      const std::uint64_t bound = plan_.page_limit > MAX / 3 ? MAX : 3 * plan_.page_limit;
      if (rows_.size() + queue_.length() + early_taken_ >= bound) {
        ++refused_for_room_;
        return;
      }
    }
    if (twin) {
      // The redirecting URL was fetched: a redirect back to it is not a twin
      // to fetch again.
      twins_fetched_.insert(source.href());
    }
    QueuedUrl entry{offer.url, offer.depth, offer.hops};
    entry.key_twin = twin;
    entry.set_key(std::string(key.text), key.hash);
    queue_.push(std::move(entry));
  }

  // Inlinks, then every row classified (again, where an observer had its
  // rows classified as they came), in place.
  std::vector<CrawlRow> finish() {
    std::vector<std::uint64_t> counts(rows_.size(), 0);
    {
      // The links are counted per buffer first: the rows' links are interned,
      // so the site's menus, met on every page, are one buffer each, and the
      // count reads no link's text. Then per distinct text.
      struct Uses {
        std::string_view text;
        std::uint64_t count = 0;
      };
      absl::flat_hash_map<const char*, Uses> per_buffer;
      for (const CrawlRow& row : rows_) {
        for (const SharedText& link : row.outgoingUrls) {
          Uses& uses = per_buffer[link.data()];
          if (uses.count++ == 0) uses.text = link.view();
        }
      }
      // Then for the rows each link text counts for.
      InlinkRule rule;
      for (const CrawlRow& row : rows_) rule.add_row(row.url, row.status, row.finalUrl);
      std::vector<std::uint32_t> credited;
      for (const auto& [buffer, uses] : per_buffer) {
        rule.credited_rows(uses.text, credited);
        for (const std::uint32_t position : credited) counts[position] += uses.count;
      }
    }
    // Rows are classified independently: in contiguous shares, one per page
    // thread and the crawl's own.
    const std::size_t shares = std::min(page_threads(concurrency_) + 1, std::max<std::size_t>(rows_.size() / 256, 1));
    const std::size_t share = (rows_.size() + shares - 1) / shares;
    auto classify = [&](std::size_t from) {
      const std::size_t to = std::min(rows_.size(), from + share);
      for (std::size_t i = from; i < to; ++i) {
        rows_[i].inlinks = counts[i];
        classify_crawl_row_in_place(rows_[i]);
      }
    };
    {
      std::vector<std::jthread> helpers;
      for (std::size_t from = share; from < rows_.size(); from += share) helpers.emplace_back(classify, from);
      classify(0);
    }
    return std::move(rows_);
  }

  const CrawlPlan& plan_;
  HttpPool& pool_;
  CrawlObserver* observer_;
  CrawlQueue queue_;
  absl::flat_hash_set<std::string> twins_fetched_;  // exact URLs, only where a key twin was met
  std::vector<CrawlRobotsRule> site_rules_;
  std::vector<CrawlRow> rows_;
  const std::size_t concurrency_;
  bool cookies_ = false;                      // a client keeps cookies
  bool cookies_seen_ = false;                 // a response set one
  std::uint64_t early_taken_ = 0;             // entries taken by the batches begun ahead
  std::uint64_t refused_for_room_ = 0;        // new URLs the admission bound kept out
  std::optional<std::string> start_failure_;  // why the start URL got no response
  std::array<Batch, BATCH_SLOTS> batches_;
  OfferReturns returns_;  // before the page threads: they use it until they stop
  PageWorkers workers_;
  // Per lane of the stream, that lane's thread's: pages of its round, posted at its end.
  std::vector<std::vector<PageWorkers::Ready>> rounds_;
  std::vector<std::tuple<Clock::time_point, Clock::time_point, Clock::time_point, std::size_t>> xlast;
  std::unique_ptr<HttpStream> stream_;  // last: closed first
};

}  // namespace

std::optional<std::string> crawl_limit_note(std::uint64_t page_limit, std::uint64_t rows, std::uint64_t waiting,
                                            bool links_left_out) {
  const std::string limit = std::to_string(page_limit);
  if (rows >= page_limit && (waiting > 0 || links_left_out)) {
    std::string note = "Crawl stopped at the page limit of " + limit + " URLs";
    if (waiting > 0) {
      note += "; " + std::to_string(waiting) + (waiting == 1 ? " more URL was" : " more URLs were") + " queued";
    }
    if (links_left_out) {
      note += "; further links were not queued (the queue holds at most three times the page limit)";
    }
    return note + ".";
  }
  if (links_left_out) {
    return "Crawl ended with " + std::to_string(rows) + " of at most " + limit +
           " URLs, but some links were not queued (the queue holds at most three times the page limit).";
  }
  return std::nullopt;
}

Result<std::vector<CrawlRow>> run_crawl_loop(const CrawlPlan& plan, HttpPool& pool, CrawlObserver* observer) {
  return CrawlLoop(plan, pool, observer).run();
}

namespace {

CrawlPlan crawl_plan(const CrawlSettings& settings, const Url& given_start, std::vector<CrawlRobotsRule> custom_rules,
                     const HttpClient& renderer, const HttpPool& pool) {
  CrawlPlan plan;
  plan.start_url = settings.start_url;
  plan.crawl_host = settings.crawl_host;
  plan.origin = robots_base(given_start.scheme(), settings.crawl_host, given_start.port());
  plan.page_limit = settings.page_limit;
  plan.concurrency = settings.concurrency;
  plan.max_depth = settings.max_depth;
  plan.include_regex = settings.include_regex;
  plan.exclude_regex = settings.exclude_regex;
  plan.respect_robots = settings.respect_robots;
  plan.custom_robots_rules = std::move(custom_rules);

  plan.page = page_row_settings(settings, renderer, &pool);
  return plan;
}

}  // namespace

namespace {

Result<std::vector<CrawlRow>> crawl_with_setup(const std::string& start_url, std::uint64_t limit,
                                               const std::optional<CrawlOptions>& options,
                                               std::vector<CrawlRow> resumed_rows, CrawlObserver* observer,
                                               std::vector<std::vector<std::string>> resumed_offers) {
  TRY_ASSIGN(CrawlSetup setup, prepare_crawl(start_url, limit, options));
  // The origin of robots.txt and sitemaps keeps the scheme and port as given,
  // even when a rewrite rule changed the start URL's.
  TRY_ASSIGN(const Url given_start, Url::parse(start_url));
  CrawlPlan plan =
      crawl_plan(setup.settings, given_start, std::move(setup.custom_robots_rules), setup.renderer, setup.pool);
  plan.resumed_rows = std::move(resumed_rows);
  plan.resumed_offers = std::move(resumed_offers);
  auto rows = run_crawl_loop(plan, setup.pool, observer);
  if (!rows) return Error{redact_proxy_credentials(rows.error(), pool_proxies(setup.pool))};
  return rows;
}

}  // namespace

Result<std::vector<CrawlRow>> run_crawl(const std::string& start_url, std::uint64_t limit,
                                        const std::optional<CrawlOptions>& options, std::vector<CrawlRow> resumed_rows,
                                        CrawlObserver* observer, std::vector<std::vector<std::string>> resumed_offers) {
  // The memory of pages, queues, clients and the parser's buffers is given
  // back to the system by the caller, once it is done with the rows too (the
  // answer sent, the crawl stored): one trim instead of one here and another
  // after the rows are gone.
  // A crawl's error text is shown and kept as a job's error: no credential
  // of a URL in it survives, whichever step it came from.
  auto rows = crawl_with_setup(start_url, limit, options, std::move(resumed_rows), observer, std::move(resumed_offers));
  if (!rows) return Error{redact_proxy_credentials(rows.error())};
  return rows;
}

}  // namespace pellark
