/*
 * Reads the command line and starts the window or the headless server; --version prints and exits
 * 0, and an unknown argument or bad --port value prints usage and exits 2.
 */
#include "lib/run.hpp"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "app/headless.hpp"
#include "app/window.hpp"
#include "crawl/crawl_jobs.hpp"

namespace pellark {

namespace {

int usage() {
  std::fprintf(stderr, "usage: pellark --version | pellark [--automation] | pellark --headless [--port N]\n");
  return 2;
}

}  // namespace

int run(int argc, char** argv) {
  bool headless = false;
  bool automation = false;
  HeadlessOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("pellark %s\n", PELLARK_VERSION);
      return 0;
    }
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--automation") {
      automation = true;
    } else if (arg == "--port" && i + 1 < argc) {
      std::string_view value = argv[++i];
      // The whole value must be digits within 0..65535: "80x" stops end short, and "-1" parses but
      // fails the range.
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.port);
      if (ec != std::errc{} || end != value.data() + value.size() || options.port < 0 || options.port > 65535)
        return usage();
    } else {
      return usage();
    }
  }
  if (!headless) return run_window({default_setup_hooks(), flush_live_crawl_rows, automation, {argv, argv + argc}});
  options.on_close = flush_live_crawl_rows;
  return run_headless(options);
}

}  // namespace pellark
