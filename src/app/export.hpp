// Exports reaching the disk: straight into the project's export folder, into
// a file the user picks in the save dialog, and the folder picker for the
// export folder. The page produces the content; it is written unchanged, or,
// for a binary file (a screenshot), sent as base64 and written decoded.
//
// A large file may come in parts: `begin_export_parts` answers a fresh id,
// `add_export_part` appends one part after another to a temporary file of the
// core's own (unlinked at once, so nothing is left on disk whatever happens),
// and the export commands given that id write the parts followed by their own
// `content` as the file, created or replaced whole. The parts are taken by
// that call whatever its outcome; a part refused, a set left unused for
// EXPORT_PARTS_IDLE or `drop_export_parts` drops them too.
//
// Thread-safety: every function may run on any thread; LocalDb is locked only
// while the export folder is read. The dialog commands block until the user
// answers. ExportParts is safe to share; calls on one set of parts are
// serialised.
#pragma once

#include <sys/types.h>
#include <chrono>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/setup.hpp"
#include "lib/result.hpp"
#include "store/db.hpp"

namespace pellark {

inline constexpr const char* INVALID_EXPORT_NAME_TEXT = "Invalid export file name";
inline constexpr const char* INVALID_BASE64_EXPORT_TEXT = "The export content is not valid base64";
inline constexpr const char* BASE64_EXPORT_ENCODING = "base64";

// The bytes an export writes: `content` itself when no encoding is given, its
// decoded bytes for BASE64_EXPORT_ENCODING. A content that does not decode
// fails with INVALID_BASE64_EXPORT_TEXT, another encoding with
// "Unknown export encoding: {name}".
Result<std::string> export_bytes(const std::string& content, const std::optional<std::string>& encoding);

// Maps every character (Unicode scalar value; an invalid UTF-8 byte counts as
// one) outside A-Z, a-z, 0-9, "-", "." and "_" to one "_". A result that is
// empty, "." or ".." fails with INVALID_EXPORT_NAME_TEXT.
Result<std::string> sanitize_export_file_name(std::string_view name);

// $HOME when it is set to an absolute path, else NO_HOME_TEXT.
Result<std::filesystem::path> home_directory();

// home/Downloads/Pellark/project-{id trimmed}, or .../default for a blank id.
// The last component goes through the file-name mapping, so an id can never
// name a folder outside home/Downloads/Pellark.
std::filesystem::path default_export_directory(const std::filesystem::path& home, std::string_view project_id);

// Writes `content` as the whole file at `path`, created or replaced: written
// to a fresh temporary file in the same folder, then renamed over the target,
// so a failed write leaves no partial file under the final name, and a
// reader finds the old file (or none) or the whole new one. The file is
// created with `mode` (less the umask). Errors are the operating system's
// texts.
Status write_file_replacing(const std::filesystem::path& path, std::string_view content, mode_t mode = 0666);

// ------------------------------------------------------------ parts

inline constexpr const char* INVALID_EXPORT_PARTS_ID_TEXT = "Invalid export parts id";
inline constexpr const char* UNKNOWN_EXPORT_PARTS_TEXT =
    "The export's parts are gone (dropped after a failure, cancelled, or unused for 10 minutes); export again";

struct ExportPartLimits {
  std::size_t part_bytes = std::size_t{64} << 20;  // one part, as written
  std::uint64_t total_bytes = std::uint64_t{4} << 30;
  std::uint64_t parts = 100'000;  // parts in one set
  std::size_t open_sets = 8;
  std::chrono::steady_clock::duration idle = std::chrono::minutes(10);
};

// The parts of an export, staged in an unlinked temporary file.
class StagedExport {
 public:
  explicit StagedExport(int fd) : fd_(fd) {}
  ~StagedExport();
  StagedExport(const StagedExport&) = delete;
  StagedExport& operator=(const StagedExport&) = delete;

  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t parts() const { return parts_; }
  // Appends `bytes` as the next part; a failed write leaves the parts as
  // they were.
  Status append(std::string_view bytes);
  // Copies every staged byte to `fd`, from the start.
  Status copy_to(int fd) const;

 private:
  friend class ExportParts;
  int fd_;
  std::uint64_t bytes_ = 0;
  std::uint64_t parts_ = 0;
  std::chrono::steady_clock::time_point used_{};
  std::mutex mutex_;  // one append, or the final write, at a time
};

// The sets of parts being staged, by id. An id is 32 random hexadecimal
// digits, known only to the caller that began the set: another caller cannot
// name, add to or take a set that is not its own.
class ExportParts {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit ExportParts(ExportPartLimits limits = {}, Clock clock = &std::chrono::steady_clock::now);

  // A new empty set staged in `folder` (created when missing); answers its
  // id. Sets unused for the idle time are dropped first; when `open_sets`
  // remain, refused.
  Result<std::string> begin(const std::filesystem::path& folder);
  // Appends `bytes` as part `index`, which must be the set's next (0 first);
  // answers the bytes staged so far. Any failure drops the set.
  Result<std::uint64_t> add(std::string_view id, std::int64_t index, std::string_view bytes);
  // Takes the set out for its final write: it can no longer be added to, and
  // is gone once the answer is let go.
  Result<std::shared_ptr<StagedExport>> take(std::string_view id);
  // Drops the set; an id that is not (or no longer) open is no error.
  Status drop(std::string_view id);
  std::size_t open_sets();

 private:
  void drop_idle(std::chrono::steady_clock::time_point now);
  Result<std::shared_ptr<StagedExport>> find(std::string_view id);

  ExportPartLimits limits_;
  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<StagedExport>, std::less<>> sets_;
};

// The process's sets of parts, staged under AppHandle::data_dir.
ExportParts& export_parts();
std::filesystem::path export_parts_folder(const AppHandle& app);

// begin_export_parts {}: the id of a new set of parts.
Result<std::string> begin_export_parts(const AppHandle& app);
// add_export_part {partsId, index, content, encoding}: appends the content's
// bytes (decoded as export_bytes does) as part `index`; answers the bytes
// staged so far.
Result<std::uint64_t> add_export_part(const std::string& parts_id, std::int64_t index, const std::string& content,
                                      const std::optional<std::string>& encoding);
// drop_export_parts {partsId}.
Status drop_export_parts(const std::string& parts_id);

// Writes into the project's export folder (created first) under the sanitised
// name; answers the full path. The name and the content are checked before
// anything is created or written. With `parts_id` the file is that set's
// parts followed by `content`.
Result<std::string> export_analysis_file(LocalDb& db, const std::string& project_id, const std::string& file_name,
                                         const std::string& content,
                                         const std::optional<std::string>& encoding = std::nullopt,
                                         const std::optional<std::string>& parts_id = std::nullopt);
// Asks for the target in the save dialog (starting in $HOME/Downloads with the
// sanitised name) and writes there; none when the user cancels. The name and
// the content are checked before the dialog is shown. With `parts_id` the
// file is that set's parts followed by `content`.
Result<std::optional<std::string>> save_export_file(const AppHandle& app, const std::string& file_name,
                                                    const std::string& content,
                                                    const std::optional<std::string>& encoding = std::nullopt,
                                                    const std::optional<std::string>& parts_id = std::nullopt);
// The folder the user picks, starting in `current` when it is absolute; none
// when cancelled. Stores nothing.
Result<std::optional<std::string>> choose_export_directory(const AppHandle& app, const std::string& current);

}  // namespace pellark
