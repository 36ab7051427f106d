// The cookies of an HTTP client's store that a request to one URL carries,
// read from the store's listing in the cookie-file form (one line a cookie:
// domain, whether subdomains match, path, secure, expiry, name, value, with
// tabs between; "#HttpOnly_" before the domain of an HttpOnly cookie).
//
// Thread-safety: a pure function.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace pellark {

// A cookie of a client's store, as a request to one URL carries it.
struct StoredCookie {
  std::string name;
  std::string value;
  std::string path;
  bool secure = false;
};

// The cookies of `lines` a request to `url` carries at `now`: the URL's host
// for a host-only cookie, the domain or a subdomain of it for a domain
// cookie; a path that is the URL's or a prefix of it ending at a "/"; https
// for a secure one; no expiry (a session cookie) or one after `now`. In the
// listing's order; none for a URL that does not parse; malformed lines are
// skipped.
std::vector<StoredCookie> cookies_sent_to(std::string_view url, const std::vector<std::string>& lines, std::time_t now);

}  // namespace pellark
