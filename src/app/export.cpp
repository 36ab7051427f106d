/*
 * Writes exports whole: the content, and optionally parts staged before it, goes to a fresh
 * temporary file beside the target, is synced, then renamed over the target, and the temporary is
 * unlinked on any failure. Staged parts live in ExportParts, a registry of unlinked temporary
 * files keyed by id. begin() creates a set, add() appends checked parts under the set's own mutex,
 * and take() removes the set from the registry before the final write copies it out. The export
 * commands take their parts before any other check, so every outcome consumes them.
 */
#include "app/export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>
#include <utility>

#include "app/settings.hpp"
#include "lib/base64.hpp"
#include "lib/random_text.hpp"
#include "lib/text.hpp"

namespace pellark {

namespace {

// The comparison is on code points, so every non-ASCII character fails all ranges and is replaced.
bool is_kept(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

std::string map_name_chars(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    char32_t c = next_code_point(name, pos);
    // next_code_point moves pos past a whole character, so a two-byte "é" becomes a single "_".
    // The cast is exact because is_kept admits only ASCII.
    out += is_kept(c) ? static_cast<char>(c) : '_';
  }
  return out;
}

std::string os_error_text(int error) { return std::system_category().message(error); }

// A name for the temporary file that no one else is likely to pick.
std::string temporary_name(std::string_view prefix = ".pellark-export-") {
  // Each thread has its own generator, seeded once, so concurrent exports draw names without a
  // lock.
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdef";
  std::string name(prefix);
  auto bits = random();
  // Sixteen hex digits taken four bits at a time from one 64-bit draw, lowest nibble first.
  for (int i = 0; i < 16; ++i, bits >>= 4) name += digits[bits & 15];
  return name + ".tmp";
}

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    // write may accept fewer bytes than asked; the written prefix is dropped and the rest retried,
    // and an EINTR is simply repeated.
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_status();
}

// A fresh file in `folder` opened with `flags`, under a random name.
Result<std::pair<int, std::filesystem::path>> create_temporary(const std::filesystem::path& folder,
                                                               std::string_view prefix, int flags, mode_t mode) {
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path temporary = folder / temporary_name(prefix);
    int fd = ::open(temporary.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair{fd, temporary};
    // O_EXCL makes open fail rather than reuse an existing file. A name clash draws a new name, up
    // to 17 tries (attempt 0 to 16); any other error ends at once.
    if (errno != EEXIST || attempt == 16) return Error{os_error_text(errno)};
  }
}

// Fills a fresh temporary file beside `path` with `fill`, then renames it
// over `path`; on any failure the temporary file is removed.
Status write_file_replacing_with(const std::filesystem::path& path, const std::function<Status(int)>& fill,
                                 mode_t mode = 0666) {
  std::filesystem::path folder = path.parent_path();
  // A bare file name has an empty parent, so the temporary goes in the current directory, the same
  // folder the rename targets.
  if (folder.empty()) folder = ".";
  TRY_ASSIGN(auto created, create_temporary(folder, ".pellark-export-", O_WRONLY, mode));
  auto [fd, temporary] = std::move(created);
  Status written = fill(fd);
  // The data reaches the disk before the file takes its final name; this is skipped once filling
  // has already failed.
  if (written.ok() && ::fsync(fd) != 0) written = Error{os_error_text(errno)};
  // The descriptor is closed in every case, but its error is kept only when nothing failed before
  // it, so the first error is the one returned.
  if (::close(fd) != 0 && written.ok()) written = Error{os_error_text(errno)};
  if (written.ok() && ::rename(temporary.c_str(), path.c_str()) != 0) written = Error{os_error_text(errno)};
  if (!written.ok()) ::unlink(temporary.c_str());
  return written;
}

// The staged parts (none without an id) followed by `tail`, written over `path`.
Status write_export_file(const std::filesystem::path& path, const std::shared_ptr<StagedExport>& staged,
                         std::string_view tail) {
  return write_file_replacing_with(path, [&](int fd) -> Status {
    // The parts go first, then the tail, through the same descriptor, whose position advances with
    // each write.
    if (staged) TRY(staged->copy_to(fd));
    return write_all(fd, tail);
  });
}

// The set of `parts_id` taken out for the final write; null without an id.
Result<std::shared_ptr<StagedExport>> take_parts(const std::optional<std::string>& parts_id) {
  // With no id the answer is a null pointer, which write_export_file reads as no staged parts.
  if (!parts_id) return std::shared_ptr<StagedExport>();
  return export_parts().take(*parts_id);
}

std::string size_text(std::uint64_t bytes) {
  // Whole mebibytes print as "N MB": 64 << 20 gives "64 MB" and 4 << 30 gives "4096 MB". Any other
  // size is counted in bytes.
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  return count_text(bytes, "byte");
}

bool is_parts_id(std::string_view id) {
  // Any id of another length or with a character outside 0-9 and a-f is refused before the
  // registry lock is taken.
  if (id.size() != 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

Result<std::string> sanitize_export_file_name(std::string_view name) {
  std::string out = map_name_chars(name);
  // "." and ".." pass the mapping unchanged but would name the folder itself or its parent.
  if (out.empty() || out == "." || out == "..") return Error{INVALID_EXPORT_NAME_TEXT};
  return out;
}

Result<std::filesystem::path> home_directory() {
  const char* home = std::getenv("HOME");
  if (!home || !std::filesystem::path(home).is_absolute()) return Error{NO_HOME_TEXT};
  return std::filesystem::path(home);
}

std::filesystem::path default_export_directory(const std::filesystem::path& home, std::string_view project_id) {
  std::string_view id = trim(project_id);
  // The prefix is mapped together with the id, so an id of "../x" gives the folder "project-.._x".
  std::string folder = id.empty() ? "default" : map_name_chars("project-" + std::string(id));
  return home / "Downloads" / "Pellark" / folder;
}

Status write_file_replacing(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  return write_file_replacing_with(
      path, [&](int fd) { return write_all(fd, content); }, mode);
}

// ------------------------------------------------------------ parts

StagedExport::~StagedExport() { ::close(fd_); }

Status StagedExport::append(std::string_view bytes) {
  // A short write leaves the file longer than the parts counted: cut back.
  Status written = write_all(fd_, bytes);
  if (!written.ok()) {
    // Cutting back to the bytes counted before this part, and seeking to the new end, puts the
    // next append right after the last whole part. Whether or not that repair works, the caller
    // gets the write's error.
    if (::ftruncate(fd_, static_cast<off_t>(bytes_)) != 0 || ::lseek(fd_, 0, SEEK_END) < 0)
      return Error{written.error()};
    return written;
  }
  // The counters move only after a whole part is written, so bytes_ and parts_ always describe
  // complete parts.
  bytes_ += bytes.size();
  ++parts_;
  return ok_status();
}

Status StagedExport::copy_to(int fd) const {
  // In the kernel where it can (a shared extent on some file systems), else
  // through a buffer from where it stopped.
  std::uint64_t offset = 0;
  while (offset < bytes_) {
    loff_t from = static_cast<loff_t>(offset);
    // from is a copy of offset, so the read position is explicit and fd_'s own offset never moves.
    // nullptr makes the target be written at its current position.
    ssize_t n = ::copy_file_range(fd_, &from, fd, nullptr, static_cast<std::size_t>(bytes_ - offset), 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero, or any error other than EINTR, ends the kernel copy; offset records how far it got,
    // and the buffered loop resumes from there.
    if (n <= 0) break;
    offset += static_cast<std::uint64_t>(n);
  }
  // The 4 MiB buffer is allocated only when bytes remain after the kernel copy.
  std::string buffer(offset < bytes_ ? std::size_t{4} << 20 : 0, '\0');
  while (offset < bytes_) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), bytes_ - offset));
    ssize_t n = ::pread(fd_, buffer.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{os_error_text(errno)};
    // A read that ends before bytes_ means the staged file holds less than was counted.
    if (n == 0) return Error{"The export's staged parts were cut short"};
    TRY(write_all(fd, std::string_view(buffer.data(), static_cast<std::size_t>(n))));
    offset += static_cast<std::uint64_t>(n);
  }
  return ok_status();
}

ExportParts::ExportParts(ExportPartLimits limits, Clock clock) : limits_(limits), clock_(std::move(clock)) {}

void ExportParts::drop_idle(std::chrono::steady_clock::time_point now) {
  // A set whose last use is the idle time or more ago is erased; its file is closed once no caller
  // still holds its pointer.
  std::erase_if(sets_, [&](const auto& entry) { return now - entry.second->used_ >= limits_.idle; });
}

Result<std::string> ExportParts::begin(const std::filesystem::path& folder) {
  {
    std::lock_guard lock(mutex_);
    drop_idle(clock_());
    // Checked early so that a full registry refuses before any folder or file is created.
    if (sets_.size() >= limits_.open_sets)
      return Error{"Too many exports are being prepared at once (" + std::to_string(limits_.open_sets) +
                   "); let one finish or cancel it first"};
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error{ec.message()};
  TRY_ASSIGN(auto created, create_temporary(folder, ".pellark-parts-", O_RDWR, 0600));
  // Unlinked at once: the parts live as long as the descriptor, never as a
  // file someone could find or that a crash would leave behind.
  ::unlink(created.second.c_str());
  auto staged = std::make_shared<StagedExport>(created.first);
  TRY_ASSIGN(std::string id, random_hex(16));
  std::lock_guard lock(mutex_);
  // The lock was let go during the folder and file creation, so another begin may have taken the
  // last slot meanwhile. A set refused here closes its descriptor as staged goes out of scope.
  if (sets_.size() >= limits_.open_sets)
    return Error{"Too many exports are being prepared at once (" + std::to_string(limits_.open_sets) +
                 "); let one finish or cancel it first"};
  // The idle clock of a set starts when it is registered.
  staged->used_ = clock_();
  sets_.emplace(id, std::move(staged));
  return id;
}

Result<std::shared_ptr<StagedExport>> ExportParts::find(std::string_view id) {
  if (!is_parts_id(id)) return Error{INVALID_EXPORT_PARTS_ID_TEXT};
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  drop_idle(now);
  auto it = sets_.find(id);
  if (it == sets_.end()) return Error{UNKNOWN_EXPORT_PARTS_TEXT};
  // Every successful lookup refreshes the use time, so a set that keeps receiving parts never
  // reaches the idle limit.
  it->second->used_ = now;
  return it->second;
}

Result<std::uint64_t> ExportParts::add(std::string_view id, std::int64_t index, std::string_view bytes) {
  TRY_ASSIGN(std::shared_ptr<StagedExport> staged, find(id));
  auto refused = [&](std::string text) -> Error {
    static_cast<void>(drop(id));  // the id is well formed: found above
    return Error{std::move(text) + "; the export was dropped"};
  };
  // The set's mutex is held across the checks and the append, so the parts of one set are written
  // one at a time. Its lock comes before the registry's; take() never holds both at once.
  std::lock_guard lock(staged->mutex_);
  {
    // Taken or dropped while this call waited for the set.
    std::lock_guard sets(mutex_);
    auto it = sets_.find(id);
    if (it == sets_.end() || it->second != staged) return Error{UNKNOWN_EXPORT_PARTS_TEXT};
  }
  // Parts must come in order: with 3 parts staged only index 3 is accepted, and a repeated 2 or a
  // skipped-to 4 drops the whole set.
  if (index < 0 || static_cast<std::uint64_t>(index) != staged->parts_)
    return refused("Export part " + std::to_string(index) + " came where part " + std::to_string(staged->parts_) +
                   " was expected");
  if (staged->parts_ >= limits_.parts)
    return refused("An export can have at most " + count_text(limits_.parts, "part"));
  if (bytes.size() > limits_.part_bytes)
    return refused("An export part can be at most " + size_text(limits_.part_bytes));
  // Checked before writing, so a set never grows past the limit: with the defaults, 64 parts of 64
  // MB reach 4096 MB exactly, and one more byte is refused.
  if (staged->bytes_ + bytes.size() > limits_.total_bytes)
    return refused("An export can be at most " + size_text(limits_.total_bytes));
  Status appended = staged->append(bytes);
  if (!appended.ok()) return refused(appended.error());
  return staged->bytes_;
}

Result<std::shared_ptr<StagedExport>> ExportParts::take(std::string_view id) {
  TRY_ASSIGN(std::shared_ptr<StagedExport> staged, find(id));
  {
    std::lock_guard lock(mutex_);
    auto it = sets_.find(id);
    if (it == sets_.end() || it->second != staged) return Error{UNKNOWN_EXPORT_PARTS_TEXT};
    // Once the set is out of the registry, add()'s recheck fails, so only an append already
    // holding the set's mutex can still run.
    sets_.erase(it);
  }
  // Waits for an append under way; none can start after this.
  std::lock_guard lock(staged->mutex_);
  return staged;
}

Status ExportParts::drop(std::string_view id) {
  if (!is_parts_id(id)) return Error{INVALID_EXPORT_PARTS_ID_TEXT};
  std::lock_guard lock(mutex_);
  drop_idle(clock_());
  // An id that is missing is not an error, so dropping twice, or after an idle expiry, succeeds.
  if (auto it = sets_.find(id); it != sets_.end()) sets_.erase(it);
  return ok_status();
}

std::size_t ExportParts::open_sets() {
  std::lock_guard lock(mutex_);
  drop_idle(clock_());
  return sets_.size();
}

ExportParts& export_parts() {
  static ExportParts parts;
  return parts;
}

std::filesystem::path export_parts_folder(const AppHandle& app) { return app.data_dir / "export-parts"; }

Result<std::string> begin_export_parts(const AppHandle& app) {
  if (!app.data_dir.is_absolute()) return Error{"The application's data folder is not known"};
  return export_parts().begin(export_parts_folder(app));
}

Result<std::uint64_t> add_export_part(const std::string& parts_id, std::int64_t index, const std::string& content,
                                      const std::optional<std::string>& encoding) {
  auto bytes = export_bytes(content, encoding);
  if (!bytes.ok()) {
    // A malformed id is answered with the decoding error alone, since there is no set to drop. A
    // well-formed one has its set dropped, as add() does for any refused part.
    if (!is_parts_id(parts_id)) return Error{bytes.error()};
    static_cast<void>(export_parts().drop(parts_id));
    return Error{bytes.error() + "; the export was dropped"};
  }
  return export_parts().add(parts_id, index, *bytes);
}

Status drop_export_parts(const std::string& parts_id) { return export_parts().drop(parts_id); }

Result<std::string> export_bytes(const std::string& content, const std::optional<std::string>& encoding) {
  if (!encoding) return content;
  if (*encoding != BASE64_EXPORT_ENCODING) return Error{"Unknown export encoding: " + *encoding};
  auto bytes = base64_decode(content);
  if (!bytes) return Error{INVALID_BASE64_EXPORT_TEXT};
  return std::move(*bytes);
}

Result<std::string> export_analysis_file(LocalDb& db, const std::string& project_id, const std::string& file_name,
                                         const std::string& content, const std::optional<std::string>& encoding,
                                         const std::optional<std::string>& parts_id) {
  // Taken first, so that whatever fails below drops the parts too.
  auto taken = take_parts(parts_id);
  // The name is checked before the taken result, so a bad name is reported even when the parts are
  // gone. The folder is read only after the name and the content have passed.
  TRY_ASSIGN(std::string name, sanitize_export_file_name(file_name));
  TRY_ASSIGN(std::shared_ptr<StagedExport> staged, std::move(taken));
  TRY_ASSIGN(std::string bytes, export_bytes(content, encoding));
  TRY_ASSIGN(std::string folder, load_export_directory(db, project_id));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error{ec.message()};
  std::filesystem::path path = std::filesystem::path(folder) / name;
  TRY(write_export_file(path, staged, bytes));
  return sql::path_text(path);
}

Result<std::optional<std::string>> save_export_file(const AppHandle& app, const std::string& file_name,
                                                    const std::string& content,
                                                    const std::optional<std::string>& encoding,
                                                    const std::optional<std::string>& parts_id) {
  auto taken = take_parts(parts_id);
  TRY_ASSIGN(std::string name, sanitize_export_file_name(file_name));
  TRY_ASSIGN(std::shared_ptr<StagedExport> staged, std::move(taken));
  TRY_ASSIGN(std::string bytes, export_bytes(content, encoding));
  TRY_ASSIGN(std::filesystem::path home, home_directory());
  // Without a dialog service the answer is none, as on a cancel; the taken parts are released when
  // staged goes out of scope.
  if (!app.dialogs) return std::optional<std::string>();
  auto chosen = app.dialogs->save_file(sql::path_text(home / "Downloads"), name);
  if (!chosen) return std::optional<std::string>();
  TRY(write_export_file(*chosen, staged, bytes));
  return std::optional<std::string>(sql::path_text(*chosen));
}

Result<std::optional<std::string>> choose_export_directory(const AppHandle& app, const std::string& current) {
  if (!app.dialogs) return std::optional<std::string>();
  std::optional<std::string> start;
  // A relative or empty current folder gives the dialog no starting point.
  if (std::filesystem::path(current).is_absolute()) start = current;
  auto chosen = app.dialogs->choose_folder(start);
  if (!chosen) return std::optional<std::string>();
  return std::optional<std::string>(sql::path_text(*chosen));
}

}  // namespace pellark
