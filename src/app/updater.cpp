/*
 * Checks for, downloads, verifies and installs application updates. A release manifest fetched
 * over https names a newer version and a package URL with its minisign signature. The package is
 * accepted only when the signature verifies against the configured public key and its trusted
 * comment names the offered version, this machine's platform and the URL's file name. Installation
 * writes the package into a private temporary folder beside the executable and renames it into
 * place. The window flow keeps the configuration, the last check's release and the downloaded
 * package in one mutex-guarded state, so updater_check must run before updater_download, and
 * updater_download before updater_install.
 */
#include "app/updater.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "crawl/http.hpp"
#include "lib/base64.hpp"
#include "lib/text.hpp"
#include "lib/url.hpp"

namespace pellark {

namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment:";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// Largest package download accepted: 512 shifted left 20 bits, i.e. 512 MiB.
constexpr std::size_t MAX_PACKAGE_BYTES = std::size_t{512} << 20;

// A base64 field of a key or signature file: its line end and trailing
// blanks dropped; an empty field is refused.
std::optional<std::string> base64_field(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return base64_decode(text);
}

// Lines without their line ends; blank lines dropped.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A line ending in \r\n also loses its \r, so files written with CRLF line ends parse the
    // same.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::string_view message, std::string_view signature) {
  // Ed25519 signatures are 64 bytes, so any other length is refused before OpenSSL is involved.
  if (signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 takes no separate digest, which is why the init passes no digest type. The whole
  // message is then checked in one EVP_DigestVerify call.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  // BLAKE2b-512 yields a 64-byte digest, which is the signed message of "ED" signatures.
  return std::string(reinterpret_cast<char*>(digest), size);
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  const Error invalid{"Invalid update public key"};
  std::string decoded;
  auto lines = text_lines(text);
  // A key line holding 42 raw bytes is 56 base64 characters. A single longer line is therefore
  // taken as the whole key file encoded once more, and its decoded text is split into lines again.
  if (lines.size() == 1 && lines[0].size() > 56) {
    // The key file, base64-encoded on one line.
    auto file = base64_field(lines[0]);
    if (!file) return invalid;
    decoded = std::move(*file);
    lines = text_lines(decoded);
  }
  // The key file's untrusted comment line is dropped. What remains must be exactly the one key
  // line.
  if (lines.size() == 2 && lines[0].starts_with(UNTRUSTED_PREFIX)) lines.erase(lines.begin());
  if (lines.size() != 1) return invalid;
  auto raw = base64_field(lines[0]);
  // The raw key is 42 bytes: the algorithm "Ed" (2), the key id (8) and the Ed25519 public key
  // (32). The key id and key are copied out below from offsets 2 and 10.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return invalid;
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<std::string> verify_minisign(std::string_view data, std::string_view signature_text,
                                    const MinisignPublicKey& key) {
  const Error malformed{"The update signature is malformed"};
  auto lines = text_lines(signature_text);
  // A signature file must have exactly four non-blank lines: the untrusted comment, the signature,
  // the trusted comment, and the global signature over the signature plus the trusted comment.
  if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) || !lines[2].starts_with(TRUSTED_PREFIX))
    return malformed;
  auto sig = base64_field(lines[1]);
  auto global = base64_field(lines[3]);
  // The signature line decodes to 74 bytes: the algorithm (2), the key id (8) and the 64-byte
  // signature at offset 10. The global signature is the bare 64 bytes.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return malformed;
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return Error{"The update signature uses an unknown algorithm"};
  // The key id is compared before any cryptography, so a package signed with another key fails
  // with its own message.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) return Error{"The update is signed with another key"};
  const std::string_view signature = std::string_view(*sig).substr(10, 64);
  std::string hashed;
  std::string_view message = data;
  // An "ED" signature covers the BLAKE2b-512 digest of the package, while an "Ed" signature covers
  // the package bytes as they are.
  if (algorithm == "ED") {
    auto digest = blake2b512(data);
    if (!digest) return Error{"Unable to hash the update package"};
    hashed = std::move(*digest);
    message = hashed;
  }
  if (!ed25519_verify(key.key, message, signature)) return Error{"The update signature does not match the package"};
  // The trusted comment is the text after "trusted comment: ". The global signature covers the 64
  // signature bytes followed by that text, so the comment cannot be altered without the key.
  const std::string_view comment = lines[2].substr(TRUSTED_PREFIX.size());
  std::string trusted(signature);
  trusted += comment;
  if (!ed25519_verify(key.key, trusted, *global)) return Error{"The update signature's trusted comment does not match"};
  return std::string(comment);
}

Result<SignedRelease> parse_signed_release(std::string_view trusted_comment) {
  SignedRelease release;
  std::string_view rest = trusted_comment;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find_first_of(" \t");
    const std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    const std::size_t colon = word.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = word.substr(0, colon), value = word.substr(colon + 1);
    if (name == "version")
      release.version = value;
    else if (name == "target")
      release.target = value;
    else if (name == "file")
      release.file = value;
  }
  if (release.version.empty() || release.target.empty() || release.file.empty())
    return Error{"The update signature does not name the release's version, platform and file"};
  return release;
}

// Answers -1, 0 or 1 as `a` is older than, equal to or newer than `b`. It compares
// major.minor.patch numerically, then the pre-release text.
int compare_versions(std::string_view a, std::string_view b) {
  auto split = [](std::string_view v) {
    // A leading "v." or "v" is ignored, so "v1.2.3" and "1.2.3" compare equal.
    if (v.starts_with("v."))
      v.remove_prefix(2);
    else if (v.starts_with('v'))
      v.remove_prefix(1);
    std::size_t dash = v.find_first_of("-+");
    std::string_view core = v.substr(0, dash);
    // The text after '-' is the pre-release, cut at any later '+'. Build metadata after '+' never
    // counts.
    std::string_view pre = dash == std::string_view::npos || v[dash] == '+' ? "" : v.substr(dash + 1);
    if (std::size_t plus = pre.find('+'); plus != std::string_view::npos) pre = pre.substr(0, plus);
    std::array<std::uint64_t, 3> parts{};
    for (std::size_t i = 0; i < parts.size() && !core.empty(); ++i) {
      std::size_t dot = core.find('.');
      std::string_view part = core.substr(0, dot);
      // A missing part, or one that does not start with a digit, leaves its zero, so "1.2" equals
      // "1.2.0".
      std::from_chars(part.data(), part.data() + part.size(), parts[i]);
      core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
    }
    return std::pair{parts, pre};
  };
  auto [pa, prea] = split(a);
  auto [pb, preb] = split(b);
  if (pa != pb) return pa < pb ? -1 : 1;
  if (prea == preb) return 0;
  // A release without pre-release text is newer than the same numbers with one, so "1.2.3" beats
  // "1.2.3-beta". Two pre-releases compare as plain text, so "alpha" sorts before "beta".
  if (prea.empty()) return 1;
  if (preb.empty()) return -1;
  return prea < preb ? -1 : 1;
}

Result<std::optional<UpdateRelease>> parse_update_manifest(std::string_view json, std::string_view current_version,
                                                           std::string_view target) {
  auto parsed = parse_json(json);
  if (!parsed.ok() || !parsed->is_object()) return Error{"The release manifest is not a JSON object"};
  auto text_of = [](const JsonValue* v) -> std::string { return v && v->is_string() ? v->string() : ""; };
  UpdateRelease release;
  release.version = text_of(parsed->find("version"));
  if (release.version.empty()) return Error{"The release manifest has no version"};
  release.notes = text_of(parsed->find("notes"));
  release.date = text_of(parsed->find("pub_date"));
  // If the manifest's version is not newer than the running one, the answer is an empty optional
  // (no update), and the platform entry is never checked.
  if (compare_versions(release.version, current_version) <= 0) return std::optional<UpdateRelease>{};
  const JsonValue* platforms = parsed->find("platforms");
  const JsonValue* platform = platforms && platforms->is_object() ? platforms->find(target) : nullptr;
  if (!platform || !platform->is_object())
    return Error{"The release manifest has no package for " + std::string(target)};
  release.target = std::string(target);
  release.url = text_of(platform->find("url"));
  release.signature = text_of(platform->find("signature"));
  auto url = Url::try_parse(release.url);
  if (!url || url->scheme() != "https") return Error{"The release package must be served over https"};
  if (release.signature.empty()) return Error{"The release package is not signed"};
  // A signature that does not start with the untrusted comment is taken to be the whole signature
  // file in base64 and is decoded here, so later steps see the file's text.
  if (!release.signature.starts_with(UNTRUSTED_PREFIX)) {
    auto decoded = base64_field(release.signature);
    if (!decoded) return Error{"The update signature is malformed"};
    release.signature = std::move(*decoded);
  }
  return std::optional<UpdateRelease>(std::move(release));
}

std::string update_target() {
  // The platform name matched against the manifest's platforms and the signed target: "linux-"
  // plus the kernel's machine name, e.g. "linux-x86_64".
  utsname names{};
  uname(&names);
  return std::string("linux-") + names.machine;
}

namespace {

constexpr int MAX_UPDATE_REDIRECTS = 5;

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// GET over https; redirects are followed here, one hop at a time, so that
// every hop stays on https.
Result<std::string> https_get(const UpdaterSettings& settings, const std::string& url,
                              std::chrono::milliseconds timeout, std::size_t max_bytes) {
  auto parsed = Url::try_parse(url);
  if (!parsed || parsed->scheme() != "https") return Error{"not an https URL: " + url};
  HttpClientOptions options;
  options.user_agent = std::string("Pellark/") + PELLARK_VERSION;
  options.timeout = timeout;
  // The client follows no redirects itself. The loop below takes each hop so it can refuse one
  // that leaves https. It counts them too: a redirect met at hops == 5 fails, so at most five are
  // followed.
  options.max_redirects = 0;
  options.max_body_bytes = max_bytes;
  options.cookie_store = false;
  options.ca_file = settings.ca_file;
  TRY_ASSIGN(HttpClient client, HttpClient::create(std::move(options)));
  Url current = *parsed;
  for (int hops = 0;; ++hops) {
    HttpRequest request;
    request.url = current.href();
    TRY_ASSIGN(HttpResponse response, http_send(client, request));
    if (is_redirect(response.status)) {
      if (hops == MAX_UPDATE_REDIRECTS) return Error{"too many redirects"};
      auto location = response.header("Location");
      // A relative Location is resolved against the current URL.
      auto next = location ? Url::try_parse(*location, &current) : std::nullopt;
      if (!next) return Error{"a redirect without a valid location"};
      if (next->scheme() != "https") return Error{"a redirect away from https: " + next->href()};
      current = std::move(*next);
      continue;
    }
    // Apart from redirects, only a 200 answer succeeds. A body error reported by the client fails
    // even on 200.
    if (response.status != 200) return Error{"HTTP status " + std::to_string(response.status)};
    if (response.body_error) return Error{*response.body_error};
    return std::move(response.body);
  }
}

// The last path segment of the package URL: the file name its signature names.
std::string package_file_name(std::string_view url) {
  auto parsed = Url::try_parse(url);
  if (!parsed) return "";
  std::string_view path = parsed->pathname();
  return std::string(path.substr(path.rfind('/') + 1));
}

}  // namespace

Result<std::optional<UpdateRelease>> fetch_update(const UpdaterSettings& settings) {
  auto body = https_get(settings, settings.endpoint, settings.timeout, MAX_RESPONSE_BODY_BYTES);
  // Network failures and manifest failures are both reported as the service being unavailable,
  // with the cause appended.
  if (!body.ok()) return Error{"The update service is unavailable: " + body.error()};
  auto release = parse_update_manifest(*body, settings.current_version, update_target());
  if (!release.ok()) return Error{"The update service is unavailable: " + release.error()};
  return release;
}

Status verify_update_package(std::string_view package, const UpdateRelease& release, const UpdaterSettings& settings) {
  TRY_ASSIGN(MinisignPublicKey key, parse_minisign_public_key(settings.pubkey));
  TRY_ASSIGN(std::string comment, verify_minisign(package, release.signature, key));
  TRY_ASSIGN(SignedRelease signed_release, parse_signed_release(comment));
  const std::string ours = update_target();
  // The signed target is checked first, then the manifest's target (skipped when empty). A package
  // signed for another platform is therefore refused even if the manifest offered it for this one.
  if (signed_release.target != ours)
    return Error{"The update was built for " + signed_release.target + ", not for " + ours};
  if (!release.target.empty() && release.target != ours)
    return Error{"The update was offered for " + release.target + ", not for " + ours};
  if (signed_release.version != release.version)
    return Error{"The update is signed as version " + signed_release.version + ", not as the offered " +
                 release.version};
  // The signed version must equal the offered one and be newer than the running version, so a
  // validly signed older package is refused.
  if (compare_versions(signed_release.version, settings.current_version) <= 0)
    return Error{"The update " + signed_release.version + " is not newer than the running version " +
                 settings.current_version};
  // The signed file name must equal the last segment of the download URL, which ties the signature
  // to that package file.
  if (signed_release.file != package_file_name(release.url))
    return Error{"The update is signed for the file " + signed_release.file + ", not for " +
                 package_file_name(release.url)};
  return ok_status();
}

namespace {

// Writes the whole of `bytes` to `fd`.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Status install_update(std::string_view package, const UpdateRelease& release, const UpdaterSettings& settings,
                      const std::filesystem::path& target) {
  // Verification runs again here against the current settings, so a package is installed only
  // after passing these checks.
  TRY(verify_update_package(package, release, settings));
  // A directory of our own beside the target (same file system, so the
  // rename is one step), readable by nobody else; the package file inside it
  // is created new, never through a link that was planted there.
  std::string dir_template = (target.parent_path() / ".pellark-update-XXXXXX").string();
  // mkdtemp replaces XXXXXX with a fresh name and creates the folder with mode 0700.
  if (!::mkdtemp(dir_template.data())) return Error{"Unable to write the update: " + errno_text()};
  const std::filesystem::path dir = dir_template;
  const std::filesystem::path staged = dir / target.filename();
  auto fail = [&](const char* what) {
    // The errno text is captured before unlink and rmdir, which can overwrite errno. Both
    // clean-ups run whether or not the file was created.
    std::string cause = errno_text();
    ::unlink(staged.c_str());
    ::rmdir(dir.c_str());
    return Error{std::string(what) + cause};
  };
  // O_EXCL with O_NOFOLLOW refuses any existing file or link at that name. Mode 0700 holds while
  // the bytes are written.
  int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail("Unable to write the update: ");
  // The file is made executable (0755) and synced to disk before the rename, so the target never
  // names a partly written package.
  if (!write_all(fd, package) || ::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
    // errno is saved across close, so the failure text names the write, fchmod or fsync error.
    int err = errno;
    ::close(fd);
    errno = err;
    return fail("Unable to write the update: ");
  }
  if (::close(fd) != 0) return fail("Unable to write the update: ");
  // rename replaces the target in one step. On failure the staged file and folder are removed, and
  // the old executable stays in place.
  if (::rename(staged.c_str(), target.c_str()) != 0) return fail("Unable to install the update: ");
  ::rmdir(dir.c_str());
  return ok_status();
}

// ---------------------------------------------------------------- window flow

namespace {

// State shared by the window's updater commands. Every field is read or written under `mutex`.
struct UpdaterState {
  std::mutex mutex;
  UpdaterSettings settings;
  std::filesystem::path executable;
  UpdateProgress progress;
  std::optional<UpdateRelease> release;  // found by the last check
  std::optional<std::string> package;    // downloaded and verified
};

UpdaterState& updater_state() {
  static UpdaterState state;
  return state;
}

// Sends {"event": event, "data": data} to the progress callback, leaving "data" out when none is
// given. Without a callback nothing is sent.
void report(const UpdateProgress& progress, const char* event, std::optional<JsonValue> data) {
  if (!progress) return;
  JsonValue payload;
  payload.set("event", event);
  if (data) payload.set("data", std::move(*data));
  progress(payload);
}

}  // namespace

// Replaces the whole configuration at once. A check or download already running keeps the copy it
// took.
void configure_updater(UpdaterSettings settings, std::filesystem::path executable, UpdateProgress progress) {
  UpdaterState& state = updater_state();
  std::lock_guard lock(state.mutex);
  state.settings = std::move(settings);
  state.executable = std::move(executable);
  state.progress = std::move(progress);
}

Result<JsonValue> updater_check() {
  UpdaterState& state = updater_state();
  UpdaterSettings settings;
  {
    std::lock_guard lock(state.mutex);
    // Settings are copied under the lock, and the lock is released for the network fetch, so other
    // commands are not blocked meanwhile.
    settings = state.settings;
  }
  TRY_ASSIGN(auto release, fetch_update(settings));
  std::lock_guard lock(state.mutex);
  state.release = release;
  // A new check drops any downloaded package, so a package fetched for an earlier release cannot
  // be installed against this one.
  state.package.reset();
  if (!release) return JsonValue();
  JsonValue answer;
  answer.set("version", release->version);
  answer.set("currentVersion", settings.current_version);
  answer.set("date", release->date);
  answer.set("body", release->notes);
  return answer;
}

Status updater_download() {
  UpdaterState& state = updater_state();
  UpdaterSettings settings;
  std::optional<UpdateRelease> release;
  UpdateProgress progress;
  {
    std::lock_guard lock(state.mutex);
    settings = state.settings;
    release = state.release;
    progress = state.progress;
  }
  if (!release) return Error{"No update is available to download"};
  // The package arrives in one piece, so progress is only Started (contentLength null), one
  // Progress carrying the whole size, and Finished after verification.
  report(progress, "Started", JsonValue(JsonValue::Object{{"contentLength", JsonValue()}}));
  auto package = https_get(settings, release->url, std::chrono::minutes(10), MAX_PACKAGE_BYTES);
  if (!package.ok()) return Error{"Unable to download the update: " + package.error()};
  report(progress, "Progress", JsonValue(JsonValue::Object{{"chunkLength", JsonValue(package->size())}}));
  TRY(verify_update_package(*package, *release, settings));
  report(progress, "Finished", std::nullopt);
  std::lock_guard lock(state.mutex);
  // Only a package that passed verification is stored.
  state.package = std::move(*package);
  return ok_status();
}

Status updater_install() {
  UpdaterState& state = updater_state();
  // The lock is held for the whole install, so no check or download can change the release or
  // package midway. Both are cleared after success, so installing again needs a new check and
  // download.
  std::lock_guard lock(state.mutex);
  if (!state.release || !state.package) return Error{"No downloaded update to install"};
  TRY(install_update(*state.package, *state.release, state.settings, state.executable));
  state.package.reset();
  state.release.reset();
  return ok_status();
}

Status updater_download_and_install() {
  // A failed download ends the call without an install attempt.
  TRY(updater_download());
  return updater_install();
}

}  // namespace pellark
