// The built page (ui/dist) embedded in the executable at build time. When
// ui/dist is absent at configure time a one-file placeholder page is embedded.
// Thread-safety: immutable data; safe from any thread.
#pragma once
#include <string_view>
namespace pellark {
struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-abc.js", ...
  std::string_view mime;  // "text/html; charset=utf-8", ...
  std::string_view body;
};
// The asset at `path` ("/" means "/index.html"), or nullptr.
const EmbeddedAsset* find_embedded_asset(std::string_view path);
}  // namespace pellark
