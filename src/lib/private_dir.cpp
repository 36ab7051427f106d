/*
 * Tightens permissions with POSIX calls and std::filesystem: a file's mode is changed through an
 * open descriptor, a folder is created and set to owner-only, and a tree walk strips group and
 * other bits from each entry below it except symbolic links.
 */
#include "lib/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace pellark {

namespace fs = std::filesystem;

namespace {

Error folder_error(const fs::path& dir, const std::error_code& ec) {
  return Error{"Unable to make the folder " + dir.string() + " private: " + ec.message()};
}

}  // namespace

Status make_private_file(const fs::path& file, bool create) {
  // Opened, not named, so that the mode changed is that of the file opened.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), S_IRUSR | S_IWUSR);
  // Without `create`, a missing file is no error and stays missing.
  if (fd < 0 && errno == ENOENT && !create) return ok_status();
  std::error_code ec(fd < 0 ? errno : 0, std::generic_category());
  if (fd >= 0) {
    struct stat st {};
    // fchmod runs only when some group or other bit is set, keeping the owner's bits: 0644 becomes
    // 0600.
    if (::fstat(fd, &st) != 0 || ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0))
      ec.assign(errno, std::generic_category());
    ::close(fd);
  }
  if (ec) return Error{"Unable to make the file " + file.string() + " private: " + ec.message()};
  return ok_status();
}

Status make_private_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return folder_error(dir, ec);
  // replace sets exactly the owner's read, write and search bits, so an existing 0755 folder ends
  // at 0700.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return folder_error(dir, ec);
  return ok_status();
}

Status make_private_tree(const fs::path& dir) {
  TRY(make_private_folder(dir));
  std::error_code ec;
  constexpr fs::perms OTHERS = fs::perms::group_all | fs::perms::others_all;
  // Folders the walk may not open are passed over rather than failing it; any other error stops
  // the walk.
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (!ec && !fs::is_symlink(status) && (status.permissions() & OTHERS) != fs::perms::none)
      fs::permissions(it->path(), OTHERS, fs::perm_options::remove, ec);
    // A file removed meanwhile needs nothing.
    if (ec == std::errc::no_such_file_or_directory) ec.clear();
    if (ec) break;
  }
  if (ec) return folder_error(dir, ec);
  return ok_status();
}

}  // namespace pellark
