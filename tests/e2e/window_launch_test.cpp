// The two executables: the headless host maps no window toolkit, and a start
// without --headless becomes the window executable beside the host (same
// process, same arguments), or fails clearly when it is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "app/run.hpp"
#include "headless_process.hpp"

namespace pellark {
namespace {

using testing_support::Headless;
using testing_support::read_file;
using testing_support::TempDir;

TEST(WindowLaunch, HeadlessHostMapsNoWindowToolkit) {
  TempDir xdg;
  Headless host(xdg.path());
  ASSERT_NE(host.port(), 0) << host.first_line();
  const std::string maps = read_file("/proc/" + std::to_string(host.pid()) + "/maps");
  ASSERT_FALSE(maps.empty());
  for (const char* library : {"libwebkit2gtk", "libjavascriptcoregtk", "libgtk-3", "libgdk-3"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped by the headless host";
  // The keychain stays in the host, loaded on its first use: not at start.
  EXPECT_EQ(maps.find("libsecret-1"), std::string::npos);
}

// The host executable alone in a fresh folder under the build folder (a hard
// link, so /proc/self/exe names that folder), for a sibling of the test's own.
class LoneHost : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::path(PELLARK_BINARY).parent_path() / "launch-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    host_ = dir_ / "pellark";
    std::error_code ec;
    std::filesystem::create_hard_link(PELLARK_BINARY, host_, ec);
    if (ec) std::filesystem::copy_file(PELLARK_BINARY, host_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  struct Outcome {
    pid_t pid;
    int status;
    std::string out;
    std::string err;
  };
  Outcome start(const std::vector<std::string>& args) {
    const auto out = dir_ / "out.txt", err = dir_ / "err.txt";
    pid_t pid = fork();
    if (pid == 0) {
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(host_.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(host_.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {pid, WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
  }

  std::filesystem::path dir_, host_;
};

TEST_F(LoneHost, StartWithoutHeadlessBecomesTheWindowExecutable) {
  // A stand-in window executable that tells its process id, path and arguments.
  const auto window = dir_ / WINDOW_EXECUTABLE;
  std::ofstream(window) << "#!/bin/sh\necho \"$$|$0|$*\"\nexit 7\n";
  std::filesystem::permissions(window, std::filesystem::perms::owner_all);
  const Outcome run = start({"--automation"});
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_EQ(run.out, std::to_string(run.pid) + "|" + window.string() + "|--automation\n");
  // --headless, --version and a wrong option never reach the window.
  EXPECT_EQ(start({"--version"}).out.rfind("pellark ", 0), 0u);
  EXPECT_EQ(start({"--nonsense"}).status, 2);
}

TEST_F(LoneHost, MissingWindowExecutableIsAClearError) {
  const Outcome run = start({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cannot start the desktop window " + (dir_ / WINDOW_EXECUTABLE).string() +
                         ": No such file or directory"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace pellark
