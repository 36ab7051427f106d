#include "tools/keychain.hpp"

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <memory>
#include <type_traits>

namespace pellark {
namespace {

// Generic-password items: the service and the account are the only
// attributes, as on the other platforms.
const SecretSchema* profile_schema() {
  static const SecretSchema schema = {"org.pellark.GenericPassword",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// The Secret Service library, loaded on first use rather than with the
// program: it brings GLib and a dozen more libraries, whose loading was a
// tenth of the host's start-up, and most runs never touch a login profile.
// Loaded once, never unloaded; safe from any thread.
struct SecretLibrary {
  decltype(&secret_password_store_binary_sync) store = nullptr;
  decltype(&secret_password_lookup_binary_sync) lookup = nullptr;
  decltype(&secret_password_clear_sync) clear = nullptr;
  decltype(&secret_value_new) value_new = nullptr;
  decltype(&secret_value_get) value_get = nullptr;
  decltype(&secret_value_unref) value_unref = nullptr;
  decltype(&g_error_free) error_free = nullptr;
};

constexpr const char* SECRET_LIBRARY_FILE = "libsecret-1.so.0";

Result<const SecretLibrary*> secret_library() {
  static const Result<const SecretLibrary*> loaded = []() -> Result<const SecretLibrary*> {
    void* handle = ::dlopen(SECRET_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      return Error{keychain_error_text(std::string("the Secret Service library could not be loaded: ") +
                                       (why ? why : SECRET_LIBRARY_FILE))};
    }
    static SecretLibrary library;
    bool found = true;
    auto bind = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
      found = found && function != nullptr;
    };
    bind(library.store, "secret_password_store_binary_sync");
    bind(library.lookup, "secret_password_lookup_binary_sync");
    bind(library.clear, "secret_password_clear_sync");
    bind(library.value_new, "secret_value_new");
    bind(library.value_get, "secret_value_get");
    bind(library.value_unref, "secret_value_unref");
    bind(library.error_free, "g_error_free");
    if (!found) return Error{keychain_error_text("the Secret Service library lacks a function this program uses")};
    return &library;
  }();
  return loaded;
}

struct GErrorFree {
  const SecretLibrary* library;
  void operator()(GError* e) const { library->error_free(e); }
};
struct SecretValueUnref {
  const SecretLibrary* library;
  void operator()(SecretValue* v) const { library->value_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

Error keychain_failure(const GError* error) {
  if (error && error->message && *error->message) return Error{keychain_error_text(error->message)};
  return Error{keychain_error_text("error code " + std::to_string(error ? error->code : -1))};
}

}  // namespace

std::string keychain_error_text(std::string_view message) { return "macOS Keychain: " + std::string(message); }

Status store_profile_secret(std::string_view service, std::string_view account, std::string_view data,
                            std::string_view label_text) {
  TRY_ASSIGN(const SecretLibrary* lib, secret_library());
  const std::string service_text(service), account_text(account);
  const std::string label = label_text.empty() ? "Pellark login profile " + account_text : std::string(label_text);
  ValuePtr value(lib->value_new(data.data(), static_cast<gssize>(data.size()), "application/json"), {lib});
  GError* raw = nullptr;
  // Storing under the same attributes replaces the item's data.
  gboolean stored = lib->store(profile_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw,
                               "service", service_text.c_str(), "account", account_text.c_str(), nullptr);
  ErrorPtr error(raw, {lib});
  if (!stored || error) return keychain_failure(error.get());
  return ok_status();
}

Result<std::string> read_profile_secret(std::string_view service, std::string_view account) {
  TRY_ASSIGN(const SecretLibrary* lib, secret_library());
  const std::string service_text(service), account_text(account);
  GError* raw = nullptr;
  ValuePtr value(lib->lookup(profile_schema(), nullptr, &raw, "service", service_text.c_str(), "account",
                             account_text.c_str(), nullptr),
                 {lib});
  ErrorPtr error(raw, {lib});
  if (error) return keychain_failure(error.get());
  if (!value) return Error{keychain_error_text("The item could not be found in the keyring.")};
  gsize length = 0;
  const gchar* bytes = lib->value_get(value.get(), &length);
  return std::string(bytes ? bytes : "", length);
}

Status delete_profile_secret(std::string_view service, std::string_view account) {
  TRY_ASSIGN(const SecretLibrary* lib, secret_library());
  const std::string service_text(service), account_text(account);
  GError* raw = nullptr;
  // FALSE without an error means nothing matched: the item is already gone.
  lib->clear(profile_schema(), nullptr, &raw, "service", service_text.c_str(), "account", account_text.c_str(),
             nullptr);
  ErrorPtr error(raw, {lib});
  if (error) return keychain_failure(error.get());
  return ok_status();
}

}  // namespace pellark
