// The desktop window's pure parts: where the view may go, what the opener
// accepts, and the updater's manifest, signatures and install.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "../support/http_fixture.hpp"
#include "../support/temp_dir.hpp"
#include "../support/tls_server.hpp"
#include "app/app_context.hpp"
#include "app/navigation.hpp"
#include "app/opener.hpp"
#include "app/updater.hpp"

namespace pellark {
namespace {

using testing_support::read_file;
using testing_support::TempDir;

// Writes text in binary mode, replacing any earlier file. The stream is a temporary, so it is
// flushed and closed by the end of the statement.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs the command through the shell and returns std::system's status, which is 0 when the command
// exits 0.
int sh(const std::string& command) { return std::system(command.c_str()); }

// ------------------------------------------------------------ navigation

TEST(NavigationPolicy, TheViewStaysOnTheAppSchemeAndHandsHttpsToTheBrowser) {
  using V = NavigationVerdict;
  // Each case is one navigation request: the URL, whether it asks for a new window, whether a user
  // gesture started it, and the verdict expected.
  struct Case {
    const char* url;
    bool new_window;
    bool gesture;
    V expected;
  } cases[] = {
      {"pellark://app/index.html", false, false, V::Allow},
      {"pellark://app/assets/index-abc.js", false, true, V::Allow},
      {"pellark://app/index.html", true, true, V::Refuse},  // one window only
      {"pellark://other/index.html", false, false, V::Refuse},
      {"pellark://app:8080/index.html", false, false, V::Refuse},
      {"about:blank", false, false, V::Allow},
      {"about:srcdoc", false, false, V::Allow},
      // A remote page in the view would inherit the bridge.
      {"https://example.com/", false, false, V::Refuse},
      {"https://example.com/help", false, true, V::OpenExternally},
      {"https://example.com/", true, false, V::OpenExternally},
      {"http://example.com/", false, true, V::Refuse},
      {"http://example.com/", true, true, V::Refuse},
      {"file:///etc/passwd", false, true, V::Refuse},
      {"data:text/html,<script>1</script>", false, true, V::Refuse},
      {"javascript:alert(1)", true, true, V::Refuse},
      {"", false, true, V::Refuse},
  };
  // Only the app host with no port and the two about: pages stay in the view. https leaves for the
  // browser only with a gesture or a new window. http, file, data, javascript and an empty URL are
  // refused whatever the flags. The URL is streamed with any failure so the failing case is named.
  for (const Case& c : cases) EXPECT_EQ(decide_navigation({c.url, c.new_window, c.gesture}), c.expected) << c.url;
}

// ------------------------------------------------------------ opener

TEST(Opener, OnlyHttpsUrlsWithAHostAndNoCredentials) {
  // The scheme is matched without regard to case, and a query and fragment are allowed.
  EXPECT_TRUE(check_opener_url("https://example.com/a?b=c#d").ok());
  EXPECT_TRUE(check_opener_url("HTTPS://Example.com").ok());
  // Refused here: other schemes, credentials before the host, a bare host with no scheme, an empty
  // string and a leading dash.
  for (const char* refused : {"http://example.com/", "mailto:a@example.com", "file:///tmp/x", "javascript:alert(1)",
                              "https://user:pw@example.com/", "ftp://example.com/", "example.com", "", "-https://x"})
    EXPECT_FALSE(check_opener_url(refused).ok()) << refused;
  // Only the http refusal's message is checked word for word.
  EXPECT_EQ(check_opener_url("http://example.com/").error(), "Only https URLs can be opened");
}

// The opener is started with an argument vector: shell syntax in the URL or
// path stays one argument and runs nothing.
TEST(Opener, PassesOneArgumentAndNoShell) {
  // The script writes its argument count and then each argument, each followed by "|", to a
  // temporary file. It then moves that file onto the log path, so the log appears only once it is
  // whole.
  TempDir dir;
  const auto log = dir.path() / "args";
  const auto script = dir.path() / "opener.sh";
  write_file(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + log.string() + ".tmp'\nmv '" + log.string() +
                         ".tmp' '" + log.string() + "'\n");
  // The script must be executable to be started as the opener.
  chmod(script.c_str(), 0755);
  test::ScopedEnv opener{"PELLARK_OPENER", script.c_str()};

  // open_url returns before the opener has finished, so this polls up to 200 times at 10 ms, about
  // 2 seconds, for the log. It then removes the log so the next call's log is not mistaken for
  // this one.
  auto wait_for_log = [&] {
    for (int i = 0; i < 200 && !std::filesystem::exists(log); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string text = read_file(log);
    std::filesystem::remove(log);
    return text;
  };

  // The URL carries a semicolon, a ${IFS} expansion, a space and a command substitution, any of
  // which a shell would act on.
  ASSERT_TRUE(open_url("https://example.com/a;touch${IFS}pwned $(id)").ok());
  // One argument arrives, with the braces and the space percent-encoded and every other character
  // as given. No file was created in the folder.
  EXPECT_EQ(wait_for_log(), "1|https://example.com/a;touch$%7BIFS%7Dpwned%20$(id)|");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));

  const auto odd = dir.path() / "a b;$(id)";
  std::filesystem::create_directory(odd);
  // A directory whose name holds a space, a semicolon and a command substitution is passed as one
  // argument, exactly as its path.
  ASSERT_TRUE(open_path(odd.string()).ok());
  EXPECT_EQ(wait_for_log(), "1|" + odd.string() + "|");

  // A relative path is refused with a message, a missing absolute path fails, and open_url refuses
  // mailto.
  EXPECT_EQ(open_path("relative/dir").error(), "The path to open must be absolute");
  EXPECT_FALSE(open_path((dir.path() / "missing").string()).ok());
  EXPECT_FALSE(open_url("mailto:someone@example.com").ok());
}

// The opener, and the browser it starts, get the environment without the
// secrets in it: the renderer's secret, the bridge's token, any password.
TEST(Opener, StartsTheOpenerWithoutTheSecretsOfTheEnvironment) {
  TempDir dir;
  const auto log = dir.path() / "env";
  const auto script = dir.path() / "opener.sh";
  // This opener dumps its whole environment, written through a temporary file and a move like the
  // argument log.
  write_file(script,
             "#!/bin/sh\nenv > '" + log.string() + ".tmp'\nmv '" + log.string() + ".tmp' '" + log.string() + "'\n");
  chmod(script.c_str(), 0755);
  test::ScopedEnv opener{"PELLARK_OPENER", script.c_str()};
  // Three values must be withheld: the renderer secret, the bridge token and MY_DB_PASSWORD.
  // XDG_ACTIVATION_TOKEN has "TOKEN" in its name yet must still reach the opener, as must an
  // ordinary variable.
  test::ScopedEnv secret{"PELLARK_RENDERER_SECRET", "renderer-secret-value"};
  test::ScopedEnv token{"PELLARK_BRIDGE_TOKEN", "bridge-token-value"};
  test::ScopedEnv password{"MY_DB_PASSWORD", "password-value"};
  test::ScopedEnv activation{"XDG_ACTIVATION_TOKEN", "activation-value"};
  test::ScopedEnv plain{"PELLARK_TEST_PLAIN", "plain-value"};
  ASSERT_TRUE(open_url("https://example.com/").ok());
  // Polls for up to about 2 seconds for the script to finish writing.
  for (int i = 0; i < 200 && !std::filesystem::exists(log); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string env = read_file(log);
  // Asserting on the plain variable first ensures the dump exists; an empty or missing log would
  // let the absence checks below pass with nothing checked.
  ASSERT_NE(env.find("PELLARK_TEST_PLAIN=plain-value"), std::string::npos) << env;
  EXPECT_NE(env.find("XDG_ACTIVATION_TOKEN=activation-value"), std::string::npos);
  // The values are searched rather than the names, so a withheld value is caught under whatever
  // name it might be passed as.
  for (const char* withheld : {"renderer-secret-value", "bridge-token-value", "password-value"})
    EXPECT_EQ(env.find(withheld), std::string::npos) << withheld;
}

// ------------------------------------------------------------ updater

// A key pair and signed packages made by the real minisign.
class UpdaterKeys : public ::testing::Test {
 protected:
  // Generates two key pairs with the minisign command line, -W meaning no password, in the
  // fixture's folder; the test stops here if minisign is not available. The package is written
  // once, and the test key's public file text is kept for the settings.
  void SetUp() override {
    ASSERT_EQ(sh("cd '" + dir.path().string() +
                 "' && minisign -G -W -p test.pub -s test.key >/dev/null 2>&1"
                 " && minisign -G -W -p other.pub -s other.key >/dev/null 2>&1"),
              0)
        << "minisign is needed for the updater tests";
    write_file(dir.path() / "package", package);
    pubkey_text = read_file(dir.path() / "test.pub");
  }

  // The .minisig text for the package, signed with `key` ("test" or "other")
  // under the trusted comment `comment` (by default: version 0.2.0 of this
  // machine's package).
  std::string sign(const std::string& key, const std::string& flags = "", const std::string& comment = "") {
    // Any flags make the file name end in .legacy, since the only flag used is -l. Each key and
    // signature form gets its own file, so earlier signatures are not overwritten.
    const auto sig = dir.path() / ("package." + key + (flags.empty() ? "" : ".legacy") + ".minisig");
    // -x chooses the signature file and -t sets the trusted comment, which minisign signs along
    // with the package.
    EXPECT_EQ(sh("cd '" + dir.path().string() + "' && minisign -S " + flags + " -s " + key + ".key -m package -x '" +
                 sig.string() + "' -t '" + (comment.empty() ? genuine_comment() : comment) + "' >/dev/null 2>&1"),
              0);
    return read_file(sig);
  }
  // The file name is a fixed prefix, the version and the target; for example, version 0.2.0 on
  // linux-x86_64 ends in "0.2.0-linux-x86_64".
  static std::string file_for(const std::string& version, const std::string& target = update_target()) {
    return "pellark-" + version + "-" + target;
  }
  // This is the trusted comment's shape, space-separated version:, target: and file: fields, which
  // install_update compares against the release it is offered.
  static std::string comment_for(const std::string& version, const std::string& target, const std::string& file) {
    return "version:" + version + " target:" + target + " file:" + file;
  }
  static std::string genuine_comment() { return comment_for("0.2.0", update_target(), file_for("0.2.0")); }
  // The release a manifest offering version 0.2.0 for this machine describes.
  UpdateRelease release_of(const std::string& signature, const std::string& version = "0.2.0") {
    UpdateRelease release;
    release.version = version;
    release.target = update_target();
    // The URL's last path segment is the file name that the signed comment must name.
    release.url = "https://updates.example/releases/" + file_for(version);
    release.signature = signature;
    return release;
  }
  // These settings trust the test key and claim `running` as the current version; every other
  // field keeps its default.
  UpdaterSettings settings_at(const std::string& running) {
    UpdaterSettings settings;
    settings.pubkey = pubkey_text;
    settings.current_version = running;
    return settings;
  }

  // value() is taken unchecked, since SetUp's key text is expected to parse.
  MinisignPublicKey key() { return parse_minisign_public_key(pubkey_text).value(); }

  TempDir dir;
  // A 24-byte header taken with an explicit length, followed by 100000 x's, so a one-byte change
  // deep inside the package is well away from its ends.
  std::string package = std::string(
                            "\x7f"
                            "ELF pretend executable\n",
                            24) +
                        std::string(100000, 'x');
  std::string pubkey_text;
};

TEST_F(UpdaterKeys, PublicKeyReadsInEachForm) {
  const MinisignPublicKey from_file = key();
  // A public key file is an untrusted comment line followed by the 56-character base64 key line;
  // this takes that key line alone.
  const std::string key_line = pubkey_text.substr(pubkey_text.find('\n') + 1, 56);
  std::string b64;
  // The third form is the whole key file base64-encoded on one line, which is 152 characters.
  ASSERT_EQ(sh("base64 -w0 '" + (dir.path() / "test.pub").string() + "' > '" + (dir.path() / "b64").string() + "'"), 0);
  b64 = read_file(dir.path() / "b64");
  EXPECT_EQ(b64.size(), 152u);
  // Both the encoded file and the bare key line must give the same key and key id as the file
  // text.
  for (const std::string& form : {b64, key_line}) {
    auto parsed = parse_minisign_public_key(form);
    ASSERT_TRUE(parsed.ok()) << form;
    EXPECT_EQ(parsed->key, from_file.key);
    EXPECT_EQ(parsed->key_id, from_file.key_id);
  }
  // Empty text, non-base64 text, a too-short key and a comment with no key line all give the same
  // message.
  for (const char* bad : {"", "not a key", "RWQ=", "untrusted comment: x\n"})
    EXPECT_EQ(parse_minisign_public_key(bad).error(), "Invalid update public key") << bad;
}

TEST_F(UpdaterKeys, AcceptsOnlyThePackageSignedWithTheKey) {
  // Signs once in the default mode and once with -l, the legacy form, and both forms must verify.
  const std::string prehashed = sign("test");
  const std::string legacy = sign("test", "-l");
  // On success, verify_minisign returns the trusted comment text.
  EXPECT_EQ(verify_minisign(package, prehashed, key()).value(), genuine_comment());
  EXPECT_TRUE(verify_minisign(package, legacy, key()).ok());

  std::string tampered = package;
  // Flipping one bit at byte 5000, or appending a byte, fails both signature forms with the
  // mismatch message.
  tampered[5000] ^= 1;
  EXPECT_EQ(verify_minisign(tampered, prehashed, key()).error(), "The update signature does not match the package");
  EXPECT_EQ(verify_minisign(tampered, legacy, key()).error(), "The update signature does not match the package");
  EXPECT_EQ(verify_minisign(package + "x", prehashed, key()).error(),
            "The update signature does not match the package");

  const std::string other = sign("other");
  // A signature made by the other key is reported by the key it names, not as a mismatch.
  EXPECT_EQ(verify_minisign(package, other, key()).error(), "The update is signed with another key");

  // Another key's signature carrying this key's id.
  auto lines = [](const std::string& s) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < s.size()) {
      std::size_t end = s.find('\n', at);
      out.push_back(s.substr(at, end - at));
      at = end == std::string::npos ? s.size() : end + 1;
    }
    return out;
  };
  auto ours = lines(prehashed), theirs = lines(other);
  // Base64 characters 0..15 hold the algorithm, the key id and 2 bits of the
  // signature: take them from ours, the rest from theirs.
  std::string forged_line = ours[1].substr(0, 13) + theirs[1].substr(13);
  // The other key's signature with this key's id in front must still fail, because the signature
  // bytes come from the wrong key.
  std::string forged = theirs[0] + "\n" + forged_line + "\n" + theirs[2] + "\n" + theirs[3] + "\n";
  EXPECT_FALSE(verify_minisign(package, forged, key()).ok());

  // The trusted comment is signed too.
  std::string relabelled = ours[0] + "\n" + ours[1] + "\ntrusted comment: pellark 9.9.9\n" + ours[3] + "\n";
  EXPECT_EQ(verify_minisign(package, relabelled, key()).error(),
            "The update signature's trusted comment does not match");

  // Empty text, text that is no signature, and a signature cut off before its trusted comment
  // lines are all malformed.
  for (const std::string& bad : {std::string(), std::string("garbage"), ours[0] + "\n" + ours[1] + "\n"})
    EXPECT_EQ(verify_minisign(package, bad, key()).error(), "The update signature is malformed");
}

TEST_F(UpdaterKeys, InstallReplacesTheTargetOnlyWithAVerifiedPackage) {
  const auto target = dir.path() / "pellark";
  write_file(target, "old program");
  const UpdaterSettings settings = settings_at("0.1.0");
  const UpdateRelease release = release_of(sign("test"));

  std::string tampered = package;
  tampered.back() = 'y';
  // A changed last byte and a foreign-key signature both fail, and the target keeps its old
  // contents.
  EXPECT_FALSE(install_update(tampered, release, settings, target).ok());
  UpdateRelease foreign = release;
  foreign.signature = sign("other");
  EXPECT_FALSE(install_update(package, foreign, settings, target).ok());
  EXPECT_EQ(read_file(target), "old program");

  // The verified package replaces the target and is left with mode 0755.
  ASSERT_TRUE(install_update(package, release, settings, target).ok());
  EXPECT_EQ(read_file(target), package);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Nothing staged is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("update"), std::string::npos) << entry.path();
}

// The manifest is not signed: only what the signature's trusted comment says
// counts, so a genuine package cannot be passed off as another release.
TEST_F(UpdaterKeys, RefusesReplayedDowngradedAndCrossTargetPackages) {
  const auto target = dir.path() / "pellark";
  // Picks whichever of the two Linux targets this machine is not, to stand for another platform.
  const std::string other_target = update_target() == "linux-aarch64" ? "linux-x86_64" : "linux-aarch64";
  // Each case signs the real package under `comment` and offers it in a manifest, so only the
  // signed fields and the offered release differ from a genuine install.
  struct Case {
    const char* what;
    std::string comment;  // signed with the package
    std::string offered;  // the manifest's version
    std::string running;
    std::string url_file;  // the package URL's file name
    std::string error;
  } cases[] = {
      {"an older genuine package replayed as a newer release", comment_for("0.1.5", update_target(), file_for("0.1.5")),
       "0.3.0", "0.2.0", file_for("0.3.0"), "The update is signed as version 0.1.5, not as the offered 0.3.0"},
      {"an older genuine package offered under its own version",
       comment_for("0.1.5", update_target(), file_for("0.1.5")), "0.1.5", "0.2.0", file_for("0.1.5"),
       "The update 0.1.5 is not newer than the running version 0.2.0"},
      {"the running version again", genuine_comment(), "0.2.0", "0.2.0", file_for("0.2.0"),
       "The update 0.2.0 is not newer than the running version 0.2.0"},
      {"a package built for another platform", comment_for("0.2.0", other_target, file_for("0.2.0", other_target)),
       "0.2.0", "0.1.0", file_for("0.2.0"),
       "The update was built for " + other_target + ", not for " + update_target()},
      {"a package signed for another file", genuine_comment(), "0.2.0", "0.1.0", "pellark-0.2.0-debug",
       "The update is signed for the file " + file_for("0.2.0") + ", not for pellark-0.2.0-debug"},
      {"a signature that does not name the release", "pellark 0.2.0", "0.2.0", "0.1.0", file_for("0.2.0"),
       "The update signature does not name the release's version, platform and file"},
  };
  // The target is rewritten before each case so that each refusal can be shown to leave it
  // untouched.
  for (const Case& c : cases) {
    write_file(target, "old program");
    // The manifest offers `offered` while the signed comment may name another version;
    // install_update must hold the two against each other.
    UpdateRelease release = release_of(sign("test", "", c.comment), c.offered);
    // The package URL's file name is set per case for the file-name check.
    release.url = "https://updates.example/releases/" + c.url_file;
    auto installed = install_update(package, release, settings_at(c.running), target);
    ASSERT_FALSE(installed.ok()) << c.what;
    EXPECT_EQ(installed.error(), c.error) << c.what;
    EXPECT_EQ(read_file(target), "old program") << c.what;
  }
  // The manifest's own platform key must be this machine's too.
  UpdateRelease offered_elsewhere = release_of(sign("test"));
  // Only the manifest's platform differs here; the signed comment is genuine.
  offered_elsewhere.target = other_target;
  EXPECT_FALSE(install_update(package, offered_elsewhere, settings_at("0.1.0"), target).ok());

  // The genuine 0.2.0 package over running 0.1.0 still installs after the refusals.
  ASSERT_TRUE(install_update(package, release_of(sign("test")), settings_at("0.1.0"), target).ok());
  EXPECT_EQ(read_file(target), package);
}

TEST_F(UpdaterKeys, TheStagedFileNeverFollowsAPlantedLink) {
  const auto target = dir.path() / "pellark";
  const auto victim = dir.path() / "victim";
  write_file(target, "old program");
  write_file(victim, "someone else's file");
  // Where a staged file of this process used to be written.
  const auto planted = dir.path() / ("pellark.update-" + std::to_string(getpid()));
  // The link points at the victim; installing must not write through it.
  std::filesystem::create_symlink(victim, planted);

  // After the install, the victim's text is unchanged, the planted link is still a link, and the
  // target is a regular file holding the package.
  ASSERT_TRUE(install_update(package, release_of(sign("test")), settings_at("0.1.0"), target).ok());
  EXPECT_EQ(read_file(victim), "someone else's file");
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
  EXPECT_FALSE(std::filesystem::is_symlink(target));
  EXPECT_EQ(read_file(target), package);
}

// The window's flow end to end against an https release server: check,
// download, install; every hop of a download stays on https.
TEST_F(UpdaterKeys, TheWindowFlowInstallsAGenuineNewerReleaseOverHttpsOnly) {
  // The TLS server is on a loopback address, and this variable is set so the updater may reach it.
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  // A test CA in the folder issues the server certificate, and ca_file below makes the updater
  // trust it.
  test::TestCa ca(dir.path(), "update-ca");
  test::TlsServer server(ca, "127.0.8.5");
  const std::string signature = sign("test");
  const std::string file = file_for("0.2.0");
  std::string manifest_url_path = "/releases/" + file;
  // Re-registers /latest.json with a manifest whose package URL is the given path on this server.
  // The signature is embedded as a JSON-escaped string.
  auto serve_manifest = [&](const std::string& package_path) {
    const std::string manifest = R"({"version":"0.2.0","notes":"n","pub_date":"d","platforms":{")" + update_target() +
                                 R"(":{"url":")" + server.base() + package_path + R"(","signature":)" +
                                 to_json_text(JsonValue(signature)) + "}}}";
    server.on("/latest.json", [manifest](const httplib::Request&, httplib::Response& res) {
      test::FixtureServer::send_as_is(res, manifest, "application/json");
    });
  };
  // The real package path serves the package bytes unchanged.
  server.on(manifest_url_path, [this](const httplib::Request&, httplib::Response& res) {
    test::FixtureServer::send_as_is(res, package, "application/octet-stream");
  });
  // /moved/ redirects to the https package path; /downgraded/ redirects to a plain http URL.
  server.on("/moved/" + file, [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", server.base() + manifest_url_path);
  });
  server.on("/downgraded/" + file, [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "http://127.0.8.6:9/" + std::string("plain"));
  });

  const auto target = dir.path() / "pellark";
  UpdaterSettings settings = settings_at("0.1.0");
  settings.endpoint = server.base() + "/latest.json";
  settings.ca_file = ca.pem().string();
  settings.timeout = std::chrono::seconds(30);
  // configure_updater sets state shared by updater_check, updater_download and updater_install, so
  // it is reset at the end of the test.
  configure_updater(settings, target, nullptr);

  write_file(target, "old program");
  serve_manifest("/downgraded/" + file);
  // The check only reads the manifest, so it succeeds. The download then meets the redirect to
  // http and fails.
  ASSERT_TRUE(updater_check().ok());
  auto refused = updater_download();
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("a redirect away from https"), std::string::npos) << refused.error();
  // With no download, the install fails and the target keeps its old contents.
  EXPECT_FALSE(updater_install().ok());
  EXPECT_EQ(read_file(target), "old program");

  serve_manifest("/moved/" + file);  // an https redirect is followed
  auto offered = updater_check();
  ASSERT_TRUE(offered.ok()) << offered.error();
  EXPECT_EQ(offered->find("version")->string(), "0.2.0");
  // The 302 to the https path is followed, and the package is downloaded, verified and installed.
  auto done = updater_download_and_install();
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_file(target), package);
  // Clears the shared updater configuration so later tests do not see this server or target.
  configure_updater(UpdaterSettings{}, {}, nullptr);
}

TEST(UpdateManifest, OffersANewerSignedHttpsPackageForThisPlatform) {
  // Four lines shaped like a signature file. The manifest carries it base64-encoded, and the
  // parser hands it back decoded.
  const std::string sig = "untrusted comment: x\nRUQ=\ntrusted comment: y\nAAAA\n";
  std::string b64sig;
  {
    TempDir dir;
    write_file(dir.path() / "s", sig);
    // base64 -w0 puts the encoded signature on one line.
    ASSERT_EQ(sh("base64 -w0 '" + (dir.path() / "s").string() + "' > '" + (dir.path() / "b").string() + "'"), 0);
    b64sig = read_file(dir.path() / "b");
  }
  auto manifest = [](const std::string& version, const std::string& url, const std::string& signature) {
    return R"({"version":")" + version + R"(","notes":"Faster crawls","pub_date":"2026-12-01T00:00:00Z",)" +
           R"("platforms":{"linux-x86_64":{"url":")" + url + R"(","signature":")" + signature + R"("}}})";
  };
  // Running 0.1.0 on linux-x86_64 selects that platform entry; "v0.2.0" is newer and is returned
  // with its leading v kept.
  auto found = parse_update_manifest(manifest("v0.2.0", "https://example.com/p", b64sig), "0.1.0", "linux-x86_64");
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "v0.2.0");
  EXPECT_EQ((*found)->notes, "Faster crawls");
  EXPECT_EQ((*found)->url, "https://example.com/p");
  EXPECT_EQ((*found)->signature, sig);  // base64 form decoded

  // An equal or older version, with or without a v or as a pre-release of 0.1.0, is no offer: the
  // result is ok but holds no release.
  for (const char* same_or_older : {"0.1.0", "v0.1.0", "0.0.9", "0.1.0-rc.1"}) {
    auto none =
        parse_update_manifest(manifest(same_or_older, "https://example.com/p", b64sig), "0.1.0", "linux-x86_64");
    ASSERT_TRUE(none.ok()) << same_or_older;
    EXPECT_FALSE(none->has_value()) << same_or_older;
  }
  struct Bad {
    std::string json;
    const char* target;
    const char* error;
  } bad[] = {
      {"not json", "linux-x86_64", "The release manifest is not a JSON object"},
      {R"({"notes":"x"})", "linux-x86_64", "The release manifest has no version"},
      {manifest("0.2.0", "https://example.com/p", b64sig), "linux-aarch64",
       "The release manifest has no package for linux-aarch64"},
      {manifest("0.2.0", "http://example.com/p", b64sig), "linux-x86_64",
       "The release package must be served over https"},
      {manifest("0.2.0", "https://example.com/p", ""), "linux-x86_64", "The release package is not signed"},
      {manifest("0.2.0", "https://example.com/p", "%%%"), "linux-x86_64", "The update signature is malformed"},
  };
  // Each bad manifest is refused with its own message for the given target.
  for (const Bad& b : bad) EXPECT_EQ(parse_update_manifest(b.json, "0.1.0", b.target).error(), b.error) << b.json;
}

TEST(UpdateManifest, VersionsCompareByNumberWithPreReleasesFirst) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {{"0.1.0", "0.1.0", 0},         {"v0.2.0", "0.2.0", 0},         {"v.0.2.0", "0.2.0", 0},
               {"0.10.0", "0.9.0", 1},        {"1.0", "0.99.99", 1},          {"0.2.0-rc.1", "0.2.0", -1},
               {"0.2.0+build.5", "0.2.0", 0}, {"0.2.0-rc.2", "0.2.0-rc.1", 1}};
  // Only the sign is checked. A leading v or v. is ignored, parts compare as numbers (10 beats 9),
  // a shorter version can still be newer (1.0 beats 0.99.99), a pre-release comes before its
  // release, pre-release tags compare in order, and build data after + is ignored.
  for (const Case& c : cases) {
    const int got = compare_versions(c.a, c.b);
    // (got > 0) - (got < 0) maps any result to -1, 0 or 1.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(UpdateManifest, AnUnreachableManifestIsUnavailable) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  UpdaterSettings settings;
  // Port 9 on a loopback address, with the timeout bounding how long the attempt can take.
  settings.endpoint = "https://127.0.8.1:9/latest.json";  // nothing listens
  settings.current_version = "0.1.0";
  settings.timeout = std::chrono::milliseconds(2000);
  auto result = fetch_update(settings);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("The update service is unavailable: ")) << result.error();

  // An http endpoint gives the same unavailable prefix.
  settings.endpoint = "http://127.0.8.1:9/latest.json";
  EXPECT_TRUE(fetch_update(settings).error().starts_with("The update service is unavailable: ")) << "http refused";
}

// ------------------------------------------------------------ context

TEST(AppContext, FixedWindowPolicyAndUpdaterSettings) {
  // The gateway origin and the CSP's connect-src come from PELLARK_GATEWAY_URL. PELLARK_UPDATE_URL
  // is unset, so the endpoint checked below is the default one.
  test::ScopedEnv gateway{"PELLARK_GATEWAY_URL", "https://127.0.0.1:18443"};
  test::ScopedEnv update{"PELLARK_UPDATE_URL", nullptr};
  auto context = build_app_context_on_large_stack();
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->window.title, "Pellark - AI Powered SEO Automation");
  EXPECT_EQ(context->window.url, "pellark://app/index.html");
  EXPECT_EQ(context->window.width, 1440);
  EXPECT_EQ(context->window.min_height, 900);
  EXPECT_EQ(context->identifier, "com.orvantis.pellark");
  EXPECT_EQ(context->gateway_origin, "https://127.0.0.1:18443");
  // The gateway origin is added to connect-src beside 'self'.
  EXPECT_NE(context->content_security_policy.find("connect-src 'self' https://127.0.0.1:18443;"), std::string::npos);
  EXPECT_EQ(context->content_security_policy.find("script-src"), std::string::npos);  // default-src 'self' holds
  EXPECT_TRUE(context->updater.endpoint.starts_with("https://"));
  // The built-in public key is 152 characters, the length of a base64-encoded key file.
  EXPECT_EQ(context->updater.pubkey.size(), 152u);

  // A plain http gateway makes the build fail with a message that names the variable.
  test::ScopedEnv plain{"PELLARK_GATEWAY_URL", "http://127.0.0.1:18443"};
  EXPECT_EQ(build_app_context_on_large_stack().error(), "PELLARK_GATEWAY_URL: the gateway must be an https URL");
}

}  // namespace
}  // namespace pellark
