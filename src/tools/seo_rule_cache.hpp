// The page's SEO rule set, kept between sessions as an encrypted file in the
// application data folder: "seo-audit-rules.cache" holds a 12-byte nonce, then
// the AES-256-GCM ciphertext of the text and its 16-byte tag; the 32-byte key
// is created once per installation in the owner-only file
// ".seo-audit-rules.key" beside it. The text itself is opaque here.
//
// Thread-safety: both operations take one process-wide lock for their whole
// body, so two first uses cannot each create a key and a save never races a
// load of the same files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "lib/result.hpp"

namespace pellark {

inline constexpr std::size_t SEO_RULE_CACHE_MAX_BYTES = 4'194'304;
inline constexpr const char* SEO_RULE_KEY_FILE = ".seo-audit-rules.key";
inline constexpr const char* SEO_RULE_CACHE_FILE = "seo-audit-rules.cache";

using RuleCacheKey = std::array<std::uint8_t, 32>;

struct RuleCachePaths {
  std::filesystem::path key;
  std::filesystem::path cache;
};

// Creates `data_dir` (with missing parents) and names the two files in it.
Result<RuleCachePaths> seo_rule_cache_paths(const std::filesystem::path& data_dir);

// The key in the key file, or a new key written owner-only (0600 from the
// moment the file exists, synced, then renamed into place) when the file
// cannot be read. A key file of another length than 32 bytes is an error and
// is left as it is.
Result<RuleCacheKey> load_or_create_rule_cache_key(const std::filesystem::path& key_path);

// Encrypts `payload` with a fresh nonce and replaces the cache file. A payload
// above 4 MiB is refused before any file is touched.
Status save_seo_rule_cache(const std::filesystem::path& data_dir, const std::string& payload);

// Takes every group and other permission from the key and cache files in
// `data_dir` where they exist (an earlier version left the cache 0644).
Status make_rule_cache_files_private(const std::filesystem::path& data_dir);

// The cached text; "" when there is no cache file or it is shorter than a
// nonce and one byte.
Result<std::string> load_seo_rule_cache(const std::filesystem::path& data_dir);

}  // namespace pellark
