// `pellark --headless [--port N] [--host-file PATH]`: runs the set-up hook, then serves the
// command bridge on 127.0.0.1 until SIGINT or SIGTERM, then closes in order:
// bridge, crawl jobs (told to stop, joined, live rows written), commands.
// Thread-safety: run once per process, from the main thread.
#pragma once

#include <filesystem>
#include <functional>

#include "app/setup.hpp"

namespace pellark {

struct HeadlessOptions {
  int port = 0;  // 0: any free port
  // Where the line printed at start is also written, whole and owner-only
  // (empty: nowhere), so that a script started beside the host can wait for
  // the file instead of reading a half-written redirect.
  std::filesystem::path host_file;
  SetupHooks setup = default_setup_hooks();
  // Runs once when the application is asked to close, after the bridge has
  // stopped taking calls, the crawl jobs have stopped and their live rows
  // were written, before the process ends.
  std::function<void()> on_close;
};

// Returns the process exit status. Prints one line on stdout once the
// bridge listens: {"url":"http://127.0.0.1:PORT","token":"…",
// "page":"http://127.0.0.1:PORT/#token=…","gateway":"https://…"}; the page
// is served on the same port, and its gateway calls are passed on to the
// gateway from there (gateway_forward.hpp). A gateway setting that cannot be
// used (PELLARK_GATEWAY_URL, PELLARK_GATEWAY_CA_FILE) ends the start, and so
// does a host file that cannot be written.
int run_headless(const HeadlessOptions& options);

}  // namespace pellark
