#include "lib/run.hpp"

#include <cstdio>
#include <string_view>

namespace pellark {

int run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("pellark %s\n", PELLARK_VERSION);
      return 0;
    }
  }
  std::fprintf(stderr, "usage: pellark --version\n");
  return 2;
}

}  // namespace pellark
