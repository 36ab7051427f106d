// How much of the machine the program uses: its own CPU and resident memory,
// the machine's memory, the database files, the application-data folder and
// the disk that holds it, read from /proc and statvfs.
// Thread-safety: no shared state; calls may run at once on any threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "lib/result.hpp"
#include "records/tool_results.hpp"

namespace pellark {

inline constexpr const char* NO_PROCESS_USAGE_TEXT = "Could not read application process usage";

struct DiskSpace {
  std::uint64_t available = 0;  // to this user
  std::uint64_t total = 0;
};

// The space of the file system that holds `path`, asked of the path itself
// (statvfs) or, while it does not exist, of its nearest existing parent: no
// mount table is read, so a root that is listed nowhere (a chroot) is still
// found. Both 0 when nothing on the way can be asked.
DiskSpace disk_space(const std::filesystem::path& path);

// Bytes under `path`: a regular file's length, a folder's entries summed,
// anything else (symbolic links included, never followed) 0. Whatever cannot
// be examined or listed counts 0.
std::uint64_t path_size(const std::filesystem::path& path);

// Measures once: samples the process's CPU time over a 200 ms pause, then
// reads memory, the database files ("pellark.sqlite3" with its -wal and -shm
// companions), the folder's size and its disk. Missing files and folders
// count 0.
Result<SystemUsageSnapshot> collect_system_usage(const std::filesystem::path& data_dir);

}  // namespace pellark
