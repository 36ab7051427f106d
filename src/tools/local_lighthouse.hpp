// Local page audits: the runner in the resource folder "local-lighthouse"
// ("node" and "runner.mjs") runs as a child process in a process group of its
// own, reads {"strategy","url"} on standard input and answers one JSON object
// ({"lighthouseResult", "reportHtml"}) on standard output. Results are kept in
// `local_lighthouse_reports`, each with its history entry in
// `local_lighthouse_summaries` and that entry narrowed for the Performance
// view in `local_lighthouse_measurements`; a report of the same project, URL
// and strategy
// younger than 24 hours is handed back instead of running again unless forced.
//
// Thread-safety: all functions may be called from any thread. AUDIT_LOCK lets
// one runner exist at a time in the process; a second audit waits for it
// (on its own worker thread). The database lock is held only around the
// statements, never while an audit waits or runs, nor while a stored report
// is read as JSON.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crawl/outbound.hpp"
#include "lib/json.hpp"
#include "lib/result.hpp"
#include "store/db.hpp"

namespace pellark {

inline constexpr const char* LIGHTHOUSE_RUNNER_DIR = "local-lighthouse";
inline constexpr std::size_t LIGHTHOUSE_STDOUT_CAP = 33'554'433;  // 32 MiB and one byte
inline constexpr std::size_t LIGHTHOUSE_STDERR_CAP = 65'536;
inline constexpr std::chrono::seconds LIGHTHOUSE_TIMEOUT{180};
// The history holds the newest this many reports of a project.
inline constexpr std::size_t HISTORY_LIMIT = 500;
// An audit scoring at least this passes: the Performance view shows no
// text of it, only its figures.
inline constexpr double PASSING_AUDIT_SCORE = 0.9;

// Held by the one audit whose runner may exist.
extern std::mutex AUDIT_LOCK;

// Runs one audit with the runner in `runner_dir` and answers its output as
// JSON. On every path the runner's whole process group is gone afterwards.
Result<JsonValue> run_with_strategy(const std::filesystem::path& runner_dir, const std::string& url,
                                    const std::string& strategy,
                                    std::chrono::milliseconds timeout = LIGHTHOUSE_TIMEOUT);

// Where the runner is; asked only when an audit has to run.
using RunnerDirFinder = std::function<Result<std::filesystem::path>()>;

struct LighthouseAuditOptions {
  HostResolver resolver = resolve_with_system;
  std::chrono::milliseconds timeout = LIGHTHOUSE_TIMEOUT;
};

// The command's body: checks, reuse lookup, audit, store. `strategy` absent
// means "mobile".
Result<JsonValue> run_local_lighthouse_audit(LocalDb& db, const std::string& projectId, const std::string& url,
                                             bool force, const std::optional<std::string>& strategy,
                                             const RunnerDirFinder& runner_dir,
                                             const LighthouseAuditOptions& options = {});

// The history as its JSON text in pieces (joined in order, they are the
// text): up to 500 entries, newest first, each with a slim copy of its
// report. Read from the entries stored beside the reports
// (local_lighthouse_summaries), on a connection of its own: a report stored
// without one gets it here, once, a report at a time, so the shared
// connection is never held for more than writing one entry and other
// commands go on meanwhile. A report that is not JSON fails the listing with
// the JSON reader's text.
Result<std::vector<std::string>> lighthouse_history_pieces(LocalDb& db, const std::string& projectId);
// The same, joined.
Result<std::string> lighthouse_history_text(LocalDb& db, const std::string& projectId);

// A history entry narrowed to what the Performance view reads of it: each
// audit keeps its title, description, score, score display mode, display
// value, numeric value and metric savings (a passing audit only its score
// and numeric value), each category its score, the settings the four that
// tell test environments apart (form factor, throttling method, throttling,
// screen emulation); the rest of the entry stays as it is. About a fifth of
// the entry for a real report.
JsonValue measurement_entry(JsonValue entry);

// The history's entries [offset, offset + limit) as a JSON list, each
// narrowed by measurement_entry; like the history, at most the newest
// HISTORY_LIMIT reports are listed, read apart from the shared connection
// from the narrowed entries kept beside the history's (an entry stored
// before they were kept is narrowed on its first read, and kept).
Result<std::string> lighthouse_measurements_text(LocalDb& db, const std::string& projectId, std::size_t offset,
                                                 std::size_t limit);

// The stored report of the project (another project's id is not found).
Result<JsonValue> load_local_lighthouse_json(LocalDb& db, const std::string& projectId, std::int64_t reportId);

// The stored HTML report, possibly empty.
Result<std::string> load_local_lighthouse_report(LocalDb& db, std::int64_t reportId);

}  // namespace pellark
