// One running program per data folder: an exclusive lock on a file in the
// folder, taken at start-up before the database is opened and held until the
// lock object goes (for the program's life). A second program on the same
// folder would restore and crawl the same jobs again.
// Thread-safety: an InstanceLock is a plain owned handle; use it from one
// thread at a time.
#pragma once

#include <filesystem>

#include "lib/result.hpp"

namespace pellark {

// The lock file's name inside the data folder.
inline constexpr const char* INSTANCE_LOCK_FILE = ".pellark.lock";

class InstanceLock {
 public:
  InstanceLock() = default;
  explicit InstanceLock(int fd) : fd_(fd) {}
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  int fd_ = -1;
};

// Takes the lock of `data_dir` without waiting. Fails with a sentence naming
// the folder when another program holds it. The descriptor is not inherited
// by child processes, and a restart of the program (exec) releases it.
Result<InstanceLock> lock_data_folder(const std::filesystem::path& data_dir);

}  // namespace pellark
