// Exports reaching the disk: straight into the project's export folder, into
// a file the user picks in the save dialog, and the folder picker for the
// export folder. The page produces the content; it is written unchanged.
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
// name; answers the full path.
Result<std::string> export_analysis_file(LocalDb& db, const std::string& project_id, const std::string& file_name,
                                         const std::string& content);
// Asks for the target in the save dialog (starting in $HOME/Downloads with the
// sanitised name) and writes there; none when the user cancels.
Result<std::optional<std::string>> save_export_file(const AppHandle& app, const std::string& file_name,
                                                    const std::string& content);
// The folder the user picks, starting in `current` when it is absolute; none
// when cancelled. Stores nothing.
Result<std::optional<std::string>> choose_export_directory(const AppHandle& app, const std::string& current);

}  // namespace pellark
