/*
 * Reads the command line and sends the program to one of its actions: print the version, the help
 * or the command reference, start the headless host, or open the desktop window through the
 * WindowEntry that main passes in. parse_arguments only fills an Arguments record; run() acts on
 * it after it has bounded the malloc arenas, which happens before any other work. In the headless
 * host, exec_window_executable serves as the WindowEntry and replaces the process with the window
 * executable beside it. Argument errors exit with status 2; a window executable that cannot be
 * found or started exits with 1.
 */
#include "app/run.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_reference.hpp"
#include "app/headless.hpp"
#include "lib/cores.hpp"

namespace pellark {

namespace {

// One literal serves both help_text() and the --help branch of run(), so the two always print the
// same text.
constexpr const char* HELP_TEXT =
    "usage: pellark [--automation]\n"
    "       pellark --headless [--port N] [--host-file PATH]\n"
    "       pellark --version | --help | --commands\n"
    "\n"
    "  (no option)    open the desktop window (needs a display; runs pellark-window,\n"
    "                 the executable beside this one)\n"
    "  --automation   let a WebDriver session (WebKitWebDriver) drive the window\n"
    "  --headless     serve the command bridge and the page on 127.0.0.1 and print\n"
    "                 one line, {\"url\":\"http://127.0.0.1:PORT\",\"token\":\"...\",\n"
    "                 \"page\":\"{url}/#token=...\",\"gateway\":\"...\"} (open \"page\" in a\n"
    "                 browser; \"gateway\" is the service gateway it uses); call a command with\n"
    "                 POST {url}/invoke/{command}, Authorization: Bearer {token},\n"
    "                 a JSON object of arguments as the body; GET {url}/events streams events\n"
    "  --port N       listen on port N (default: any free port)\n"
    "  --host-file PATH\n"
    "                 also write that line to PATH, owner-only and whole (it appears\n"
    "                 at once, complete), for a script that starts the host in the background\n"
    "  --commands     print the command reference (Markdown)\n"
    "  --version      print the version\n"
    "\n"
    "Environment:\n"
    "  XDG_DATA_HOME               application data under $XDG_DATA_HOME/com.orvantis.pellark\n"
    "  HOME                        ~/.local/share when XDG_DATA_HOME is not set; the save\n"
    "                              dialog opens in ~/Downloads; a project's export folder is\n"
    "                              ~/Downloads/Pellark/project-ID until its settings name another\n"
    "  PELLARK_BRIDGE_TOKEN        use this bridge token instead of a random one\n"
    "  ALLOW_PRIVATE_OUTBOUND=true allow crawling loopback, private and intranet addresses\n"
    "  PELLARK_GATEWAY_URL         the service gateway's https origin\n"
    "  PELLARK_GATEWAY_CA_FILE     a CA certificate (PEM) to trust for the gateway\n"
    "  SSL_CERT_FILE               CA certificates (PEM) to trust for crawled sites and proxies\n"
    "  PELLARK_RENDERER_PORT       the local renderer's port on 127.0.0.1 (default 18081)\n"
    "  PELLARK_RENDERER_SECRET     the secret shared with the local renderer\n"
    "  PELLARK_PAGE_DIR            serve the page from this folder instead of the built-in one\n"
    "  PELLARK_RESOURCE_DIR        the folder of the bundled resources (the local audit runner)\n"
    "  PELLARK_OPENER              the program that opens URLs and files (default xdg-open)\n"
    "  PELLARK_UPDATE_URL          the release manifest the desktop window checks for updates\n"
    "  http_proxy, https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY, no_proxy, NO_PROXY\n"
    "                              the proxy for outbound requests that name none of their own\n"
    "\n"
    "Exports: the desktop window asks where to save each one, unless the project's settings\n"
    "(Account > Projects > Project settings) turn on \"Save exports directly to a folder\".\n"
    "The headless host has no dialogs: there an export is written only with that setting on,\n"
    "into the folder typed in those settings; otherwise nothing is written and the page says so.\n";

// The text is shared by a --port with no value and one with a wrong value; the wrong value is
// appended after a colon.
constexpr const char* PORT_RANGE_TEXT = "--port takes a port number from 0 to 65535 (0: any free port)";

// An argument error: what is wrong, and where to read the options.
int argument_error(const std::string& error) {
  // Status 2 keeps an unreadable command line apart from the status 1 of a window that cannot be
  // started.
  std::fprintf(stderr, "pellark: %s\nRun pellark --help for the options.\n", error.c_str());
  return 2;
}

}  // namespace

// The view points at a string literal with static storage, so it never dangles.
std::string_view help_text() { return HELP_TEXT; }

// Options are read left to right, and the first of --version, --help or --commands answers at
// once, dropping what came before it and never reading what follows. "--version --bogus" therefore
// prints the version, while "--bogus --version" fails on --bogus.
Result<Arguments> parse_arguments(const std::vector<std::string_view>& args) {
  const auto answer_at_once = [](Arguments::Action action) {
    Arguments at_once;
    at_once.action = action;
    return at_once;
  };
  Arguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--version") return answer_at_once(Arguments::Action::kVersion);
    if (arg == "--help" || arg == "-h") return answer_at_once(Arguments::Action::kHelp);
    if (arg == "--commands") return answer_at_once(Arguments::Action::kCommands);
    // --headless and --automation only set fields, so a later --port or --host-file still applies;
    // given more than once, the last --port or --host-file wins.
    if (arg == "--headless") {
      parsed.action = Arguments::Action::kHeadless;
    } else if (arg == "--automation") {
      parsed.automation = true;
    } else if (arg == "--port") {
      if (i + 1 == args.size()) return Error{PORT_RANGE_TEXT};
      const std::string_view value = args[++i];
      // from_chars reads the whole value as a decimal int: "8080" passes, "80x" fails the end
      // check, "-1" and "70000" fail the range check, and "+80" fails because from_chars takes no
      // leading plus.
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed.port);
      if (ec != std::errc{} || end != value.data() + value.size() || parsed.port < 0 || parsed.port > 65535)
        return Error{std::string(PORT_RANGE_TEXT) + ": " + std::string(value)};
    } else if (arg == "--host-file") {
      // An empty next argument counts as no path, so "--host-file ''" fails.
      if (i + 1 == args.size() || args[i + 1].empty()) return Error{"--host-file needs a path"};
      parsed.host_file = std::string(args[++i]);
    } else {
      return Error{"Unknown option: " + std::string(arg)};
    }
  }
  return parsed;
}

// The automation flag is not read here: when --automation was given it is already among the
// arguments handed on unchanged.
int exec_window_executable(int argc, char** argv, bool) {
  std::error_code ec;
  // /proc/self/exe names the running binary itself, so the window executable is looked for beside
  // the real file, not in the folder of argv[0] or on PATH.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "error while running Pellark: cannot find the program's own folder: %s\n",
                 ec.message().c_str());
    return 1;
  }
  const std::string window = (self.parent_path() / WINDOW_EXECUTABLE).string();
  // Only argv[0] is replaced, by the window executable's path; every other argument is handed on
  // as given.
  std::vector<char*> args{const_cast<char*>(window.c_str())};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(window.c_str(), args.data());
  // execv returns only when it fails, so this message is reached only then, with errno set by
  // execv.
  std::fprintf(stderr,
               "error while running Pellark: cannot start the desktop window %s: %s\n"
               "(pellark --headless serves the page without it)\n",
               window.c_str(), std::strerror(errno));
  return 1;
}

int run(int argc, char** argv, WindowEntry open_window) {
  // A bounded number of malloc arenas: two per core, at most sixteen.
  // Commands run on pooled threads and crawls on threads of their own; with
  // the library's default (eight per core) each kept the freed memory of its
  // largest crawl and repeated crawl_site calls grew the host by tens of
  // megabytes each, while two arenas for the whole process made the crawl's
  // page threads queue for the allocator (a third slower). With this bound
  // the host settles after a few crawls (freed memory is also trimmed after
  // each crawl).
  const std::size_t cores = usable_cores();
  ::mallopt(M_ARENA_MAX, static_cast<int>(std::clamp<std::size_t>(2 * cores, 2, 16)));
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = parse_arguments(args);
  if (!parsed) return argument_error(parsed.error());
  switch (parsed->action) {
    case Arguments::Action::kVersion:
      std::printf("pellark %s\n", PELLARK_VERSION);
      return 0;
    case Arguments::Action::kHelp:
      std::fputs(HELP_TEXT, stdout);
      return 0;
    case Arguments::Action::kCommands:
      std::fputs(command_reference_markdown().c_str(), stdout);
      return 0;
    case Arguments::Action::kWindow:
      // The window gets the original argc and argv rather than the parsed record; --port and
      // --host-file have no effect on this path.
      return open_window(argc, argv, parsed->automation);
    case Arguments::Action::kHeadless:
      break;
  }
  // Only the headless action reaches this point; every other case has returned inside the switch.
  // A port of 0 asks the host for any free port.
  HeadlessOptions options;
  options.port = parsed->port;
  options.host_file = parsed->host_file;
  return run_headless(options);
}

}  // namespace pellark
