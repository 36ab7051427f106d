// The real local renderer service (services/renderer/server.js with
// Chromium) for tests: started on a loopback address of the test's own on a
// free port, stopped with the object. The service also ends by itself when
// the test process dies, because its standard input (a pipe from here)
// closes. It shares the test process's renderer secret
// (renderer_secret.hpp).
//
//   auto& renderer = test::shared_renderer_service("127.0.4.10");
//   options.rendererUrl = renderer.render_url();
//
// The service runs with this process's environment and, by default,
// ALLOW_PRIVATE_OUTBOUND=true, since test sites live on loopback addresses;
// `env_changes` replaces that ("NAME=value" sets, a bare "NAME" removes).
//
// Thread-safety: start and stop on one thread; the accessors are const.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/renderer_secret.hpp"

extern char** environ;

namespace pellark::test {

class RendererService {
 public:
  explicit RendererService(std::string host, std::vector<std::string> env_changes = {"ALLOW_PRIVATE_OUTBOUND=true"})
      : host_(std::move(host)) {
    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("renderer: no pipe");
    const std::string script = std::string(PELLARK_SOURCE_DIR) + "/services/renderer/server.js";
    std::vector<std::string> args = {"node", script, "--host", host_, "--port", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    env_changes.emplace_back("PELLARK_RENDERER_EXIT_WITH_STDIN=1");
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env_texts;
    renderer_test_secret();
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      bool changed = false;
      for (const auto& change : env_changes) changed = changed || name_of(change) == name_of(entry);
      if (!changed) env_texts.push_back(entry);
    }
    for (const auto& change : env_changes)
      if (change.find('=') != std::string::npos) env_texts.push_back(change);
    std::vector<char*> envp;
    for (auto& e : env_texts) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    // Nothing else of this process: a test's own listening sockets would
    // otherwise count among the service's listeners.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const int spawned = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    stdin_ = in[1];
    if (spawned != 0) {
      ::close(out[0]);
      throw std::runtime_error("renderer: cannot start node");
    }
    // The first line is "listening on http://{host}:{port}".
    std::string line;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const auto colon = line.rfind(':');
    if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
      stop();
      throw std::runtime_error("renderer did not start: " + line);
    }
    port_ = std::stoi(line.substr(colon + 1));
  }

  ~RendererService() { stop(); }
  RendererService(const RendererService&) = delete;
  RendererService& operator=(const RendererService&) = delete;

  std::string base() const { return "http://" + host_ + ":" + std::to_string(port_); }
  std::string render_url() const { return base() + "/render"; }
  pid_t pid() const { return pid_; }

 private:
  void stop() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::string host_;
  pid_t pid_ = -1;
  int port_ = 0;
  int stdin_ = -1;
};

// One service per test binary, started on first use and stopped at exit.
inline RendererService& shared_renderer_service(const std::string& host) {
  static std::unique_ptr<RendererService> service = std::make_unique<RendererService>(host);
  return *service;
}

}  // namespace pellark::test
