// The program's entry: parses the command line and starts Pellark.
//
// Two executables share this entry. `pellark` is the headless host and links
// no window toolkit; started without --headless it replaces itself with
// `pellark-window`, the executable beside it that holds the desktop window.
// Thread-safety: called once, from main.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "lib/result.hpp"

namespace pellark {

// What the command line asks for.
struct Arguments {
  enum class Action { kWindow, kHeadless, kVersion, kHelp, kCommands };
  Action action = Action::kWindow;
  bool automation = false;
  int port = 0;                     // --port; 0: any free port
  std::filesystem::path host_file;  // --host-file; empty: none
};

// Reads the arguments after the program's name, in order; --version, --help
// and --commands answer at once. An unknown option, or one without its value
// or with a wrong one, fails with a sentence that names it ("Unknown option:
// --bogus", "--host-file needs a path").
Result<Arguments> parse_arguments(const std::vector<std::string_view>& args);

// Opens the desktop window for a start without --headless (the whole command
// line as given, and whether --automation was among it); returns the exit
// status.
using WindowEntry = int (*)(int argc, char** argv, bool automation);

// Returns the process exit status: 2, with the argument error and a hint to
// --help on stderr, when the arguments cannot be read.
int run(int argc, char** argv, WindowEntry open_window);

// What --help prints: the options and every environment variable the
// program reads.
std::string_view help_text();

// The file name of the window executable, beside the headless host's.
inline constexpr const char* WINDOW_EXECUTABLE = "pellark-window";

// The host's WindowEntry: execs WINDOW_EXECUTABLE from this executable's own
// folder with the same arguments. Returns (status 1, a message on stderr)
// only when it cannot be started.
int exec_window_executable(int argc, char** argv, bool automation);

}  // namespace pellark
