#include "app/navigation.hpp"

#include "app/opener.hpp"
#include "lib/url.hpp"

namespace pellark {

bool is_app_url(std::string_view url) {
  auto parsed = Url::try_parse(url);
  return parsed && parsed->scheme() == APP_SCHEME && parsed->hostname() == "app" && !parsed->port() &&
         !parsed->has_credentials();
}

NavigationVerdict decide_navigation(const NavigationRequest& request) {
  const bool external = check_opener_url(request.url).ok();
  if (request.new_window) return external ? NavigationVerdict::OpenExternally : NavigationVerdict::Refuse;
  if (is_app_url(request.url)) return NavigationVerdict::Allow;
  // Frames the page builds itself (a report preview through srcdoc). They
  // get no bridge: it answers only while the view shows the app's page.
  if (request.url == "about:blank" || request.url == "about:srcdoc") return NavigationVerdict::Allow;
  if (request.user_gesture && external) return NavigationVerdict::OpenExternally;
  return NavigationVerdict::Refuse;
}

}  // namespace pellark
