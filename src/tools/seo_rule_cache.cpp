/*
 * Seals the SEO rule text with AES-256-GCM through OpenSSL and keeps the text and its key as two
 * files, each written to a temporary file and then renamed into place. A save loads or creates the
 * key, encrypts with a fresh random nonce and installs the sealed file. A load reads the key, then
 * the cache, decrypts it and checks that the text is UTF-8. Every public entry takes one
 * process-wide mutex, and load_or_create_key_locked expects it to be held, so two concurrent first
 * uses cannot both create a key.
 */
#include "tools/seo_rule_cache.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "lib/encoding.hpp"
#include "lib/private_dir.hpp"

namespace pellark {

namespace {

constexpr std::size_t NONCE_BYTES = 12;
constexpr std::size_t TAG_BYTES = 16;

// Serialises every use of the two files in this process.
std::mutex& rule_cache_mutex() {
  static std::mutex m;
  return m;
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The path with its extension replaced by `extension` (".x.key" -> ".x.key.tmp").
std::filesystem::path temp_path(const std::filesystem::path& path, std::string_view extension) {
  // Passing the old extension plus .tmp keeps the name and appends .tmp: seo-audit-rules.cache
  // with ".cache.tmp" gives seo-audit-rules.cache.tmp. The temporary file therefore sits in the
  // same folder as its target for the later rename.
  std::filesystem::path tmp = path;
  tmp.replace_extension(std::string(extension));
  return tmp;
}

// The whole file, read with the system's own calls so that any failure
// (a folder in the file's place included) is the system's error text.
Result<std::string> read_whole(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{errno_text(errno)};
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Error{errno_text(err)};
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Renames `from` over `to`; on failure removes `from` and answers the
// rename's own error text.
std::optional<std::string> install_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  // Rename replaces the target in one step, so a reader sees either the old file or the new one,
  // never a partly written one.
  std::filesystem::rename(from, to, ec);
  if (!ec) return std::nullopt;
  std::string cause = ec.message();
  std::filesystem::remove(from, ec);
  return cause;
}

// Writes `bytes` to a new file of mode `mode` (applied at creation and again
// on the open descriptor, so a leftover temporary file cannot keep a wider
// mode), syncs it and closes it. On failure the file is removed; `stage`
// tells whether the write or the protection failed.
enum class WriteStage { Write, Protect };
struct WriteFailure {
  WriteStage stage;
  int err;
};
std::optional<WriteFailure> write_file_synced(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                                              bool protect) {
  // O_NOFOLLOW makes the open fail when the temporary path is a symbolic link, and O_TRUNC empties
  // a temporary file left over from an earlier attempt.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return WriteFailure{WriteStage::Write, errno};
  auto fail = [&](WriteStage stage) {
    // errno is saved before close and unlink run, because either may overwrite it.
    int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return WriteFailure{stage, err};
  };
  if (protect && ::fchmod(fd, mode) != 0) return fail(WriteStage::Protect);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  // write may accept fewer bytes than asked, so the loop advances by what each call took until
  // none remain.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(WriteStage::Write);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Syncing here, before the caller renames, puts the contents on disk before the final name
  // points to them.
  if (::fsync(fd) != 0) return fail(WriteStage::Write);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    return WriteFailure{WriteStage::Write, err};
  }
  return std::nullopt;
}

Status random_bytes(std::uint8_t* out, std::size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) != 1) return Error{"The system random source failed"};
  return {};
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

Result<std::string> encrypt(const RuleCacheKey& key, std::string_view plain) {
  // The output is laid out as nonce, ciphertext, tag. GCM ciphertext is as long as the plaintext,
  // so a 100-byte payload makes a 128-byte file.
  std::string out(NONCE_BYTES + plain.size() + TAG_BYTES, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  TRY(random_bytes(bytes, NONCE_BYTES));
  CipherCtx c;
  int len = 0;
  int total = 0;
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), bytes) != 1 ||
      EVP_EncryptUpdate(c.ctx, bytes + NONCE_BYTES, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1)
    return Error{"Encrypt SEO rule cache"};
  total = len;
  // For GCM the final step writes no further bytes, but its length is still added so that the tag
  // lands right after the ciphertext.
  if (EVP_EncryptFinal_ex(c.ctx, bytes + NONCE_BYTES + total, &len) != 1) return Error{"Encrypt SEO rule cache"};
  total += len;
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, TAG_BYTES, bytes + NONCE_BYTES + total) != 1)
    return Error{"Encrypt SEO rule cache"};
  return out;
}

Result<std::string> decrypt(const RuleCacheKey& key, std::string_view file) {
  const Error failed{"Decrypt SEO rule cache"};
  // The shortest valid file is 28 bytes: a nonce and a tag around an empty ciphertext. Anything
  // shorter fails at once.
  if (file.size() < NONCE_BYTES + TAG_BYTES) return failed;
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  std::size_t cipher_len = file.size() - NONCE_BYTES - TAG_BYTES;
  std::string plain(cipher_len, '\0');
  CipherCtx c;
  int len = 0;
  std::uint8_t tag[TAG_BYTES];
  std::memcpy(tag, bytes + NONCE_BYTES + cipher_len, TAG_BYTES);
  // The expected tag must be set before the final call, which fails when the tag does not match.
  // Altered data or a different key therefore yields the generic error and no plaintext.
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), bytes) != 1 ||
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, bytes + NONCE_BYTES,
                        static_cast<int>(cipher_len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, TAG_BYTES, tag) != 1 ||
      EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) != 1)
    return failed;
  return plain;
}

Result<RuleCacheKey> load_or_create_key_locked(const std::filesystem::path& key_path) {
  // Any read failure, a missing file included, leads to creating a new key; only a readable file
  // of the wrong length is an error.
  if (auto existing = read_whole(key_path); existing.ok()) {
    RuleCacheKey key{};
    if (existing->size() != key.size()) return Error{"SEO rule cache key has an invalid length"};
    std::memcpy(key.data(), existing->data(), key.size());
    return key;
  }
  RuleCacheKey key{};
  TRY(random_bytes(key.data(), key.size()));
  const auto tmp = temp_path(key_path, ".key.tmp");
  // The key is written under the temporary name and renamed over the key path only after it is
  // complete, protected and synced.
  if (auto failure =
          write_file_synced(tmp, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), 0600, true))
    return Error{(failure->stage == WriteStage::Protect ? "Protect rule cache key: " : "Write rule cache key: ") +
                 errno_text(failure->err)};
  if (auto cause = install_file(tmp, key_path)) return Error{"Install rule cache key: " + *cause};
  return key;
}

}  // namespace

Result<RuleCachePaths> seo_rule_cache_paths(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return Error{"Create rule cache directory: " + ec.message()};
  return RuleCachePaths{data_dir / SEO_RULE_KEY_FILE, data_dir / SEO_RULE_CACHE_FILE};
}

Result<RuleCacheKey> load_or_create_rule_cache_key(const std::filesystem::path& key_path) {
  std::lock_guard lock(rule_cache_mutex());
  return load_or_create_key_locked(key_path);
}

Status save_seo_rule_cache(const std::filesystem::path& data_dir, const std::string& payload) {
  // The size limit is checked before taking the lock or doing any file work.
  if (payload.size() > SEO_RULE_CACHE_MAX_BYTES) return Error{"SEO rule cache exceeds the 4 MB safety limit"};
  std::lock_guard lock(rule_cache_mutex());
  TRY_ASSIGN(RuleCachePaths paths, seo_rule_cache_paths(data_dir));
  TRY_ASSIGN(RuleCacheKey key, load_or_create_key_locked(paths.key));
  TRY_ASSIGN(std::string sealed, encrypt(key, payload));
  const auto tmp = temp_path(paths.cache, ".cache.tmp");
  if (auto failure = write_file_synced(tmp, sealed, 0600, true))
    return Error{"Write SEO rule cache: " + errno_text(failure->err)};
  if (auto cause = install_file(tmp, paths.cache)) return Error{"Install SEO rule cache: " + *cause};
  return {};
}

Status make_rule_cache_files_private(const std::filesystem::path& data_dir) {
  std::lock_guard lock(rule_cache_mutex());
  for (const char* name : {SEO_RULE_KEY_FILE, SEO_RULE_CACHE_FILE}) TRY(make_private_file(data_dir / name, false));
  return ok_status();
}

Result<std::string> load_seo_rule_cache(const std::filesystem::path& data_dir) {
  std::lock_guard lock(rule_cache_mutex());
  TRY_ASSIGN(RuleCachePaths paths, seo_rule_cache_paths(data_dir));
  std::error_code ec;
  const auto status = std::filesystem::status(paths.cache, ec);
  // A missing cache, or one whose status cannot be read, counts as an empty rule set rather than
  // an error. The key is loaded only after this check, so no key file is made for a cache that
  // does not exist.
  if (ec || !std::filesystem::exists(status)) return std::string();
  TRY_ASSIGN(RuleCacheKey key, load_or_create_key_locked(paths.key));
  auto file = read_whole(paths.cache);
  if (!file.ok()) return Error{"Read SEO rule cache: " + file.error()};
  // Files of 13 to 27 bytes pass this check and then fail in decrypt as too short.
  if (file->size() < NONCE_BYTES + 1) return std::string();
  TRY_ASSIGN(std::string plain, decrypt(key, *file));
  // Valid UTF-8 is exactly what the lossy decoder leaves unchanged.
  std::string checked;
  append_utf8_lossy(checked, plain);
  if (checked != plain) return Error{"SEO rule cache is invalid UTF-8"};
  return plain;
}

}  // namespace pellark
