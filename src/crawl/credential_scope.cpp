#include "crawl/credential_scope.hpp"

#include "lib/text.hpp"

namespace pellark {

namespace {

bool is_web(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Browsers match cookie name prefixes without regard to case.
bool has_prefix(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && ascii_iequals(name.substr(0, prefix.size()), prefix);
}

}  // namespace

std::optional<CredentialScope> CredentialScope::of(const Url& start) {
  if (!is_web(start.scheme()) || !start.has_host() || start.hostname().empty()) return std::nullopt;
  CredentialScope scope;
  scope.host_ = std::string(start.hostname());
  scope.https_ = start.scheme() == "https";
  scope.port_ = start.port_or_default().value_or(0);
  scope.default_port_ = !start.port();
  return scope;
}

CredentialVerdict CredentialScope::judge(CrawlCredential what, const Url& target) const {
  if (!is_web(target.scheme()) || !target.has_host()) return CredentialVerdict::kNotWeb;
  if (target.hostname() != host_) return CredentialVerdict::kOtherHost;
  const bool target_https = target.scheme() == "https";
  if (https_ && !target_https) return CredentialVerdict::kCleartext;
  if (what == CrawlCredential::kCookie) return CredentialVerdict::kSent;
  // The URL parser leaves a scheme's default port out: no port of its own
  // is the default one.
  if (target_https == https_) {
    return target.port_or_default().value_or(0) == port_ ? CredentialVerdict::kSent : CredentialVerdict::kOtherPort;
  }
  // An http crawl's https twin: the same site only when both are on their
  // scheme's default port.
  if (default_port_ && !target.port()) return CredentialVerdict::kSent;
  return target.port_or_default().value_or(0) == port_ ? CredentialVerdict::kOtherScheme
                                                       : CredentialVerdict::kOtherPort;
}

CredentialVerdict CredentialScope::judge(CrawlCredential what, std::string_view target_url) const {
  const auto target = Url::try_parse(target_url);
  return target ? judge(what, *target) : CredentialVerdict::kNotWeb;
}

StoredCookie CredentialScope::browser_cookie(StoredCookie cookie) const {
  const bool host_prefix = has_prefix(cookie.name, "__Host-");
  if (https_ || host_prefix || has_prefix(cookie.name, "__Secure-")) cookie.secure = true;
  if (host_prefix) cookie.path.assign(1, '/');  // (a literal here trips a false -Wrestrict in GCC 12)
  return cookie;
}

}  // namespace pellark
