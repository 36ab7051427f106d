#include "tools/local_lighthouse.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/child_env.hpp"
#include "lib/cores.hpp"
#include "lib/encoding.hpp"
#include "lib/json_check.hpp"
#include "lib/text.hpp"
#include "lib/url.hpp"
#include "store/collect_rows.hpp"
#include "store/schema.hpp"

namespace pellark {

std::mutex AUDIT_LOCK;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t STDERR_SHOWN_CHARS = 600;
constexpr const char* RUNNER_NAME = "local-lighthouse";

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

bool is_strategy(const std::string& s) { return s == "mobile" || s == "desktop"; }

// A pipe whose two ends close with it unless taken.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  int take_read() { return std::exchange(read, -1); }
  int take_write() { return std::exchange(write, -1); }
};

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The runner's process group: killed whole and the child reaped when this
// goes, whatever happened before.
class RunnerProcess {
 public:
  explicit RunnerProcess(pid_t pid) : pid_(pid) {}
  RunnerProcess(const RunnerProcess&) = delete;
  RunnerProcess& operator=(const RunnerProcess&) = delete;
  ~RunnerProcess() {
    if (!reaped_) {
      // The child (alive or a zombie) keeps the group id from being reused,
      // so the group is killed before the child is reaped.
      ::kill(-pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // True once the child has exited (left unreaped, so the group id holds).
  bool exited() {
    siginfo_t info{};
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid == pid_;
  }

  // Kills what is left of the group, then reaps the child; its wait status.
  Result<int> finish() {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (r < 0) return Error{errno_text(errno)};
    return status;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

// Writes the whole request; a runner that has already closed its input is
// not an error here (its exit status tells what happened).
Status write_request(int fd, const std::string& text) {
  // A closed reader must not raise SIGPIPE in the whole program.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  Status result;
  std::size_t done = 0;
  bool broken = false;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE)
        broken = true;
      else
        result = Error{errno_text(errno)};
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (broken) {
    timespec zero{0, 0};
    sigtimedwait(&block, nullptr, &zero);  // drop the pending SIGPIPE
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

struct Collected {
  std::string out;
  std::string err;
  bool out_too_large = false;
  bool timed_out = false;
  std::optional<std::string> read_error;
};

// Reads both pipes until both end (or the runner exits and what it wrote is
// drained), the output passes its cap, or the deadline comes.
Collected collect_output(RunnerProcess& process, int out_fd, int err_fd, Clock::time_point deadline) {
  Collected c;
  std::array<char, 65536> buffer;
  bool out_open = true;
  bool err_open = true;
  bool child_gone = false;
  ::fcntl(out_fd, F_SETFL, ::fcntl(out_fd, F_GETFL) | O_NONBLOCK);
  ::fcntl(err_fd, F_SETFL, ::fcntl(err_fd, F_GETFL) | O_NONBLOCK);

  // Reads what is there now; false on end of stream.
  auto drain = [&](int fd, std::string& into, std::size_t cap, bool is_out) -> bool {
    while (true) {
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n == 0) return false;
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        c.read_error = errno_text(errno);
        return false;
      }
      std::size_t room = cap > into.size() ? cap - into.size() : 0;
      into.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
      if (is_out && into.size() >= cap) {
        c.out_too_large = true;
        return false;
      }
      // Diagnostics beyond their cap are read and dropped, so a chatty
      // runner never blocks on them.
    }
  };

  while ((out_open || err_open) && !c.out_too_large && !c.read_error) {
    if (child_gone) {
      // The runner has exited: what it wrote is in the pipes already;
      // processes it left behind must not keep the audit waiting.
      if (out_open) out_open = drain(out_fd, c.out, LIGHTHOUSE_STDOUT_CAP, true);
      if (err_open) err_open = drain(err_fd, c.err, LIGHTHOUSE_STDERR_CAP, false);
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      c.timed_out = true;
      return c;
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (out_open) fds[n++] = {out_fd, POLLIN, 0};
    if (err_open) fds[n++] = {err_fd, POLLIN, 0};
    // Short waits, so an exit that leaves the pipes open is noticed.
    int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left, 100)));
    if (ready < 0 && errno != EINTR) {
      c.read_error = errno_text(errno);
      break;
    }
    for (nfds_t i = 0; i < n && ready > 0; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == out_fd)
        out_open = drain(out_fd, c.out, LIGHTHOUSE_STDOUT_CAP, true);
      else
        err_open = drain(err_fd, c.err, LIGHTHOUSE_STDERR_CAP, false);
    }
    if (out_open || err_open) child_gone = process.exited();
  }
  // Both pipes ended: wait for the exit itself within the deadline.
  while (!c.out_too_large && !c.read_error && !process.exited()) {
    if (Clock::now() >= deadline) {
      c.timed_out = true;
      return c;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return c;
}

std::string first_chars(std::string_view text, std::size_t count) {
  std::string decoded;
  append_utf8_lossy(decoded, text);
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < decoded.size() && chars < count) {
    auto lead = static_cast<unsigned char>(decoded[i]);
    i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    ++chars;
  }
  return decoded.substr(0, std::min(i, decoded.size()));
}

Result<JsonValue> run_runner(const std::filesystem::path& dir, const std::string& request,
                             std::chrono::milliseconds timeout) {
  const auto node = dir / "node";
  const auto script = dir / "runner.mjs";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(node, ec) || !std::filesystem::is_regular_file(script, ec))
    return Error{"Local Lighthouse components are missing. Rebuild the application resources."};

  Pipe in, out, err;
  if (!in.open() || !out.open() || !err.open()) return Error{"Cannot start local Lighthouse: " + errno_text(errno)};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Without the variables that would change how Node loads code, and
  // without this program's secrets (the audit has no use for them).
  ChildEnvironment env({"NODE_OPTIONS", "NODE_PATH"});
  std::string node_path = node.string();
  std::string script_path = script.string();
  char* argv[] = {node_path.data(), script_path.data(), nullptr};

  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, node_path.c_str(), &actions, &attr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return Error{"Cannot start local Lighthouse: " + errno_text(spawned)};
  RunnerProcess process(pid);

  // The child's ends belong to it now.
  ::close(in.take_read());
  ::close(out.take_write());
  ::close(err.take_write());
  Fd input(in.take_write());
  Fd output(out.take_read());
  Fd diagnostics(err.take_read());

  const auto deadline = Clock::now() + timeout;
  TRY(write_request(input.fd, request));
  input.close();

  Collected c = collect_output(process, output.fd, diagnostics.fd, deadline);
  if (c.timed_out) return Error{"Local Lighthouse audit timed out"};
  if (c.read_error) return Error{*c.read_error};
  if (c.out_too_large) return Error{"Lighthouse report exceeds the size limit"};
  TRY_ASSIGN(int status, process.finish());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Error{"Local Lighthouse audit failed: " + first_chars(c.err, STDERR_SHOWN_CHARS)};
  auto parsed = parse_json(c.out);
  if (!parsed.ok()) return Error{"Invalid local Lighthouse report: " + parsed.error()};
  return std::move(parsed).value();
}

// The seven keys the history keeps of a report, audits without details.
JsonValue slim_report(const JsonValue& report) {
  JsonValue slim = JsonValue::object();
  for (const char* key :
       {"audits", "categories", "configSettings", "environment", "fetchTime", "lighthouseVersion", "userAgent"}) {
    const JsonValue* value = report.is_object() ? report.find(key) : nullptr;
    JsonValue copy = value ? *value : JsonValue();
    if (std::string_view(key) == "audits" && copy.is_object()) {
      for (auto& [name, audit] : copy.members()) {
        if (!audit.is_object()) continue;
        auto& members = audit.members();
        std::erase_if(members, [](const JsonValue::Member& m) { return m.first == "details"; });
      }
    }
    slim.set(key, std::move(copy));
  }
  return slim;
}

// A history entry as compact JSON text, and the same narrowed to what the
// Performance view reads (measurement_entry).
struct EntryTexts {
  std::string entry;
  std::string measurement;
};

EntryTexts history_entry_texts(std::int64_t id, std::string audited, std::string strategy, std::string created,
                               JsonValue slim) {
  JsonValue entry = JsonValue::object();
  entry.set("reportId", id);
  entry.set("url", std::move(audited));
  entry.set("strategy", std::move(strategy));
  entry.set("generatedAt", std::move(created));
  entry.set("lighthouseResult", std::move(slim));
  EntryTexts texts{to_json_text(entry), {}};
  texts.measurement = to_json_text(measurement_entry(std::move(entry)));
  return texts;
}

// Keeps a report's narrowed entry, when the report is still there.
Status store_measurement(sql::Connection& conn, std::int64_t id, const std::string& project,
                         const std::string& measurement) {
  TRY(conn.execute(
      "INSERT OR REPLACE INTO local_lighthouse_measurements(report_id,project_id,entry_json) SELECT ?1,?2,?3 "
      "WHERE EXISTS(SELECT 1 FROM local_lighthouse_reports WHERE id=?1)",
      id, project, measurement));
  return ok_status();
}

// Writes the history entry of a report stored without one. A report gone
// meanwhile (its project deleted) gets none. The report is read on `reader`
// (a connection of the caller's own) when there is one, else under the
// shared connection's lock; that lock is held only to write the entry, never
// while the report is read as JSON.
Status summarise_stored_report(LocalDb& db, sql::Connection* reader, std::int64_t id) {
  struct Stored {
    std::string project;
    std::string url;
    std::string strategy;
    std::string json;
    std::string created;
  };
  auto read = [&](sql::Connection& conn) {
    return conn.query_optional(
        "SELECT project_id,url,strategy,report_json,created_at FROM local_lighthouse_reports WHERE id=?1",
        [](const sql::Row& r) -> Result<Stored> {
          Stored out;
          TRY_ASSIGN(out.project, r.get<std::string>(0));
          TRY_ASSIGN(out.url, r.get<std::string>(1));
          TRY_ASSIGN(out.strategy, r.get<std::string>(2));
          TRY_ASSIGN(out.json, r.get<std::string>(3));
          TRY_ASSIGN(out.created, r.get<std::string>(4));
          return out;
        },
        id);
  };
  std::optional<Stored> stored;
  if (reader) {
    TRY_ASSIGN(stored, read(*reader));
  } else {
    TRY_ASSIGN(auto conn, db.lock());
    TRY_ASSIGN(stored, read(*conn));
  }
  if (!stored) return ok_status();
  auto report = parse_json(stored->json);
  if (!report.ok()) return Error{json_error_text(report.error())};
  std::string().swap(stored->json);
  const EntryTexts texts =
      history_entry_texts(id, stored->url, stored->strategy, stored->created, slim_report(*report));
  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute(
      "INSERT OR REPLACE INTO local_lighthouse_summaries(report_id,project_id,entry_json) SELECT ?1,?2,?3 WHERE "
      "EXISTS(SELECT 1 FROM local_lighthouse_reports WHERE id=?1)",
      id, stored->project, texts.entry));
  return store_measurement(*conn, id, stored->project, texts.measurement);
}

// The entries as one JSON array in pieces (joined in order, they are its
// text), each entry checked as whole JSON (a damaged file must not answer a
// broken list), a share of them on each of a few threads: the check costs
// most of a listing. The positions of the entries that are not whole JSON,
// left out, go to `unreadable`.
std::vector<std::string> checked_entry_pieces(std::vector<std::string>& entries, std::vector<std::size_t>& unreadable) {
  constexpr std::size_t MIN_SHARE_BYTES = 4 << 20;
  constexpr std::size_t CHECK_ROOM = 64;  // what the check may read past the text
  std::size_t total = 0;
  for (const std::string& entry : entries) total += entry.size() + 1;
  const std::size_t shares = std::clamp<std::size_t>(std::min(usable_cores(), total / MIN_SHARE_BYTES), 1,
                                                     std::min<std::size_t>(4, entries.size() + 1));
  std::vector<std::string> joined(shares);
  std::vector<std::vector<std::size_t>> refused(shares);
  auto check_share = [&](std::size_t share) {
    const std::size_t from = entries.size() * share / shares;
    const std::size_t to = entries.size() * (share + 1) / shares;
    std::string& out = joined[share];
    std::size_t bytes = CHECK_ROOM;
    for (std::size_t i = from; i < to; ++i) bytes += entries[i].size() + 1;
    out.reserve(bytes);
    for (std::size_t i = from; i < to; ++i) {
      const std::size_t before = out.size();
      if (before > 0) out += ',';
      if (!append_json_object(out, entries[i])) {
        out.resize(before);
        refused[share].push_back(i);
      }
      std::string().swap(entries[i]);
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t share = 1; share < shares; ++share) helpers.emplace_back(check_share, share);
    check_share(0);
  }
  std::vector<std::string> pieces{"["};
  for (std::size_t share = 0; share < shares; ++share) {
    unreadable.insert(unreadable.end(), refused[share].begin(), refused[share].end());
    if (joined[share].empty()) continue;
    if (pieces.size() > 1) pieces.emplace_back(",");
    pieces.push_back(std::move(joined[share]));
  }
  pieces.emplace_back("]");
  return pieces;
}

// The newest HISTORY_LIMIT reports of the project that have no history entry yet.
Result<std::vector<std::int64_t>> reports_without_entries(LocalDb& db, const std::string& projectId) {
  TRY_ASSIGN(auto conn, db.lock());
  TRY(create_missing_tables(*conn, lighthouse_history_batch()));
  return collect_rows(
      *conn,
      "SELECT id FROM (SELECT id FROM local_lighthouse_reports WHERE project_id=?1 ORDER BY id DESC LIMIT ?2) "
      "WHERE id NOT IN (SELECT report_id FROM local_lighthouse_summaries) ORDER BY id DESC",
      [](const sql::Row& row) { return row.get<std::int64_t>(0); }, projectId,
      static_cast<std::int64_t>(HISTORY_LIMIT));
}

}  // namespace

Result<JsonValue> run_with_strategy(const std::filesystem::path& runner_dir, const std::string& url,
                                    const std::string& strategy, std::chrono::milliseconds timeout) {
  if (!is_strategy(strategy)) return Error{"Unsupported Lighthouse device"};
  std::lock_guard audit(AUDIT_LOCK);
  // The request object: exactly these two members, in this order.
  std::string request = "{\"strategy\":";
  write_json_string(request, strategy);
  request += ",\"url\":";
  write_json_string(request, url);
  request += "}";
  return run_runner(runner_dir, request, timeout);
}

Result<JsonValue> run_local_lighthouse_audit(LocalDb& db, const std::string& projectId, const std::string& url,
                                             bool force, const std::optional<std::string>& strategy_arg,
                                             const RunnerDirFinder& runner_dir, const LighthouseAuditOptions& options) {
  const std::string strategy = strategy_arg.value_or("mobile");
  if (!is_strategy(strategy)) return Error{"Unsupported Lighthouse device"};
  if (is_blank(projectId)) return Error{"Select a project before running Lighthouse"};
  auto parsed = Url::parse(url);
  if (!parsed.ok()) return Error{"Invalid Lighthouse URL: " + parsed.error()};
  if (parsed->scheme() != "http" && parsed->scheme() != "https") return Error{"Lighthouse accepts only HTTP(S) URLs"};
  TRY(validate_public_url(*parsed, options.resolver));
  const std::string audited = parsed->href();

  {
    TRY_ASSIGN(auto conn, db.lock());
    TRY(conn->execute_batch(lighthouse_reports_batch()));
    if (!force) {
      struct Reused {
        std::int64_t id;
        std::string json;
        std::string created;
      };
      auto row = conn->query_optional(
          "SELECT id,report_json,created_at FROM local_lighthouse_reports WHERE project_id=?1 AND url=?2 AND "
          "strategy=?3 AND created_at>=datetime('now','-24 hours') ORDER BY id DESC LIMIT 1",
          [](const sql::Row& r) -> Result<Reused> {
            Reused out;
            TRY_ASSIGN(out.id, r.get<std::int64_t>(0));
            TRY_ASSIGN(out.json, r.get<std::string>(1));
            TRY_ASSIGN(out.created, r.get<std::string>(2));
            return out;
          },
          projectId, audited, strategy);
      if (row.ok() && row->has_value()) {
        auto report = parse_json((*row)->json);
        if (!report.ok()) return Error{json_error_text(report.error())};
        JsonValue reused = JsonValue::object();
        reused.set("cached", true);
        reused.set("generatedAt", (*row)->created);
        reused.set("lighthouseResult", std::move(report).value());
        reused.set("reportId", (*row)->id);
        reused.set("runner", RUNNER_NAME);
        return reused;
      }
    }
  }

  TRY_ASSIGN(std::filesystem::path dir, runner_dir());
  TRY_ASSIGN(JsonValue output, run_with_strategy(dir, audited, strategy, options.timeout));
  const JsonValue* result = output.is_object() ? output.find("lighthouseResult") : nullptr;
  if (!result) return Error{"Local Lighthouse returned no audit result"};
  const JsonValue* html = output.find("reportHtml");
  const std::string report_html = html && html->is_string() ? html->string() : std::string();
  const std::string report_json = to_json_text(*result);
  JsonValue slim = slim_report(*result);

  std::int64_t report_id = 0;
  {
    TRY_ASSIGN(auto conn, db.lock());
    // The report and its history entry, together.
    TRY(sql::in_transaction(*conn, [&]() -> Status {
      TRY_ASSIGN(const std::string created, conn->query_value<std::string>("SELECT CURRENT_TIMESTAMP"));
      TRY(conn->execute(
          "INSERT INTO local_lighthouse_reports(project_id,url,strategy,report_json,report_html,created_at) "
          "VALUES(?1,?2,?3,?4,?5,?6)",
          projectId, audited, strategy, report_json, report_html, created));
      report_id = conn->last_insert_rowid();
      const EntryTexts texts = history_entry_texts(report_id, audited, strategy, created, std::move(slim));
      TRY(conn->execute("INSERT INTO local_lighthouse_summaries(report_id,project_id,entry_json) VALUES(?1,?2,?3)",
                        report_id, projectId, texts.entry));
      return store_measurement(*conn, report_id, projectId, texts.measurement);
    }));
  }
  std::erase_if(output.members(), [](const JsonValue::Member& m) { return m.first == "reportHtml"; });
  output.set("reportId", report_id);
  output.set("cached", false);
  return output;
}

namespace {

// Reads the stored entries of the project's newest HISTORY_LIMIT reports
// from `offset` on, at most `limit` of them, newest first, through `read`;
// reports stored without a history entry get theirs first. `read` runs on a
// connection of its own (the shared one stays free for every other command
// meanwhile) and tells which history entries, and which narrowed entries,
// are not whole JSON (a damaged file): they are written again, once, from
// the report and from the history entry, and read again.
using DamagedIds = std::vector<std::int64_t>;
template <typename T>
using EntryReader = std::function<Result<T>(sql::Connection& conn, std::size_t offset, std::size_t limit,
                                            DamagedIds& damaged_measurements, DamagedIds& damaged_entries)>;

template <typename T>
Result<T> read_history_entries(LocalDb& db, const std::string& projectId, std::size_t offset, std::size_t limit,
                               const EntryReader<T>& read) {
  limit = offset >= HISTORY_LIMIT ? 0 : std::min(limit, HISTORY_LIMIT - offset);
  for (int pass = 0;; ++pass) {
    TRY_ASSIGN(const std::vector<std::int64_t> missing, reports_without_entries(db, projectId));
    if (!missing.empty()) {
      TRY_ASSIGN(std::optional<sql::Connection> reader, open_reading_connection(db));
      for (std::int64_t id : missing) TRY(summarise_stored_report(db, reader ? &*reader : nullptr, id));
    }
    DamagedIds damaged_measurements;
    DamagedIds damaged_entries;
    TRY_ASSIGN(T taken, read_apart(db, [&](sql::Connection& conn) -> Result<T> {
                 return read(conn, offset, limit, damaged_measurements, damaged_entries);
               }));
    if (damaged_measurements.empty() && damaged_entries.empty()) return taken;
    if (pass > 0) return Error{"A stored Lighthouse history entry cannot be read"};
    TRY_ASSIGN(auto conn, db.lock());
    for (std::int64_t id : damaged_entries) {
      TRY(conn->execute("DELETE FROM local_lighthouse_summaries WHERE report_id=?1", id));
      damaged_measurements.push_back(id);
    }
    for (std::int64_t id : damaged_measurements)
      TRY(conn->execute("DELETE FROM local_lighthouse_measurements WHERE report_id=?1", id));
  }
}

// Keeps only the members of `object` named in `keys`.
template <std::size_t N>
void keep_members(JsonValue& object, const std::array<std::string_view, N>& keys) {
  if (!object.is_object()) return;
  std::erase_if(object.members(),
                [&](const JsonValue::Member& m) { return std::find(keys.begin(), keys.end(), m.first) == keys.end(); });
}

}  // namespace

Result<std::vector<std::string>> lighthouse_history_pieces(LocalDb& db, const std::string& projectId) {
  return read_history_entries<std::vector<std::string>>(
      db, projectId, 0, HISTORY_LIMIT,
      [&](sql::Connection& conn, std::size_t offset, std::size_t limit, DamagedIds&,
          DamagedIds& damaged_entries) -> Result<std::vector<std::string>> {
        std::vector<std::int64_t> ids;
        std::vector<std::string> entries;
        TRY(conn.for_each_row(
            "SELECT report_id,entry_json FROM local_lighthouse_summaries WHERE project_id=?1 ORDER BY report_id "
            "DESC LIMIT ?2 OFFSET ?3",
            [&](const sql::Row& row) -> Status {
              TRY_ASSIGN(std::int64_t id, row.get<std::int64_t>(0));
              TRY_ASSIGN(std::string entry, row.get<std::string>(1));
              ids.push_back(id);
              entries.push_back(std::move(entry));
              return ok_status();
            },
            projectId, static_cast<std::int64_t>(limit), static_cast<std::int64_t>(offset)));
        std::vector<std::size_t> unreadable;
        std::vector<std::string> pieces = checked_entry_pieces(entries, unreadable);
        for (std::size_t i : unreadable) damaged_entries.push_back(ids[i]);
        return pieces;
      });
}

JsonValue measurement_entry(JsonValue entry) {
  // An audit's members the view reads; a passing one keeps only its figures.
  static constexpr std::array<std::string_view, 7> AUDIT_KEYS = {
      "title", "description", "score", "scoreDisplayMode", "displayValue", "numericValue", "metricSavings"};
  static constexpr std::array<std::string_view, 2> PASSING_AUDIT_KEYS = {"score", "numericValue"};
  // The settings that tell two test environments apart.
  static constexpr std::array<std::string_view, 4> SETTING_KEYS = {"formFactor", "throttlingMethod", "throttling",
                                                                   "screenEmulation"};
  static constexpr std::array<std::string_view, 1> CATEGORY_KEYS = {"score"};
  JsonValue* report = entry.is_object() ? entry.find("lighthouseResult") : nullptr;
  if (!report || !report->is_object()) return entry;
  if (JsonValue* audits = report->find("audits"); audits && audits->is_object()) {
    for (auto& [id, audit] : audits->members()) {
      const JsonValue* score = audit.is_object() ? audit.find("score") : nullptr;
      const std::optional<double> value = score && score->is_number() ? score->to_double() : std::nullopt;
      if (value && *value >= PASSING_AUDIT_SCORE)
        keep_members(audit, PASSING_AUDIT_KEYS);
      else
        keep_members(audit, AUDIT_KEYS);
    }
  }
  if (JsonValue* categories = report->find("categories"); categories && categories->is_object()) {
    for (auto& [id, category] : categories->members()) keep_members(category, CATEGORY_KEYS);
  }
  if (JsonValue* settings = report->find("configSettings")) keep_members(*settings, SETTING_KEYS);
  return entry;
}

Result<std::string> lighthouse_measurements_text(LocalDb& db, const std::string& projectId, std::size_t offset,
                                                 std::size_t limit) {
  struct Row {
    std::int64_t id = 0;
    std::optional<std::string> measurement;  // none: not narrowed yet
    std::string entry;                       // read only then
  };
  // Read from the narrowed entries; an entry stored before they were kept is
  // narrowed here, once. One that is not whole JSON (a damaged file) is
  // written again from its history entry, and a history entry that is not
  // JSON from its report. What is narrowed here is kept once the reading
  // connection is let go.
  std::vector<std::pair<std::int64_t, std::string>> narrowed;
  TRY_ASSIGN(
      std::string text,
      read_history_entries<std::string>(
          db, projectId, offset, limit,
          [&](sql::Connection& conn, std::size_t from, std::size_t count, DamagedIds& damaged,
              DamagedIds& damaged_entries) -> Result<std::string> {
            std::vector<Row> rows;
            TRY(conn.for_each_row(
                "SELECT s.report_id,m.entry_json,CASE WHEN m.entry_json IS NULL THEN s.entry_json END FROM "
                "local_lighthouse_summaries s LEFT JOIN local_lighthouse_measurements m ON m.report_id=s.report_id "
                "WHERE s.project_id=?1 ORDER BY s.report_id DESC LIMIT ?2 OFFSET ?3",
                [&](const sql::Row& row) -> Status {
                  Row out;
                  TRY_ASSIGN(out.id, row.get<std::int64_t>(0));
                  TRY_ASSIGN(out.measurement, row.get<std::optional<std::string>>(1));
                  if (!out.measurement) {
                    TRY_ASSIGN(out.entry, row.get<std::string>(2));
                  }
                  rows.push_back(std::move(out));
                  return ok_status();
                },
                projectId, static_cast<std::int64_t>(count), static_cast<std::int64_t>(from)));
            for (Row& row : rows) {
              if (row.measurement) continue;
              auto entry = parse_json(row.entry);
              std::string().swap(row.entry);
              if (!entry.ok()) {
                damaged_entries.push_back(row.id);
                continue;
              }
              row.measurement = to_json_text(measurement_entry(std::move(entry).value()));
              narrowed.emplace_back(row.id, *row.measurement);
            }
            std::string out = "[";
            for (Row& row : rows) {
              if (!row.measurement) continue;
              const std::size_t before = out.size();
              if (before > 1) out += ',';
              if (!append_json_object(out, *row.measurement)) {
                out.resize(before);
                damaged.push_back(row.id);
              }
            }
            out += ']';
            return out;
          }));
  if (!narrowed.empty()) {
    TRY_ASSIGN(auto conn, db.lock());
    for (const auto& [id, measurement] : narrowed) TRY(store_measurement(*conn, id, projectId, measurement));
  }
  return text;
}

Result<JsonValue> load_local_lighthouse_json(LocalDb& db, const std::string& projectId, std::int64_t reportId) {
  TRY_ASSIGN(auto conn, db.lock());
  TRY_ASSIGN(auto json, conn->query_value<std::string>(
                            "SELECT report_json FROM local_lighthouse_reports WHERE id=?1 AND project_id=?2", reportId,
                            projectId));
  auto report = parse_json(json);
  if (!report.ok()) return Error{json_error_text(report.error())};
  return std::move(report).value();
}

Result<std::string> lighthouse_history_text(LocalDb& db, const std::string& projectId) {
  TRY_ASSIGN(std::vector<std::string> pieces, lighthouse_history_pieces(db, projectId));
  std::string text;
  for (const std::string& piece : pieces) text += piece;
  return text;
}

Result<std::string> load_local_lighthouse_report(LocalDb& db, std::int64_t reportId) {
  TRY_ASSIGN(auto conn, db.lock());
  return conn->query_value<std::string>("SELECT report_html FROM local_lighthouse_reports WHERE id=?1", reportId);
}

}  // namespace pellark
