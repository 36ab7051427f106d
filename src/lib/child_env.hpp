// The environment handed to the programs this one starts (the system's
// opener and the browser it may start, the audit runner): this program's
// own, less every variable whose name says it holds a secret (…SECRET…,
// …PASSWORD…, …PASSWD…, …_TOKEN): the renderer's secret, the bridge's token
// and any the user's session holds.
// Thread-safety: reads the process environment; safe from any thread while
// no thread changes the environment (setenv, putenv).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pellark {

// True for a variable name that no child is given.
bool is_withheld_variable(std::string_view name);

// The entries ("NAME=value") to start a child with, without the withheld
// variables and without the ones named in `also_drop`.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(std::initializer_list<std::string_view> also_drop = {});
  // A null-terminated array for execve/posix_spawn, valid while this lives.
  char** data() { return pointers_.data(); }
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace pellark
