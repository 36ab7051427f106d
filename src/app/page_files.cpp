/*
 * Builds the handler that serves the page's files. Each request gets the same security headers,
 * then is answered, in this order, from the settings' config script for "/config.js", from the
 * page folder when one is set, or else from the embedded assets. The policy text, the script and
 * the folder are computed once, when the server is built, held in one immutable struct and shared
 * by every copy of the returned function. A path that matches nothing gets the headers but no
 * status, type or body set here.
 */
#include "app/page_files.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/assets.hpp"
#include "app/page_policy.hpp"

namespace pellark {
namespace {

// The extension is lower-cased first, so "logo.PNG" gives ".png" and image/png. Any other
// extension, or none, falls to application/octet-stream, which the nosniff header keeps the
// browser from reading as anything else.
std::string_view mime_of(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".json" || ext == ".map") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  if (ext == ".ttf") return "font/ttf";
  return "application/octet-stream";
}

// A request path inside `root`, or nothing: no "..", no backslash, no NUL,
// and the resolved file must still lie under the folder (no symlink out).
std::optional<std::filesystem::path> file_under(const std::filesystem::path& root, std::string_view path) {
  // Only absolute request paths are taken, and "/" is read as "/index.html".
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (path == "/") path = "/index.html";
  std::string_view rest = path.substr(1);
  if (rest.find('\\') != std::string_view::npos || rest.find('\0') != std::string_view::npos) return std::nullopt;
  std::filesystem::path relative(rest);
  // Any "." or ".." component refuses the path, so "/a/../b" is refused even though it would stay
  // inside the folder.
  for (const auto& part : relative)
    if (part == ".." || part == ".") return std::nullopt;
  std::error_code ec;
  // canonical() resolves symlinks and fails for a file that does not exist; either failure, or a
  // result that is not a regular file such as a folder, refuses the request.
  auto file = std::filesystem::canonical(root / relative, ec);
  if (ec || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  // The comparison goes by path component, not by characters: with root /srv/dist, the file
  // /srv/dist/assets/x.js matches every component of root, while /srv/dist2/x.js differs at
  // "dist2" and a symlink that resolves to /etc/hosts differs at "etc".
  auto [root_end, file_it] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (root_end != root.end()) return std::nullopt;
  return file;
}

}  // namespace

// An unset or empty variable gives an empty path, which page_file_server reads as "use the
// embedded page".
std::filesystem::path page_dir_from_environment() {
  const char* dir = std::getenv("PELLARK_PAGE_DIR");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path();
}

FileServer page_file_server(const PageSettings& settings, const std::filesystem::path& page_dir) {
  struct Fixed {
    std::string csp;
    std::string config;
    std::filesystem::path dir;
  };
  std::filesystem::path dir;
  if (!page_dir.empty()) {
    std::error_code ec;
    // The folder is made canonical so that file_under compares it against canonical file paths.
    dir = std::filesystem::canonical(page_dir, ec);
    if (ec) dir = page_dir;  // an absent folder serves nothing but /config.js
  }
  // When the shell forwards the gateway under the page's own origin, the empty origin passed here
  // leaves connect-src at 'self' alone.
  auto fixed = std::make_shared<const Fixed>(
      Fixed{page_content_security_policy(settings.gateway_forward.empty() ? settings.gateway_origin : ""),
            page_config_script(settings), std::move(dir)});
  return [fixed](std::string_view path) {
    FileAnswer answer;
    // The headers are set before any branch, so a refused or unknown path carries them too.
    answer.headers = {{"Content-Security-Policy", fixed->csp},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Referrer-Policy", "no-referrer"},
                      {"Cross-Origin-Resource-Policy", "same-origin"},
                      {"X-Frame-Options", "DENY"}};
    // "/config.js" is checked first, so a file of that name in the folder or among the embedded
    // assets is never served.
    if (path == "/config.js") {
      answer.status = 200;
      answer.content_type = "text/javascript; charset=utf-8";
      answer.body = fixed->config;
      answer.headers.emplace_back("Cache-Control", "no-cache");
      return answer;
    }
    // With a folder set, the embedded assets are not consulted, even for a path the folder lacks.
    if (!fixed->dir.empty()) {
      auto file = file_under(fixed->dir, path);
      if (!file) return answer;
      std::ifstream in(*file, std::ios::binary);
      std::ostringstream body;
      body << in.rdbuf();
      // Reaching the end of the file is the normal finish; any other stream failure leaves the
      // answer without a status.
      if (!in && !in.eof()) return answer;
      answer.status = 200;
      answer.content_type = std::string(mime_of(*file));
      answer.owned = std::make_shared<const std::string>(std::move(body).str());
      answer.body = *answer.owned;
      answer.headers.emplace_back("Cache-Control", "no-cache");
      return answer;
    }
    const EmbeddedAsset* asset = find_embedded_asset(path);
    if (!asset) return answer;
    answer.status = 200;
    answer.content_type = std::string(asset->mime);
    answer.body = asset->body;
    // Vite names what it emits under /assets/ after the content's hash.
    answer.headers.emplace_back(
        "Cache-Control", asset->path.starts_with("/assets/") ? "public, max-age=31536000, immutable" : "no-cache");
    return answer;
  };
}

}  // namespace pellark
