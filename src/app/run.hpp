// The program's entry: parses the command line and starts Pellark.
// Thread-safety: called once, from main.
#pragma once

namespace pellark {

// Returns the process exit status.
int run(int argc, char** argv);

}  // namespace pellark
