#include "app/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "lib/child_env.hpp"
#include "lib/url.hpp"

namespace pellark {

namespace {

std::string opener_program() {
  const char* custom = std::getenv("PELLARK_OPENER");
  return custom && *custom ? custom : "xdg-open";
}

Status spawn_opener(const std::string& target) {
  const std::string program = opener_program();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(target.c_str()), nullptr};
  // The opener, and the browser or file manager it starts, get nothing of
  // this program's secrets (the renderer's, the bridge's).
  ChildEnvironment env;
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), env.data());
  if (rc != 0) return Error{"Unable to start " + program + ": " + std::strerror(rc)};
  // Reaped in the background: the opener may outlive the call.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return ok_status();
}

}  // namespace

Status check_opener_url(std::string_view url) {
  auto parsed = Url::parse(url);
  if (!parsed.ok()) return Error{"Invalid URL: " + parsed.error()};
  if (parsed->scheme() != "https" || parsed->hostname().empty() || parsed->has_credentials())
    return Error{"Only https URLs can be opened"};
  return ok_status();
}

Status open_url(std::string_view url) {
  TRY(check_opener_url(url));
  // The serialised form starts with "https://", so the opener can never read
  // it as an option.
  return spawn_opener(Url::parse(url)->href());
}

Status open_path(std::string_view path) {
  std::filesystem::path p(path);
  if (path.empty() || !p.is_absolute()) return Error{"The path to open must be absolute"};
  std::error_code ec;
  if (!std::filesystem::exists(p, ec)) return Error{"No such file or folder: " + std::string(path)};
  return spawn_opener(p.lexically_normal().string());
}

Status restart_process(const std::string& executable, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(executable.empty() ? "/proc/self/exe" : executable.c_str(), args.data());
  return Error{std::string("Unable to restart Pellark: ") + std::strerror(errno)};
}

}  // namespace pellark
