/*
 * Builds the environment for started programs. The constructor copies this process's environ once,
 * skipping every name that is_withheld_variable flags or the caller lists, then keeps a
 * null-terminated pointer array over those copies.
 */
#include "lib/child_env.hpp"

#include <algorithm>
#include <cctype>

extern char** environ;

namespace pellark {

namespace {

// Launch hand-offs a started program is meant to receive (they give the
// browser's window focus), though their names end in _TOKEN.
constexpr std::string_view KEPT_TOKENS[] = {"XDG_ACTIVATION_TOKEN"};

bool contains_upper(std::string_view upper, std::string_view part) {
  return upper.find(part) != std::string_view::npos;
}

}  // namespace

bool is_withheld_variable(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Names are compared after upper-casing, so the kept names match in any case, just as the secret
  // patterns do.
  if (std::find(std::begin(KEPT_TOKENS), std::end(KEPT_TOKENS), upper) != std::end(KEPT_TOKENS)) return false;
  return contains_upper(upper, "SECRET") || contains_upper(upper, "PASSWORD") || contains_upper(upper, "PASSWD") ||
         upper.ends_with("_TOKEN");
}

ChildEnvironment::ChildEnvironment(std::initializer_list<std::string_view> also_drop) {
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // An entry with no '=' is taken whole as its name.
    const std::string_view name = entry.substr(0, entry.find('='));
    if (is_withheld_variable(name) || std::find(also_drop.begin(), also_drop.end(), name) != also_drop.end()) continue;
    entries_.emplace_back(entry);
  }
  pointers_.reserve(entries_.size() + 1);
  // Pointers are taken only once entries_ is complete, since a later emplace_back could move the
  // strings and leave these pointers dangling.
  for (std::string& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

}  // namespace pellark
