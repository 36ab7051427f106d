#include "app/export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>

#include "app/settings.hpp"
#include "lib/base64.hpp"
#include "lib/text.hpp"

namespace pellark {

namespace {

bool is_kept(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

std::string map_name_chars(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    char32_t c = next_code_point(name, pos);
    out += is_kept(c) ? static_cast<char>(c) : '_';
  }
  return out;
}

std::string os_error_text(int error) { return std::system_category().message(error); }

// A name for the temporary file that no one else is likely to pick.
std::string temporary_name() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdef";
  std::string name = ".pellark-export-";
  auto bits = random();
  for (int i = 0; i < 16; ++i, bits >>= 4) name += digits[bits & 15];
  return name + ".tmp";
}

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return Error{os_error_text(errno)};
  return ok_status();
}

}  // namespace

Result<std::string> sanitize_export_file_name(std::string_view name) {
  std::string out = map_name_chars(name);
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
  std::string folder = id.empty() ? "default" : map_name_chars("project-" + std::string(id));
  return home / "Downloads" / "Pellark" / folder;
}

Status write_file_replacing(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = folder / temporary_name();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 16)) return Error{os_error_text(errno)};
  }
  Status written = write_all(fd, content);
  if (::close(fd) != 0 && written.ok()) written = Error{os_error_text(errno)};
  if (written.ok() && ::rename(temporary.c_str(), path.c_str()) != 0) written = Error{os_error_text(errno)};
  if (!written.ok()) ::unlink(temporary.c_str());
  return written;
}

Result<std::string> export_bytes(const std::string& content, const std::optional<std::string>& encoding) {
  if (!encoding) return content;
  if (*encoding != BASE64_EXPORT_ENCODING) return Error{"Unknown export encoding: " + *encoding};
  auto bytes = base64_decode(content);
  if (!bytes) return Error{INVALID_BASE64_EXPORT_TEXT};
  return std::move(*bytes);
}

Result<std::string> export_analysis_file(LocalDb& db, const std::string& project_id, const std::string& file_name,
                                         const std::string& content, const std::optional<std::string>& encoding) {
  TRY_ASSIGN(std::string name, sanitize_export_file_name(file_name));
  TRY_ASSIGN(std::string bytes, export_bytes(content, encoding));
  TRY_ASSIGN(std::string folder, load_export_directory(db, project_id));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error{ec.message()};
  std::filesystem::path path = std::filesystem::path(folder) / name;
  TRY(write_file_replacing(path, bytes));
  return sql::path_text(path);
}

Result<std::optional<std::string>> save_export_file(const AppHandle& app, const std::string& file_name,
                                                    const std::string& content,
                                                    const std::optional<std::string>& encoding) {
  TRY_ASSIGN(std::string name, sanitize_export_file_name(file_name));
  TRY_ASSIGN(std::string bytes, export_bytes(content, encoding));
  TRY_ASSIGN(std::filesystem::path home, home_directory());
  if (!app.dialogs) return std::optional<std::string>();
  auto chosen = app.dialogs->save_file(sql::path_text(home / "Downloads"), name);
  if (!chosen) return std::optional<std::string>();
  TRY(write_file_replacing(*chosen, bytes));
  return std::optional<std::string>(sql::path_text(*chosen));
}

Result<std::optional<std::string>> choose_export_directory(const AppHandle& app, const std::string& current) {
  if (!app.dialogs) return std::optional<std::string>();
  std::optional<std::string> start;
  if (std::filesystem::path(current).is_absolute()) start = current;
  auto chosen = app.dialogs->choose_folder(start);
  if (!chosen) return std::optional<std::string>();
  return std::optional<std::string>(sql::path_text(*chosen));
}

}  // namespace pellark
