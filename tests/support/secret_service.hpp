// The Secret Service as tests drive it, over GDBus:
// - KeyringClient: the session's keyring daemon, with a collection of the
//   test's own that it creates, fills, locks and unlocks by its password
//   (no prompt), so that locking it leaves the default collection, which
//   other tests use at the same time, as it was;
// - SilentSecretService: a private bus (a dbus-daemon of the test's own)
//   on which the test owns the Secret Service's name and never answers a
//   call.
// Thread-safety: each object is used from one thread.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

extern char** environ;

namespace pellark::test {

constexpr const char* SECRETS_NAME = "org.freedesktop.secrets";
constexpr const char* SECRETS_PATH = "/org/freedesktop/secrets";

class KeyringClient {
 public:
  KeyringClient() {
    GError* error = nullptr;
    // Connects to the session bus that the environment names; this is a shared connection, so the
    // destructor drops only this object's reference.
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
      ADD_FAILURE() << "no session bus: " << take(error);
      return;
    }
    // Opens a "plain" session with an empty input; the reply is (vo), the algorithm's output and
    // the session path. If the call fails, session_ stays empty and secret() falls back to "/".
    GVariant* opened = call(SECRETS_PATH, "org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    if (!opened) return;
    const gchar* path = nullptr;
    GVariant* output = nullptr;
    // "&o" borrows the path from `opened`, so it is copied into session_ before `opened` is
    // released.
    g_variant_get(opened, "(v&o)", &output, &path);
    session_ = path;
    g_variant_unref(output);
    g_variant_unref(opened);
  }
  ~KeyringClient() {
    if (bus_) g_object_unref(bus_);
  }
  KeyringClient(const KeyringClient&) = delete;
  KeyringClient& operator=(const KeyringClient&) = delete;

  // A new collection, unlocked, that `password` unlocks again; its path.
  std::string create_collection(const std::string& label, const std::string& password) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string(label.c_str()));
    // The gnome-keyring interface creates a collection locked by `password` with no prompt. A
    // failed call yields "" through path_of().
    GVariant* made =
        call(SECRETS_PATH, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "CreateWithMasterPassword",
             g_variant_new("(a{sv}@(oayays))", &properties, secret(password)), "(o)");
    return path_of(made);
  }

  // An item of the keychain's own schema in `collection`.
  bool store(const std::string& collection, const std::map<std::string, std::string>& attributes,
             const std::string& data) {
    GVariantBuilder found;
    g_variant_builder_init(&found, G_VARIANT_TYPE("a{ss}"));
    // The schema attribute always goes first. An entry in `attributes` named "xdg:schema" is added
    // after it, next to the fixed one.
    g_variant_builder_add(&found, "{ss}", "xdg:schema", "org.pellark.GenericPassword");
    for (const auto& [name, value] : attributes) g_variant_builder_add(&found, "{ss}", name.c_str(), value.c_str());
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label", g_variant_new_string("test"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes", g_variant_builder_end(&found));
    GVariant* made = call(collection, "org.freedesktop.Secret.Collection", "CreateItem",
                          g_variant_new("(a{sv}@(oayays)b)", &properties, secret(data), TRUE), "(oo)");
    if (made) g_variant_unref(made);
    return made != nullptr;
  }

  bool lock(const std::string& collection) {
    // The null entry ends the array that "^ao" reads.
    const gchar* paths[] = {collection.c_str(), nullptr};
    // A reply counts as success even if its prompt path asks for a prompt; `lock` checks only that
    // the call answered.
    GVariant* done =
        call(SECRETS_PATH, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths), "(aoo)");
    if (done) g_variant_unref(done);
    return done != nullptr;
  }

  bool unlock(const std::string& collection, const std::string& password) {
    GVariant* done =
        call(SECRETS_PATH, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
             g_variant_new("(o@(oayays))", collection.c_str(), secret(password)), "()");
    if (done) g_variant_unref(done);
    return done != nullptr;
  }

  // Removes the collection and its items (it must be unlocked).
  void remove(const std::string& collection) {
    // Delete answers a prompt path, which is dropped. A failure is recorded by call() and not
    // reported to the caller.
    GVariant* done = call(collection, "org.freedesktop.Secret.Collection", "Delete", nullptr, "(o)");
    if (done) g_variant_unref(done);
  }

  // How many items of any collection, locked or not, hold these attributes.
  std::size_t count(const std::map<std::string, std::string>& attributes) {
    GVariantBuilder wanted;
    g_variant_builder_init(&wanted, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [name, value] : attributes) g_variant_builder_add(&wanted, "{ss}", name.c_str(), value.c_str());
    // SearchItems answers (aoao), unlocked then locked item paths. The count is their sum, so two
    // unlocked and one locked give 3; a failed call gives 0 after recording a test failure.
    GVariant* found = call(SECRETS_PATH, "org.freedesktop.Secret.Service", "SearchItems",
                           g_variant_new("(a{ss})", &wanted), "(aoao)");
    if (!found) return 0;
    GVariant* unlocked = g_variant_get_child_value(found, 0);
    GVariant* locked = g_variant_get_child_value(found, 1);
    const std::size_t n = g_variant_n_children(unlocked) + g_variant_n_children(locked);
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(found);
    return n;
  }

 private:
  // Frees `error` after copying its message; a null error reads "unknown error".
  static std::string take(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
  }

  // A secret of the plain session: no parameters, the bytes as they are.
  GVariant* secret(const std::string& value) const {
    // Builds (session, parameters, value, content type) as a floating variant, which the caller's
    // "@(oayays)" format consumes.
    return g_variant_new("(o@ay@ays)", session_.empty() ? "/" : session_.c_str(),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1), "text/plain");
  }

  // Every Secret Service call goes through here. On error it records a test failure and answers
  // null, which each public method turns into "", false or 0. The floating `args` is consumed by
  // the call.
  GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* args,
                 const char* reply) {
    // Without a bus the constructor has already recorded the failure, so no second one is added
    // here.
    if (!bus_) return nullptr;
    GError* error = nullptr;
    // The reply must match `reply` or the call fails. Calls give up after 10 seconds.
    GVariant* answer =
        g_dbus_connection_call_sync(bus_, SECRETS_NAME, path.c_str(), interface, method, args, G_VARIANT_TYPE(reply),
                                    G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!answer) ADD_FAILURE() << method << ": " << take(error);
    return answer;
  }

  // Takes ownership of `made` and releases it once the path is copied.
  static std::string path_of(GVariant* made) {
    if (!made) return "";
    const gchar* path = nullptr;
    g_variant_get(made, "(&o)", &path);
    std::string out = path;
    g_variant_unref(made);
    return out;
  }

  GDBusConnection* bus_ = nullptr;
  std::string session_;
};

// Starts a dbus-daemon of its own, reads the address the daemon prints and connects to it. It
// installs a filter that swallows incoming method calls and then takes the Secret Service's name.
// A client pointed at address() finds the name owned, but its calls go unanswered until they time
// out.
class SilentSecretService {
 public:
  SilentSecretService() {
    int out[2];
    if (pipe(out) != 0) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child closes the read end so that it holds only the write end, mapped onto its standard
    // output.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Nothing else of this process (a death test's pipe) stays open in it.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"), const_cast<char*>("--nofork"),
                    const_cast<char*>("--print-address=1"), nullptr};
    const int spawned = posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets fgets see end of file if the daemon exits without
    // printing.
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      daemon_ = -1;
      ADD_FAILURE() << "dbus-daemon did not start";
      return;
    }
    // --print-address=1 writes the address as one line on standard output; only that first line is
    // read.
    FILE* printed = fdopen(out[0], "r");
    char line[512] = {};
    if (printed && fgets(line, sizeof line, printed)) address_ = line;
    if (printed) fclose(printed);
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
    if (address_.empty()) {
      ADD_FAILURE() << "dbus-daemon printed no address";
      return;
    }

    GError* error = nullptr;
    // The message-bus flag makes GDBus register with the daemon, which gives the connection a
    // unique name so it can own names.
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
      ADD_FAILURE() << "private bus: " << (error ? error->message : "?");
      if (error) g_error_free(error);
      return;
    }
    // Every call sent to the name is taken and dropped: nobody answers it.
    g_dbus_connection_add_filter(bus_, &SilentSecretService::drop_calls, nullptr, nullptr);
    // Flag 4 asks not to be queued. Reply 1 means primary owner, so any other reply, or a failed
    // call (reply stays 0), is reported. The filter is already installed, so calls arriving right
    // after ownership are dropped too.
    GVariant* owned = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", SECRETS_NAME, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    guint32 reply = 0;
    if (owned) {
      g_variant_get(owned, "(u)", &reply);
      g_variant_unref(owned);
    } else if (error) {
      g_error_free(error);
    }
    if (reply != 1) ADD_FAILURE() << "the Secret Service's name was not taken";
  }
  ~SilentSecretService() {
    if (bus_) {
      // The connection is closed before the daemon is stopped; waitpid then reaps the child.
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
  }
  SilentSecretService(const SilentSecretService&) = delete;
  SilentSecretService& operator=(const SilentSecretService&) = delete;

  // The bus address, for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }

 private:
  // Returning null drops a message, and the filter must release it first. Outgoing messages and
  // incoming replies and signals pass unchanged, including the RequestName reply.
  static GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      g_object_unref(message);
      return nullptr;
    }
    return message;
  }

  // Stays -1 when the daemon never started, so the destructor kills only a spawned process.
  pid_t daemon_ = -1;
  std::string address_;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace pellark::test
