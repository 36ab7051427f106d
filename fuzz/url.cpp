// The URL parser: the input alone and against a fixed base; a parsed URL's
// serialisation parses again to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const pellark::Url base = *pellark::Url::parse("https://user:pw@example.test:8080/a/b/c?q=1#f");
  for (const pellark::Url* against : {static_cast<const pellark::Url*>(nullptr), &base}) {
    auto url = pellark::Url::parse(text, against);
    if (!url.ok()) continue;
    auto again = pellark::Url::parse(url->href());
    if (!again.ok() || again->href() != url->href()) std::abort();
  }
  (void)pellark::percent_decode(text);
  (void)pellark::parse_form_urlencoded(text);
  return 0;
}
