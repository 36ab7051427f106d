#include "app/page_policy.hpp"

namespace pellark {

std::string page_content_security_policy(std::string_view gateway_origin) {
  std::string connect = "connect-src 'self'";
  if (!gateway_origin.empty()) {
    connect += ' ';
    connect += gateway_origin;
  }
  return "default-src 'self'; base-uri 'none'; " + connect +
         "; font-src 'self' data:; frame-ancestors 'none'; img-src 'self' blob: data:; object-src 'none'; "
         "style-src 'self' 'unsafe-inline'";
}

}  // namespace pellark
