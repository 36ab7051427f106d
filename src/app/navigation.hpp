// Where the desktop window's web view may go. The command bridge belongs to
// every document loaded in the view, so the view never leaves the app's own
// scheme: other addresses are refused, or handed to the system's browser when
// the page asked for a new window or the user followed an https link.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace pellark {

// The page's own scheme and host: APP_ORIGIN + "/index.html" is the window's
// content URL.
inline constexpr std::string_view APP_SCHEME = "pellark";
inline constexpr std::string_view APP_ORIGIN = "pellark://app";

enum class NavigationVerdict { Allow, Refuse, OpenExternally };

struct NavigationRequest {
  std::string_view url;
  bool new_window = false;    // target=_blank, window.open
  bool user_gesture = false;  // a click or key press started it
};

NavigationVerdict decide_navigation(const NavigationRequest& request);

// True for a URL of the app's own origin.
bool is_app_url(std::string_view url);

}  // namespace pellark
