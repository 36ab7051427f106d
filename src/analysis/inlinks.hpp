// The rule by which a link counts as an incoming link of a crawl's rows: the
// rows' `inlinks` counts and the list of the rows that link to a URL both
// follow it.
// Thread-safety: filled on one thread; once filled, its const calls are safe
// from any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

namespace pellark {

class InlinkRule {
 public:
  // The next row (positions count from 0 in the order rows are added). The
  // texts are viewed, not copied: they must outlive the rule.
  void add_row(std::string_view url, std::uint16_t status, std::string_view final_url);

  // The positions of the rows a link to `target` counts for, into `out`
  // (emptied first). A link counts for the row of its exact URL (/docs and
  // /docs/ are two resources, one may be an error), and, when that row is a
  // redirect that only adds or drops the trailing slash, for its target too
  // (the server's own way to the same page). A link to a URL without a row
  // of its own counts for the rows that differ from it only in trailing
  // slashes.
  void credited_rows(std::string_view target, std::vector<std::uint32_t>& out) const;

  // The URL of the row at `position`.
  std::string_view url(std::uint32_t position) const { return urls_[position]; }

 private:
  std::vector<std::string_view> urls_;
  std::vector<std::string_view> slash_redirect_to_;  // per row: where a slash-only redirect leads, or empty
  absl::flat_hash_map<std::string_view, std::uint32_t> row_at_;
  absl::flat_hash_map<std::string_view, std::vector<std::uint32_t>> twins_;  // by URL without trailing slashes
};

}  // namespace pellark
