// Where a crawl's credentials may go: the one rule every road of the crawl
// follows (page fetches, redirect hops, robots.txt, sitemaps, retests, the
// form login) and the render request applies to the session it hands the
// renderer. The renderer's tests run the same table of cases
// (tests/data/credential_scope_cases.json).
//
// - Custom headers and the form login go to the crawled origin only (scheme,
//   host, port); an http start and its https twin, both on their default
//   ports, count as one site.
// - The crawl's cookies (its `cookies` text, a captured session) go to the
//   crawled host on any port, as a browser sends them.
// - Nothing given for an https crawl is ever sent over plain http.
// A redirect hop is judged by its own URL, like any request.
//
// Thread-safety: immutable values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crawl/stored_cookies.hpp"
#include "lib/url.hpp"

namespace pellark {

enum class CrawlCredential : std::uint8_t { kCookie, kHeader, kLogin };

// Why a credential may not go to a URL (kSent when it may).
enum class CredentialVerdict : std::uint8_t { kSent, kOtherHost, kOtherPort, kCleartext, kOtherScheme, kNotWeb };

// The crawled site a crawl's credentials belong to, read from its start URL.
class CredentialScope {
 public:
  // Nothing for a start URL that is not http(s) with a host.
  static std::optional<CredentialScope> of(const Url& start);

  CredentialVerdict judge(CrawlCredential what, const Url& target) const;
  CredentialVerdict judge(CrawlCredential what, std::string_view target_url) const;
  bool sends(CrawlCredential what, const Url& target) const { return judge(what, target) == CredentialVerdict::kSent; }
  bool sends(CrawlCredential what, std::string_view target_url) const {
    return judge(what, target_url) == CredentialVerdict::kSent;
  }

  // A cookie of the crawl as the browser gets it for a render of `page`
  // (one `sends` allows a cookie to): secure when the crawl is https or its
  // name requires it (__Secure-, __Host-), a __Host- cookie for the path "/".
  StoredCookie browser_cookie(StoredCookie cookie) const;

  bool https() const { return https_; }
  const std::string& host() const { return host_; }

 private:
  std::string host_;
  std::uint16_t port_ = 0;
  bool https_ = false;
  bool default_port_ = true;
};

}  // namespace pellark
