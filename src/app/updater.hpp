// The self-updater: a release manifest fetched over HTTPS, the package
// checked against a minisign signature (Ed25519, pre-hashed with BLAKE2b-512
// or not) under the configured public key before anything is written, then
// installed over the running executable. Nothing unsigned is ever installed.
//
// Manifest: {"version":"0.2.0","notes":"…","pub_date":"…",
//            "platforms":{"linux-x86_64":{"url":"https://…","signature":"…"}}}
// where "signature" is the text of the package's .minisig file, as it stands
// or base64-encoded.
//
// The manifest itself is not signed, so what it says is trusted only as far
// as the signature repeats it: the signature's trusted comment (signed with
// the package) names the release as space-separated key:value words,
//   version:0.2.0 target:linux-x86_64 file:pellark-0.2.0-linux-x86_64
// (other words, such as minisign's own timestamp:, are ignored). A package is
// installed only when its signed version equals the manifest's and is newer
// than the running one, its target is this machine's and its file name is the
// last path segment of the package URL. So an older genuine package replayed
// under a newer manifest version, or one built for another platform, is
// refused. Every download stays on https, redirects included.
//
// Thread-safety: the free functions are pure or touch only their arguments;
// the pending-update functions at the end share one process-wide state
// behind a mutex and may be called from any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.hpp"
#include "lib/result.hpp"

namespace pellark {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads a public key given as the key file's text (comment line, key line),
// as that text base64-encoded on one line, or as the bare key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Checks `data` against the text of a .minisig file: the key id, the
// signature over the data and the signature over the trusted comment.
// Answers the trusted comment (after "trusted comment: ").
Result<std::string> verify_minisign(std::string_view data, std::string_view signature_text,
                                    const MinisignPublicKey& key);

struct UpdateRelease {
  std::string version;
  std::string notes;
  std::string date;
  std::string url;        // https
  std::string signature;  // .minisig text
  std::string target;     // the manifest's platform key the release was taken from
};

// What a package's signed trusted comment says it is.
struct SignedRelease {
  std::string version;
  std::string target;
  std::string file;
};

// Reads the words version:, target: and file: of a trusted comment.
Result<SignedRelease> parse_signed_release(std::string_view trusted_comment);

// Negative, zero or positive as a is older than, the same as or newer than b
// ("v1.2.3", "1.2", "1.2.3-rc.1": numeric parts, a pre-release before the
// release).
int compare_versions(std::string_view a, std::string_view b);

// The release for `target` when the manifest offers one newer than
// `current_version`, none when it does not.
Result<std::optional<UpdateRelease>> parse_update_manifest(std::string_view json, std::string_view current_version,
                                                           std::string_view target);

// "linux-x86_64", "linux-aarch64", …
std::string update_target();

struct UpdaterSettings {
  std::string endpoint;  // the release manifest, https
  std::string pubkey;    // see parse_minisign_public_key
  std::string current_version;
  std::chrono::milliseconds timeout{10'000};
  // Certificate authorities to trust besides the system's (a PEM file);
  // empty in the shipped program.
  std::string ca_file;
};

// Verifies the package's signature under the configured key, then that its
// signed trusted comment names this release (version and file name), this
// machine's target, and a version newer than the running one.
Status verify_update_package(std::string_view package, const UpdateRelease& release, const UpdaterSettings& settings);

// Fetches the manifest. Any failure to reach or read it is
// "The update service is unavailable: {cause}".
Result<std::optional<UpdateRelease>> fetch_update(const UpdaterSettings& settings);

// Verifies the package (verify_update_package), then replaces `target` with
// it: the bytes go to a new file, created exclusively and without following
// links in a private directory made beside the target, which is then renamed
// into place (executable). The target is left untouched on any failure.
Status install_update(std::string_view package, const UpdateRelease& release, const UpdaterSettings& settings,
                      const std::filesystem::path& target);

// ---- the window's update flow: check, then download and install the release
// the last check found.

// Progress events: {"event":"Started","data":{"contentLength":n|null}},
// {"event":"Progress","data":{"chunkLength":n}}, {"event":"Finished"}.
using UpdateProgress = std::function<void(const JsonValue&)>;

void configure_updater(UpdaterSettings settings, std::filesystem::path executable, UpdateProgress progress);

// {"version","currentVersion","date","body"} of an available update, or null.
Result<JsonValue> updater_check();
// Downloads and verifies the release found by the last check; keeps the bytes.
Status updater_download();
// Installs what updater_download kept.
Status updater_install();
Status updater_download_and_install();

}  // namespace pellark
