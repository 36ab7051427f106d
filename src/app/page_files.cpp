#include "app/page_files.hpp"

#include <memory>
#include <string>

#include "app/assets.hpp"
#include "app/page_policy.hpp"

namespace pellark {

FileServer page_file_server(std::string_view gateway_origin) {
  struct Fixed {
    std::string csp;
    std::string config;
  };
  auto fixed = std::make_shared<const Fixed>(
      Fixed{page_content_security_policy(gateway_origin), page_config_script(gateway_origin)});
  return [fixed](std::string_view path) {
    FileAnswer answer;
    answer.headers = {{"Content-Security-Policy", fixed->csp},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Referrer-Policy", "no-referrer"},
                      {"Cross-Origin-Resource-Policy", "same-origin"},
                      {"X-Frame-Options", "DENY"}};
    if (path == "/config.js") {
      answer = {200, "text/javascript; charset=utf-8", fixed->config, std::move(answer.headers)};
      answer.headers.emplace_back("Cache-Control", "no-cache");
      return answer;
    }
    const EmbeddedAsset* asset = find_embedded_asset(path);
    if (!asset) return answer;
    answer.status = 200;
    answer.content_type = std::string(asset->mime);
    answer.body = asset->body;
    // Vite names what it emits under /assets/ after the content's hash.
    answer.headers.emplace_back("Cache-Control", asset->path.starts_with("/assets/")
                                                     ? "public, max-age=31536000, immutable"
                                                     : "no-cache");
    return answer;
  };
}

}  // namespace pellark
