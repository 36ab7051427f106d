#include "app/assets.hpp"

#include <array>

namespace pellark {

namespace {

// Stands in for the built page until the page build is embedded: one
// document with no script of its own (the content security policy allows
// none inline).
constexpr std::string_view PLACEHOLDER_INDEX = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="theme-color" content="#07100d">
<title>Pellark</title>
<style>
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;
background:#07100d;color:#e8f2ee;font:16px/1.5 system-ui,sans-serif}
main{text-align:center}
h1{font-size:28px;margin:0 0 8px}
</style>
</head>
<body>
<main id="root"><h1>Pellark</h1><p>The page has not been built into this program.</p></main>
</body>
</html>
)";

constexpr std::array ASSETS{
    EmbeddedAsset{"/index.html", "text/html; charset=utf-8", PLACEHOLDER_INDEX},
};

}  // namespace

const EmbeddedAsset* find_embedded_asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const EmbeddedAsset& asset : ASSETS)
    if (asset.path == path) return &asset;
  return nullptr;
}

}  // namespace pellark
