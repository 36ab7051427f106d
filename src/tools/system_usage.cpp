/*
 * Gathers one usage snapshot for the process, the machine and the data folder from Linux's /proc
 * files, POSIX clocks and statvfs. CPU use is sampled across a 200 ms pause between two reads of
 * the process CPU clock, and memory figures are read around that pause. Disk space, database file
 * sizes and the folder's total size are added afterwards.
 */
#include "tools/system_usage.hpp"

#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/cores.hpp"
#include "store/db.hpp"

namespace pellark {

namespace {

constexpr auto SAMPLING_PAUSE = std::chrono::milliseconds(200);

std::chrono::nanoseconds process_cpu_time() {
  timespec ts{};
  // A failing clock counts as zero CPU time.
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return {};
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

std::optional<std::uint64_t> resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  // The first two fields of statm are the total and resident sizes in pages, so resident pages
  // times the page size gives bytes. 4096 is used when the page-size query fails.
  if (!(statm >> size >> resident)) return std::nullopt;
  long page = sysconf(_SC_PAGESIZE);
  return resident * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}

struct MachineMemory {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
};

// In use: what the kernel does not count as available for new work.
MachineMemory machine_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::optional<std::uint64_t> total, available, free_kb;
  std::string name;
  std::uint64_t kb = 0;
  std::string unit;
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    if (!(fields >> name >> kb)) continue;
    if (name == "MemTotal:")
      total = kb;
    else if (name == "MemAvailable:")
      available = kb;
    else if (name == "MemFree:")
      free_kb = kb;
  }
  MachineMemory memory;
  if (!total) return memory;
  // meminfo values are in kB: MemTotal 8000000 with MemAvailable 3000000 gives 8192000000 bytes
  // total and 5120000000 used. Without MemAvailable, MemFree is used instead, and without MemTotal
  // both figures stay 0.
  std::uint64_t spare = available.value_or(free_kb.value_or(0));
  memory.total = *total * 1024;
  memory.used = (*total > spare ? *total - spare : 0) * 1024;
  return memory;
}

std::uint64_t file_bytes(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

}  // namespace

DiskSpace disk_space(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path where = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) return {};
  // The folder may not exist yet: its nearest existing parent is on the
  // disk it will be created on.
  for (;;) {
    struct statvfs fs {};
    // A path that does not exist yet fails with ENOENT or ENOTDIR, so the loop climbs through
    // parents up to the root. Any other error, or running out of parents, gives zero sizes.
    if (::statvfs(where.c_str(), &fs) == 0)
      return {static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize,
              static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize};
    if (errno != ENOENT && errno != ENOTDIR) return {};
    std::filesystem::path parent = where.parent_path();
    if (parent.empty() || parent == where) return {};
    where = std::move(parent);
  }
}

std::uint64_t path_size(const std::filesystem::path& root) {
  // An explicit stack: a deeply nested folder cannot exhaust the thread's.
  std::uint64_t total = 0;
  std::vector<std::filesystem::path> pending{root};
  while (!pending.empty()) {
    std::filesystem::path path = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    // symlink_status does not follow links, so a link is neither counted nor descended into, and a
    // link cycle cannot loop. Unreadable entries and folders are skipped without error.
    auto status = std::filesystem::symlink_status(path, ec);
    if (ec) continue;
    if (std::filesystem::is_regular_file(status)) {
      total += file_bytes(path);
    } else if (std::filesystem::is_directory(status)) {
      std::filesystem::directory_iterator it(path, ec), end;
      for (; !ec && it != end; it.increment(ec)) pending.push_back(it->path());
    }
  }
  return total;
}

Result<SystemUsageSnapshot> collect_system_usage(const std::filesystem::path& data_dir) {
  const auto cpu_before = process_cpu_time();
  const auto wall_before = std::chrono::steady_clock::now();
  const MachineMemory memory = machine_memory();
  const std::uint64_t cpus = usable_cores();

  std::this_thread::sleep_for(SAMPLING_PAUSE);

  const auto cpu_used = process_cpu_time() - cpu_before;
  const auto elapsed = std::chrono::steady_clock::now() - wall_before;
  auto resident = resident_bytes();
  if (!resident) return Error{NO_PROCESS_USAGE_TEXT};

  SystemUsageSnapshot snapshot;
  // The figure is relative to one core's time: 50 ms of CPU in 200 ms gives 25, and busy threads
  // on several cores can push it above 100.
  snapshot.processCpuPercent = elapsed.count() > 0
                                   ? static_cast<float>(100.0 * static_cast<double>(cpu_used.count()) /
                                                        static_cast<double>(std::chrono::nanoseconds(elapsed).count()))
                                   : 0.0f;
  snapshot.processMemoryBytes = *resident;
  snapshot.systemMemoryUsedBytes = memory.used;
  snapshot.systemMemoryTotalBytes = memory.total;
  snapshot.logicalCpuCount = cpus;

  const DiskSpace disk = disk_space(data_dir);
  snapshot.diskAvailableBytes = disk.available;
  snapshot.diskTotalBytes = disk.total;

  const std::string database = (data_dir / std::string(DATABASE_FILE_NAME)).string();
  // SQLite keeps its write-ahead log and shared-memory files beside the database under the -wal
  // and -shm suffixes, so all three sizes are added; a missing file counts as 0.
  snapshot.localDatabaseBytes = file_bytes(database) + file_bytes(database + "-wal") + file_bytes(database + "-shm");
  snapshot.appDataBytes = path_size(data_dir);
  return snapshot;
}

}  // namespace pellark
