// The program's entry: parses the command line and starts Pellark.
//
// Two executables share this entry. `pellark` is the headless host and links
// no window toolkit; started without --headless it replaces itself with
// `pellark-window`, the executable beside it that holds the desktop window.
// Thread-safety: called once, from main.
#pragma once

#include <string_view>

namespace pellark {

// Opens the desktop window for a start without --headless (the whole command
// line as given, and whether --automation was among it); returns the exit
// status.
using WindowEntry = int (*)(int argc, char** argv, bool automation);

// Returns the process exit status.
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
