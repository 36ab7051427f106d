/*
 * Tests the encrypted SEO rule cache kept in a data folder. Save seals the text with a 32-byte key
 * file and writes the sealed bytes as the cache; load opens them with the same key. The key is
 * made by the first save, or by a load that finds a cache but no key. The tests cover the layout
 * and key mode, the size limit, damaged files and keys, error texts that name the failing step,
 * and first saves racing to create the key.
 */
#include "tools/seo_rule_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <vector>

#include "../support/temp_dir.hpp"

namespace pellark {
namespace {

using testing_support::read_file;
using testing_support::TempDir;

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class RuleCache : public ::testing::Test {
 protected:
  TempDir tmp;
  // Two levels below the temporary folder, so the tests also show that missing parent folders are
  // created.
  std::filesystem::path dir = tmp.path() / "nested" / "data";
  std::filesystem::path key() const { return dir / SEO_RULE_KEY_FILE; }
  std::filesystem::path cache() const { return dir / SEO_RULE_CACHE_FILE; }
};

TEST_F(RuleCache, LoadBeforeAnySaveIsEmptyAndMakesNoKey) {
  auto loaded = load_seo_rule_cache(dir);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, "");
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_FALSE(std::filesystem::exists(key()));
}

TEST_F(RuleCache, RoundTripLayoutAndOwnerOnlyKey) {
  ::umask(022);
  ASSERT_TRUE(save_seo_rule_cache(dir, "").ok());
  // Even an empty text seals to 28 bytes; every sealed file is 28 bytes longer than its text, as
  // checked below.
  EXPECT_EQ(std::filesystem::file_size(cache()), 28u);
  EXPECT_EQ(*load_seo_rule_cache(dir), "");

  struct stat st {};
  ASSERT_EQ(::stat(key().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // The key is written under a temporary name first, and no temporary file is left once the key is
  // installed.
  EXPECT_FALSE(std::filesystem::exists(dir / ".seo-audit-rules.key.tmp"));

  const std::string text = "{\"rules\":[\"h1 ≠ title\"]}";
  ASSERT_TRUE(save_seo_rule_cache(dir, text).ok());
  const std::string first = read_file(cache());
  ASSERT_TRUE(save_seo_rule_cache(dir, text).ok());
  const std::string second = read_file(cache());
  EXPECT_EQ(first.size(), 28 + text.size());
  EXPECT_NE(first, second) << "every save draws a fresh nonce";
  EXPECT_EQ(first.find("rules"), std::string::npos) << "the text is not stored in the clear";
  EXPECT_EQ(*load_seo_rule_cache(dir), text);
  // Writing back the bytes of an earlier save still loads, because a sealed file stays readable
  // for as long as the key is the same.
  write_bytes(cache(), first);
  EXPECT_EQ(*load_seo_rule_cache(dir), text);
}

TEST_F(RuleCache, SizeLimitIsCheckedBeforeAnyFileIsTouched) {
  // Exactly the limit is accepted; one byte more is refused.
  const std::string at_limit(SEO_RULE_CACHE_MAX_BYTES, 'a');
  ASSERT_TRUE(save_seo_rule_cache(dir, at_limit).ok());
  const std::string before = read_file(cache());
  const std::string key_before = read_file(key());

  auto refused = save_seo_rule_cache(dir, at_limit + "a");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "SEO rule cache exceeds the 4 MB safety limit");
  EXPECT_EQ(read_file(cache()), before);
  EXPECT_EQ(read_file(key()), key_before);

  TempDir fresh;
  auto none = save_seo_rule_cache(fresh.path() / "d", at_limit + "a");
  EXPECT_FALSE(none.ok());
  EXPECT_FALSE(std::filesystem::exists(fresh.path() / "d")) << "not even the folder is made";
}

TEST_F(RuleCache, DamagedFilesAndKeys) {
  ASSERT_TRUE(save_seo_rule_cache(dir, "rules v1").ok());
  const std::string sealed = read_file(cache());

  // A flipped byte anywhere, or a file cut between a nonce and a whole tag,
  // fails authentication; shorter than a nonce and a byte is no cache.
  struct Case {
    std::string bytes;
    std::string expect;  // "" = loads as the empty text
  };
  std::string flipped = sealed;
  // Flips one bit in the middle of the file; the next case flips the top bit of its last byte.
  flipped[14] ^= 0x01;
  std::string tag_flipped = sealed;
  tag_flipped.back() ^= 0x80;
  // A 12-byte cut is too short to hold anything and loads as empty, like an empty file. A 20-byte
  // cut is long enough to be tried and fails to decrypt.
  for (const Case& c : std::vector<Case>{{flipped, "Decrypt SEO rule cache"},
                                         {tag_flipped, "Decrypt SEO rule cache"},
                                         {sealed.substr(0, 20), "Decrypt SEO rule cache"},
                                         {sealed.substr(0, 12), ""},
                                         {"", ""}}) {
    write_bytes(cache(), c.bytes);
    auto loaded = load_seo_rule_cache(dir);
    if (c.expect.empty()) {
      ASSERT_TRUE(loaded.ok()) << loaded.error();
      EXPECT_EQ(*loaded, "");
    } else {
      ASSERT_FALSE(loaded.ok()) << c.bytes.size();
      EXPECT_EQ(loaded.error(), c.expect);
    }
  }

  // Another key: the old cache cannot be read until the next save.
  write_bytes(cache(), sealed);
  write_bytes(key(), std::string(32, 'k'));
  EXPECT_EQ(load_seo_rule_cache(dir).error(), "Decrypt SEO rule cache");
  // The save succeeds without reading the old cache, so replacing the key loses only what was
  // sealed before.
  ASSERT_TRUE(save_seo_rule_cache(dir, "rules v2").ok());
  EXPECT_EQ(*load_seo_rule_cache(dir), "rules v2");

  // A key of the wrong length stops both commands and is left alone.
  for (std::size_t n : {31u, 33u}) {
    write_bytes(key(), std::string(n, 'k'));
    EXPECT_EQ(save_seo_rule_cache(dir, "x").error(), "SEO rule cache key has an invalid length");
    EXPECT_EQ(load_seo_rule_cache(dir).error(), "SEO rule cache key has an invalid length");
    EXPECT_EQ(std::filesystem::file_size(key()), n);
  }
}

// A folder where a file belongs: each step fails with its own text and the
// system's reason, never with a success text or a library's own wording.
TEST_F(RuleCache, AFolderInPlaceOfAFileFailsWithTheStepsText) {
  ASSERT_TRUE(save_seo_rule_cache(dir, "rules").ok());
  // A non-empty folder stands where the cache belongs, so installing a cache cannot take its
  // place. Both commands must fail and leave the folder as it is.
  std::filesystem::remove(cache());
  std::filesystem::create_directories(cache() / "inside");
  EXPECT_EQ(save_seo_rule_cache(dir, "rules").error(), "Install SEO rule cache: Is a directory");
  EXPECT_EQ(load_seo_rule_cache(dir).error(), "Read SEO rule cache: Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(cache() / "inside"));
  EXPECT_FALSE(std::filesystem::exists(dir / "seo-audit-rules.cache.tmp"));

  std::filesystem::remove_all(cache());
  ASSERT_TRUE(save_seo_rule_cache(dir, "rules").ok());
  std::filesystem::remove(key());
  std::filesystem::create_directories(key() / "inside");
  EXPECT_EQ(save_seo_rule_cache(dir, "rules").error(), "Install rule cache key: Is a directory");
  // Load reports the key's install step too, because it tries to create the key it cannot read.
  EXPECT_EQ(load_seo_rule_cache(dir).error(), "Install rule cache key: Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(key() / "inside"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".seo-audit-rules.key.tmp"));
}

TEST_F(RuleCache, CacheWithoutKeyGetsFreshKeyAndFailsToDecrypt) {
  ASSERT_TRUE(save_seo_rule_cache(dir, "rules").ok());
  std::filesystem::remove(key());
  EXPECT_EQ(load_seo_rule_cache(dir).error(), "Decrypt SEO rule cache");
  // Load installs a new 32-byte key before it decrypts, so the old cache stays unreadable while
  // later saves work.
  EXPECT_EQ(std::filesystem::file_size(key()), 32u);
}

TEST_F(RuleCache, InvalidUtf8PlaintextIsRefused) {
  // Seal bytes that are not UTF-8 with the installation's own key.
  ASSERT_TRUE(save_seo_rule_cache(dir, std::string("ok")).ok());
  // The save accepts bytes that are not UTF-8; the check happens only on load, after decrypting.
  ASSERT_TRUE(save_seo_rule_cache(dir, std::string("\xff\xfe", 2)).ok());
  EXPECT_EQ(load_seo_rule_cache(dir).error(), "SEO rule cache is invalid UTF-8");
}

TEST_F(RuleCache, ConcurrentFirstUsesShareOneKey) {
  std::vector<std::future<Status>> saves;
  // Eight threads save at once into a folder that has no key yet, and every save must succeed.
  for (int i = 0; i < 8; ++i)
    saves.push_back(
        std::async(std::launch::async, [&, i] { return save_seo_rule_cache(dir, "v" + std::to_string(i)); }));
  for (auto& s : saves) ASSERT_TRUE(s.get().ok());
  auto loaded = load_seo_rule_cache(dir);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // Each text is two characters long, so a size of 2 shows that whichever save wrote the cache
  // last can be decrypted with the installed key, which needs all eight saves to share one key.
  EXPECT_EQ(loaded->size(), 2u);
}

}  // namespace
}  // namespace pellark
