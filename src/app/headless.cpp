#include "app/headless.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "app/bridge.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"
#include "app/events.hpp"
#include "app/export.hpp"
#include "app/gateway_forward.hpp"
#include "app/page_files.hpp"
#include "app/page_policy.hpp"
#include "crawl/outbound.hpp"
#include "lib/url.hpp"

namespace pellark {

namespace {

// Commands still running when the application closes get this long to end
// before the process leaves without them.
constexpr auto DRAIN_LIMIT = std::chrono::seconds(3);

// Set by a close signal that reached a thread which had not blocked it: a
// library the program links (the desktop window's) may start threads before
// main, and those take signals too.
std::atomic<bool> close_signalled{false};

void note_close_signal(int) { close_signalled = true; }

sigset_t close_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

int run_headless(const HeadlessOptions& options) {
  // Blocked here and so in every thread started from here on, so that the
  // watcher below takes them; the handler covers threads started earlier.
  sigset_t signals = close_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  struct sigaction action {};
  action.sa_handler = note_close_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  auto gateway = gateway_origin_setting();
  if (!gateway.ok()) {
    std::fprintf(stderr, "%s\n", gateway.error().c_str());
    return 1;
  }
  // A browser opening the page need not trust the gateway's certificate:
  // the page's gateway calls go through this host.
  auto forwarder = gateway_forwarder(gateway_settings_from_environment());
  if (!forwarder.ok()) {
    std::fprintf(stderr, "%s\n", forwarder.error().c_str());
    return 1;
  }
  auto setup = setup_app(options.setup);
  if (!setup.ok()) {
    std::fprintf(stderr, "%s%s\n", SETUP_FAILED_PREFIX, setup.error().c_str());
    return 1;
  }
  auto token = bridge_token();
  if (!token.ok()) {
    std::fprintf(stderr, "%s\n", token.error().c_str());
    return 1;
  }

  auto dispatcher =
      std::make_unique<Dispatcher>(command_table(), CommandState{setup->db.get(), &setup->app, setup->jobs.get()});
  CommandBridge bridge(*dispatcher, app_events(), *token);
  bridge.serve_files(page_file_server({.gateway_origin = *gateway,
                                       .gateway_forward = std::string(GATEWAY_FORWARD_PREFIX),
                                       .private_sites = private_outbound_allowed()},
                                      page_dir_from_environment()));
  bridge.forward(std::string(GATEWAY_FORWARD_PREFIX), std::move(forwarder).value(), MAX_GATEWAY_FORWARD_BODY,
                 {std::string(GATEWAY_CONSENT_PATH)});
  auto port = bridge.bind(options.port);
  if (!port.ok()) {
    std::fprintf(stderr, "%s\n", port.error().c_str());
    return 1;
  }

  // The page takes the token from the fragment, which the browser never
  // sends to a server.
  std::string url = "http://127.0.0.1:" + std::to_string(*port);
  std::string page = url + "/#token=";
  percent_encode_append(page, *token, EncodeSet::component);
  std::string line = "{\"url\":";
  write_json_string(line, url);
  line += ",\"token\":";
  write_json_string(line, *token);
  line += ",\"page\":";
  write_json_string(line, page);
  line += ",\"gateway\":";
  write_json_string(line, *gateway);
  line += "}\n";
  if (!options.host_file.empty()) {
    // It holds the token: the user's alone, and never seen half-written.
    if (Status written = write_file_replacing(options.host_file, line, 0600); !written.ok()) {
      std::fprintf(stderr, "Unable to write the file %s: %s\n", options.host_file.c_str(), written.error().c_str());
      return 1;
    }
  }
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);

  std::atomic<bool> served{false};
  std::jthread watcher([&bridge, &served, signals](std::stop_token stop) {
    timespec tick{0, 200'000'000};
    while (!stop.stop_requested()) {
      if (sigtimedwait(&signals, nullptr, &tick) > 0 || close_signalled) break;
    }
    // The signal may come before the server has started to listen, when a
    // stop request would go unnoticed: repeat it until serving has ended.
    while (!stop.stop_requested() && !served) {
      bridge.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  bridge.serve();
  served = true;
  watcher.request_stop();
  watcher.join();

  // Jobs stop after their current batch and are joined; the rows of every
  // job (and of live crawls outside jobs) are written for the next start.
  const bool jobs_stopped = setup->jobs->shutdown(DRAIN_LIMIT);
  flush_live_crawl_rows(*setup->jobs);
  if (options.on_close) options.on_close();

  // A job or a long command (a crawl, an audit) still running after the
  // limit is left behind, as closing the window does.
  stop_or_leave(*dispatcher, DRAIN_LIMIT, !jobs_stopped);
  return 0;
}

}  // namespace pellark
