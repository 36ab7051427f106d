// `pellark` with a display: the desktop window, built into its own
// executable (`pellark-window`) so that the headless host maps none of it. GTK 3 with a WebKitGTK view
// showing the embedded page on the app's own scheme (pellark://app/), with
// the page's content security policy sent as a response header.
//
// The page reaches the core through one script message handler with reply:
//
//   window.webkit.messageHandlers.pellark.postMessage({command: "list_crawls",
//                                                     args: {projectId: "7"}})
//
// resolves with {ok: true, value} or {ok: false, error: "text"}. `args` may be
// an ArrayBuffer or typed array instead of an object (a bytes payload). An
// answer over 1 MiB resolves with {held: id, size} instead: the window holds
// the envelope's JSON text, and postMessage({answer: id}) resolves with its
// next piece, {piece: "text", done}, until done; the pieces joined are the
// envelope. A held answer is let go with its last piece, when the page loads
// again, or after a minute without a request.
// Besides the commands of the surface the page may call the shell's own:
// "shell:open_url" {url} (https only), "shell:open_path" {path},
// "shell:restart", "shell:update_check", "shell:update_download",
// "shell:update_install" and "shell:update_download_and_install". Nothing
// else of the shell is answered.
//
// Pushed events arrive as the window event "pellark:core-event" with detail
// {name, payload} ("crawl-job-finished", and "updater-progress" while an
// update downloads). The page's files come from the same server as the
// headless host's (the embedded page, "/config.js", the page's headers).
//
// The view never leaves the app's scheme; new windows and https links the
// user follows open in the system's browser.
//
// Thread-safety: run_window runs on the main thread and owns the GTK main
// loop; commands run on the dispatcher's threads and answer through it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/setup.hpp"

namespace pellark {

struct WindowOptions {
  SetupHooks setup = default_setup_hooks();
  // Runs when the window's close is requested, before it closes (live crawl
  // rows are flushed here), and before a process restart.
  std::function<void()> on_close;
  // Allow a WebDriver session to drive the view (WebKitWebDriver).
  bool automation = false;
  // The command line, for a process restart.
  std::vector<std::string> argv;
};

// Returns the process exit status: 0 after the window closed, 1 when the
// display, the shell or the set-up failed, 101 when the application context
// could not be built.
int run_window(const WindowOptions& options);

// The window executable's WindowEntry (app/run.hpp): run_window with the
// default set-up and this command line.
int open_window(int argc, char** argv, bool automation);

}  // namespace pellark
