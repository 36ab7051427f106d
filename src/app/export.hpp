// Exports reaching the disk: straight into the project's export folder, into
// a file the user picks in the save dialog, and the folder picker for the
// export folder. The page produces the content; it is written unchanged, or,
// for a binary file (a screenshot), sent as base64 and written decoded.
// Thread-safety: every function may run on any thread; LocalDb is locked only
// while the export folder is read. The dialog commands block until the user
// answers.
#pragma once

#include <filesystem>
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
// so a failed write leaves no partial file under the final name. Errors are
// the operating system's texts.
Status write_file_replacing(const std::filesystem::path& path, std::string_view content);

// Writes into the project's export folder (created first) under the sanitised
// name; answers the full path. The name and the content are checked before
// anything is created or written.
Result<std::string> export_analysis_file(LocalDb& db, const std::string& project_id, const std::string& file_name,
                                         const std::string& content,
                                         const std::optional<std::string>& encoding = std::nullopt);
// Asks for the target in the save dialog (starting in $HOME/Downloads with the
// sanitised name) and writes there; none when the user cancels. The name and
// the content are checked before the dialog is shown.
Result<std::optional<std::string>> save_export_file(const AppHandle& app, const std::string& file_name,
                                                    const std::string& content,
                                                    const std::optional<std::string>& encoding = std::nullopt);
// The folder the user picks, starting in `current` when it is absolute; none
// when cancelled. Stores nothing.
Result<std::optional<std::string>> choose_export_directory(const AppHandle& app, const std::string& current);

}  // namespace pellark
