#include "app/run.hpp"

#include <malloc.h>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "app/command_reference.hpp"
#include "app/headless.hpp"
#include "app/window.hpp"

namespace pellark {

namespace {

constexpr const char* HELP_TEXT =
    "usage: pellark [--automation]\n"
    "       pellark --headless [--port N]\n"
    "       pellark --version | --help | --commands\n"
    "\n"
    "  (no option)    open the desktop window (needs a display)\n"
    "  --automation   let a WebDriver session (WebKitWebDriver) drive the window\n"
    "  --headless     serve the command bridge on 127.0.0.1 and print one line,\n"
    "                 {\"url\":\"http://127.0.0.1:PORT\",\"token\":\"...\"}; call a command with\n"
    "                 POST {url}/invoke/{command}, Authorization: Bearer {token},\n"
    "                 a JSON object of arguments as the body; GET {url}/events streams events\n"
    "  --port N       listen on port N (default: any free port)\n"
    "  --commands     print the command reference (Markdown)\n"
    "  --version      print the version\n"
    "\n"
    "Environment:\n"
    "  XDG_DATA_HOME               application data under $XDG_DATA_HOME/com.orvantis.pellark\n"
    "  PELLARK_BRIDGE_TOKEN        use this bridge token instead of a random one\n"
    "  ALLOW_PRIVATE_OUTBOUND=true allow crawling loopback, private and intranet addresses\n";

int usage() {
  std::fputs(HELP_TEXT, stderr);
  return 2;
}

}  // namespace

int run(int argc, char** argv) {
  // Two malloc arenas for the whole process: commands run on pooled threads
  // and crawls on threads of their own, and with an arena per thread each
  // of them kept the freed memory of its largest crawl (repeated crawl_site
  // calls grew the host by tens of megabytes each).
  ::mallopt(M_ARENA_MAX, 2);
  bool headless = false;
  bool automation = false;
  HeadlessOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("pellark %s\n", PELLARK_VERSION);
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(HELP_TEXT, stdout);
      return 0;
    }
    if (arg == "--commands") {
      std::fputs(command_reference_markdown().c_str(), stdout);
      return 0;
    }
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--automation") {
      automation = true;
    } else if (arg == "--port" && i + 1 < argc) {
      std::string_view value = argv[++i];
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.port);
      if (ec != std::errc{} || end != value.data() + value.size() || options.port < 0 || options.port > 65535)
        return usage();
    } else {
      return usage();
    }
  }
  if (!headless) return run_window({default_setup_hooks(), {}, automation, {argv, argv + argc}});
  return run_headless(options);
}

}  // namespace pellark
