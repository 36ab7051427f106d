/*
 * Takes and releases the data folder's single-instance lock through a file descriptor.
 * lock_data_folder opens or creates the lock file and takes a non-blocking exclusive flock on it.
 * The InstanceLock that owns the descriptor closes it on destruction or move-assignment, which
 * releases the lock.
 */
#include "app/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pellark {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Result<InstanceLock> lock_data_folder(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / INSTANCE_LOCK_FILE;
  // O_NOFOLLOW refuses a symbolic link in place of the lock file, and O_CLOEXEC keeps the
  // descriptor from child programs.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return Error{"Cannot lock the data folder " + data_dir.string() + ": " + std::strerror(errno)};
  }
  // Wrapped at once, so every failure return below closes the descriptor.
  InstanceLock lock(fd);
  int taken;
  // Retried only when a signal interrupts the call.
  do {
    taken = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken != 0) {
    if (errno == EWOULDBLOCK) {
      return Error{"Another Pellark is already running with the data folder " + data_dir.string() +
                   "; close it before starting a new one"};
    }
    return Error{"Cannot lock the data folder " + data_dir.string() + ": " + std::strerror(errno)};
  }
  return lock;
}

}  // namespace pellark
