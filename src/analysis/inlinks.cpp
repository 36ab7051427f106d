/*
 * Indexes each added row by its exact URL and by its URL without trailing slashes, and records
 * where a slash-only redirect leads. Resolving a link first looks for an exact row, following at
 * most one such redirect, and otherwise credits every row that matches once trailing slashes are
 * removed.
 */
#include "analysis/inlinks.hpp"

namespace pellark {
namespace {

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace

void InlinkRule::add_row(std::string_view url, std::uint16_t status, std::string_view final_url) {
  const auto position = static_cast<std::uint32_t>(urls_.size());
  urls_.push_back(url);
  // For example, a 301 from /docs to /docs/ qualifies, but a redirect to another path does not.
  const bool slash_redirect = status >= 300 && status <= 399 && final_url != url &&
                              without_trailing_slashes(final_url) == without_trailing_slashes(url);
  slash_redirect_to_.push_back(slash_redirect ? final_url : std::string_view());
  // `emplace` keeps the first row for a repeated URL.
  row_at_.emplace(url, position);
  twins_[without_trailing_slashes(url)].push_back(position);
}

void InlinkRule::credited_rows(std::string_view target, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (const auto exact = row_at_.find(target); exact != row_at_.end()) {
    out.push_back(exact->second);
    const std::string_view to = slash_redirect_to_[exact->second];
    if (to.empty()) return;
    // Follows only one hop, and only when the target URL has a row of its own.
    if (const auto next = row_at_.find(to); next != row_at_.end()) out.push_back(next->second);
    return;
  }
  // A link to /a/ where only /a has a row credits /a; no match leaves `out` empty.
  if (const auto twins = twins_.find(without_trailing_slashes(target)); twins != twins_.end()) out = twins->second;
}

}  // namespace pellark
