// One run of the real program with `--headless`, talked to over HTTP as the
// page would.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lib/json.hpp"

namespace pellark::testing_support {

using namespace std::chrono_literals;

inline std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// One run of `pellark --headless --port 0` with its own data folder, and
// any further arguments.
class Headless {
 public:
  explicit Headless(const std::filesystem::path& xdg, std::string token = "", std::vector<std::string> more = {}) {
    std::vector<char*> argv{const_cast<char*>(PELLARK_BINARY), const_cast<char*>("--headless"),
                            const_cast<char*>("--port"), const_cast<char*>("0")};
    for (auto& arg : more) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      close(out[0]);
      close(err[0]);
      setenv("XDG_DATA_HOME", xdg.c_str(), 1);
      if (token.empty())
        unsetenv("PELLARK_BRIDGE_TOKEN");
      else
        setenv("PELLARK_BRIDGE_TOKEN", token.c_str(), 1);
      execv(PELLARK_BINARY, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = fdopen(out[0], "r");
    err_fd_ = err[0];
    char line[1024];
    if (fgets(line, sizeof line, out_)) {
      first_line_ = line;
      auto parsed = parse_json(first_line_);
      if (parsed.ok() && parsed->find("url") && parsed->find("token")) {
        std::string url = parsed->find("url")->string();
        port_ = std::stoi(url.substr(url.rfind(':') + 1));
        token_ = parsed->find("token")->string();
      }
    }
  }

  ~Headless() {
    if (pid_ > 0 && !exited_) stop();
    if (out_) fclose(out_);
    close(err_fd_);
  }

  // SIGKILL: the program ends without any of its own shutdown work.
  void kill_hard() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    exited_ = true;
  }

  // SIGTERM, then the exit status (or -1 if it did not end in time).
  int stop() {
    kill(pid_, SIGTERM);
    return wait_exit();
  }

  // The host may take its two 3 s drain limits (jobs, then long commands)
  // before it leaves; a loaded machine adds to that.
  int wait_exit() {
    for (int i = 0; i < 400; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    exited_ = true;
    return -1;
  }

  pid_t pid() const { return pid_; }
  std::string stderr_text() { return read_all(err_fd_); }
  const std::string& first_line() const { return first_line_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }

  httplib::Result post(const std::string& command, const std::string& body, httplib::Headers headers = {},
                       const std::string& type = "application/json") {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    return client.Post(("/invoke/" + command).c_str(), headers, body, type.c_str());
  }

  // The answer of a call with the right token, as compact JSON text.
  std::string invoke(const std::string& command, const std::string& body) {
    auto res = post(command, body, {{"Authorization", "Bearer " + token_}});
    if (!res) return "no answer";
    EXPECT_EQ(res->status, 200) << command << " " << body;
    auto parsed = parse_json(res->body);
    return parsed.ok() ? to_json_text(*parsed) : res->body;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int err_fd_ = -1;
  bool exited_ = false;
  std::string first_line_;
  int port_ = 0;
  std::string token_;
};

}  // namespace pellark::testing_support
