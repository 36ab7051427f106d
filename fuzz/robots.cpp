// Robots parsing and matching: the input as a robots.txt body, its rules
// tried on a few paths, its lines as custom rules, and sitemap locations.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/robots.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const pellark::RobotsTxt robots = pellark::parse_robots_txt(body);
  static const char* const paths[] = {"/", "/a/b.pdf", "/%C3%BCber/x", "/search?q=1", ""};
  for (const char* path : paths) {
    (void)pellark::robots_decision(path, robots.rules);
    for (const auto& rule : robots.rules) (void)pellark::robots_pattern_matches(path, rule.pattern);
  }
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= body.size();) {
    const std::size_t end = std::min(body.find('\n', start), body.size());
    lines.emplace_back(body.substr(start, end - start));
    start = end + 1;
  }
  if (auto custom = pellark::parse_custom_robots_rules(lines); custom.ok())
    (void)pellark::robots_allows("/a", *custom, robots.rules);
  (void)pellark::xml_locations(body);
  (void)pellark::robots_sitemap_urls(body);
  return 0;
}
