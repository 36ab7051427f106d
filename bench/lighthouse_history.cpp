// The Performance view's audit history over 500 stored reports of about
// 0.84 MB each (a real site's audits): listed from the stored history entries,
// as every visit lists it; the first listing after an upgrade, which writes
// the entries of reports stored without them; and how long a "now" command
// sent meanwhile waits for its answer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/command.hpp"
#include "app/dispatcher.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "tools/local_lighthouse.hpp"

namespace pellark {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int REPORTS = 500;
constexpr std::size_t REPORT_BYTES = 840'000;
constexpr int AUDITS = 176;

std::string padded(std::string_view seed, std::size_t size) {
  std::string out;
  while (out.size() < size) out += seed;
  out.resize(size);
  return out;
}

// A report shaped as the runner's: audits with their title, description,
// score and values beside large details (screenshots, request lists), the
// five categories with their audit references, settings, environment, and
// the timing and text tables, in all about REPORT_BYTES.
std::string report_json(int n) {
  const std::size_t details_bytes = (REPORT_BYTES - 140'000) / AUDITS;
  std::string audits;
  std::string refs;
  for (int a = 0; a < AUDITS; ++a) {
    const std::string id = "audit-" + std::to_string(a);
    if (a) {
      audits += ',';
      refs += ',';
    }
    audits += "\"" + id + R"(":{"id":")" + id + R"(","title":")" + padded("Reduce unused work on page ", 36) +
              R"(","description":")" + padded("Explains what the audit measures and how to fix it. ", 150) +
              R"j( [Learn more](https://example.test/)","score":)j" + std::to_string((a * 7 + n) % 100 / 100.0) +
              R"(,"scoreDisplayMode":"numeric","numericValue":)" + std::to_string(1000 + a * 13 + n) +
              R"(,"numericUnit":"millisecond","displayValue":"1.2 s","metricSavings":{"LCP":150},)" +
              R"("details":{"type":"opportunity","data":")" + padded("iVBORw0KGgoAAAANSUhEUgAA", details_bytes) +
              R"("}})";
    refs += R"({"id":")" + id + R"(","weight":1,"group":"diagnostics"})";
  }
  std::string categories;
  for (const char* name : {"performance", "accessibility", "best-practices", "seo", "pwa"}) {
    if (!categories.empty()) categories += ',';
    categories += "\"" + std::string(name) + R"(":{"id":")" + name + R"(","title":")" + name +
                  R"(","score":0.87,"auditRefs":[)" + (std::string(name) == "performance" ? refs : "") + "]}";
  }
  return R"({"audits":{)" + audits + R"(},"categories":{)" + categories +
         R"(},"configSettings":{"formFactor":"mobile","throttlingMethod":"simulate","throttling":{"rttMs":150},)"
         R"("screenEmulation":{"width":412,"height":823}},"environment":{"hostUserAgent":"Mozilla/5.0 HeadlessChrome"},)"
         R"("fetchTime":"2026-12-01T10:00:00.000Z","finalUrl":"https://site.test/page/)" +
         std::to_string(n) + R"(","i18n":{"rendererFormattedStrings":")" + padded("label ", 55'000) +
         R"("},"lighthouseVersion":"12.8.2","timing":{"entries":")" + padded("entry ", 35'000) +
         R"("},"userAgent":"Mozilla/5.0 HeadlessChrome"})";
}

struct BenchDb {
  fs::path dir;
  std::unique_ptr<LocalDb> db;
  ~BenchDb() {
    db.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// 500 reports of project "p" stored without their history entries, as an
// earlier version stored them. Made once per process.
BenchDb& stored_reports() {
  static std::unique_ptr<BenchDb> bench = [] {
    auto b = std::make_unique<BenchDb>();
    b->dir = fs::temp_directory_path() / ("pellark-bench-lighthouse-" + std::to_string(::getpid()));
    fs::create_directories(b->dir);
    sql::Connection conn = std::move(open_database(b->dir / "pellark.sqlite3")).value();
    if (!run_base_schema(conn).ok() || !conn.execute_batch(lighthouse_reports_batch()).ok()) std::abort();
    auto done = sql::in_transaction(conn, [&]() -> Status {
      for (int n = 1; n <= REPORTS; ++n) {
        TRY(conn.execute(
            "INSERT INTO local_lighthouse_reports(project_id,url,strategy,report_json,report_html) VALUES('p',?1,"
            "'mobile',?2,'')",
            "https://site.test/page/" + std::to_string(n), report_json(n)));
      }
      return ok_status();
    });
    if (!done.ok()) std::abort();
    b->db = std::make_unique<LocalDb>(std::move(conn));
    return b;
  }();
  return *bench;
}

void forget_entries(LocalDb& db) {
  auto conn = db.lock();
  if (!conn.ok() || !(*conn)->execute("DELETE FROM local_lighthouse_summaries").ok()) std::abort();
}

// Every visit: the 500 entries as stored, checked and joined.
void BM_HistoryFromStoredEntries(benchmark::State& state) {
  BenchDb& b = stored_reports();
  if (!lighthouse_history_text(*b.db, "p").ok()) std::abort();  // entries written
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto pieces = lighthouse_history_pieces(*b.db, "p");
    if (!pieces.ok()) state.SkipWithError(pieces.error().c_str());
    bytes = 0;
    if (pieces.ok())
      for (const std::string& piece : *pieces) bytes += piece.size();
  }
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_HistoryFromStoredEntries)->Unit(benchmark::kMillisecond)->Iterations(20);

// The first listing after an upgrade: every report read once, its entry
// written.
void BM_HistoryWritingEntries(benchmark::State& state) {
  BenchDb& b = stored_reports();
  for (auto _ : state) {
    state.PauseTiming();
    forget_entries(*b.db);
    state.ResumeTiming();
    if (!lighthouse_history_text(*b.db, "p").ok()) state.SkipWithError("history failed");
  }
}
BENCHMARK(BM_HistoryWritingEntries)->Unit(benchmark::kMillisecond)->Iterations(2);

// A "now" command that reads the database, sent again and again while the
// history runs through the dispatcher: the longest and the median wait for
// its answer. Arg 1: the entries are written first (the slow case); 0: they
// are stored already; 2: no history runs (the machine's own noise, 100
// calls).
void BM_NowCommandDuringHistory(benchmark::State& state) {
  BenchDb& b = stored_reports();
  (void)lighthouse_history_text(*b.db, "p");
  Dispatcher d(command_table(), CommandState{b.db.get(), nullptr});
  std::vector<double> waits_ms;
  auto probe = [&] {
    std::promise<void> answered;
    auto reply = answered.get_future();
    const auto sent = Clock::now();
    d.dispatch("load_selected_project", JsonValue::object(), [&](CommandResult) { answered.set_value(); });
    reply.wait();
    waits_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  for (auto _ : state) {
    if (state.range(0) == 2) {
      for (int i = 0; i < 100; ++i) probe();
      continue;
    }
    if (state.range(0) == 1) forget_entries(*b.db);
    std::promise<void> done;
    auto finished = done.get_future();
    d.dispatch("list_local_lighthouse_history", *parse_json(R"({"projectId":"p"})"),
               [&](CommandResult) { done.set_value(); });
    while (finished.wait_for(std::chrono::seconds(0)) != std::future_status::ready) probe();
  }
  std::sort(waits_ms.begin(), waits_ms.end());
  state.counters["calls"] = static_cast<double>(waits_ms.size());
  state.counters["median_wait_ms"] = waits_ms.empty() ? 0 : waits_ms[waits_ms.size() / 2];
  state.counters["max_wait_ms"] = waits_ms.empty() ? 0 : waits_ms.back();
}
BENCHMARK(BM_NowCommandDuringHistory)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace pellark

BENCHMARK_MAIN();
