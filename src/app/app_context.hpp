// The fixed description of the application that start-up hands to the
// window: identity, the one window, the page's content security policy and
// the self-updater's settings. Built once, on a thread of its own with an
// 8 MiB stack, and read-only afterwards.
// Thread-safety: an AppContext is a plain value; building one reads the
// environment only.
#pragma once

#include <string>

#include "app/updater.hpp"
#include "lib/result.hpp"

namespace pellark {

struct WindowSettings {
  std::string label = "main";
  std::string url;  // the page, on the app's own scheme
  std::string title = "Pellark - AI Powered SEO Automation";
  int width = 1440;
  int height = 920;
  int min_width = 1240;
  int min_height = 900;
};

struct AppContext {
  std::string product_name = "Pellark";
  std::string version;
  std::string identifier;
  std::string description = "AI-powered SEO intelligence desktop app";
  WindowSettings window;
  std::string gateway_origin;
  std::string content_security_policy;
  UpdaterSettings updater;
};

// PELLARK_GATEWAY_URL (an https origin) overrides the built-in gateway;
// PELLARK_UPDATE_URL (https) overrides the release manifest's address.
Result<AppContext> build_app_context();

// build_app_context on a new thread with an 8 MiB stack, waited for.
// "unable to create thread with 8MiB stack" when that thread cannot start.
Result<AppContext> build_app_context_on_large_stack();

}  // namespace pellark
