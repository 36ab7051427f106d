#include "tools/keychain.hpp"

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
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
  decltype(&secret_password_search_sync) search = nullptr;
  decltype(&secret_retrievable_get_attributes) attributes = nullptr;
  decltype(&secret_item_get_type) item_type = nullptr;
  decltype(&secret_item_get_locked) item_locked = nullptr;
  decltype(&g_type_check_instance_is_a) is_a = nullptr;
  decltype(&secret_value_new) value_new = nullptr;
  decltype(&secret_value_get) value_get = nullptr;
  decltype(&secret_value_unref) value_unref = nullptr;
  decltype(&g_error_free) error_free = nullptr;
  decltype(&g_cancellable_new) cancellable_new = nullptr;
  decltype(&g_cancellable_cancel) cancellable_cancel = nullptr;
  decltype(&g_object_unref) object_unref = nullptr;
  decltype(&g_hash_table_lookup) table_lookup = nullptr;
  decltype(&g_hash_table_unref) table_unref = nullptr;
  decltype(&g_list_free_full) list_free_full = nullptr;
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
    bind(library.search, "secret_password_search_sync");
    bind(library.attributes, "secret_retrievable_get_attributes");
    bind(library.item_type, "secret_item_get_type");
    bind(library.item_locked, "secret_item_get_locked");
    bind(library.is_a, "g_type_check_instance_is_a");
    bind(library.value_new, "secret_value_new");
    bind(library.value_get, "secret_value_get");
    bind(library.value_unref, "secret_value_unref");
    bind(library.error_free, "g_error_free");
    bind(library.cancellable_new, "g_cancellable_new");
    bind(library.cancellable_cancel, "g_cancellable_cancel");
    bind(library.object_unref, "g_object_unref");
    bind(library.table_lookup, "g_hash_table_lookup");
    bind(library.table_unref, "g_hash_table_unref");
    bind(library.list_free_full, "g_list_free_full");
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

// One operation's wait for the Secret Service: its cancellable is cancelled
// once the limit has passed, which ends the library's call at once with a
// cancellation error. Without a limit nothing is cancelled.
class KeychainWait {
 public:
  KeychainWait(const SecretLibrary* lib, KeychainLimit limit) : lib_(lib), cancellable_(lib->cancellable_new()) {
    if (!limit) return;
    limit_ = limit;
    watcher_ = std::jthread([this, limit = *limit](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any woken;
      std::unique_lock lock(mutex);
      woken.wait_for(lock, stop, limit, [] { return false; });
      if (stop.stop_requested()) return;
      expired_ = true;
      lib_->cancellable_cancel(cancellable_);
    });
  }
  ~KeychainWait() {
    if (watcher_.joinable()) {
      watcher_.request_stop();
      watcher_.join();
    }
    lib_->object_unref(cancellable_);
  }
  KeychainWait(const KeychainWait&) = delete;
  KeychainWait& operator=(const KeychainWait&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool expired() const { return expired_; }

  // The failure an operation ended with: "did not answer" once the limit
  // cut it short, else the library's own message.
  Error failure(const GError* error) const {
    if (expired_ && limit_) {
      const auto seconds = std::chrono::ceil<std::chrono::seconds>(*limit_).count();
      return Error{keychain_error_text("the Secret Service did not answer within " + std::to_string(seconds) +
                                       (seconds == 1 ? " second" : " seconds"))};
    }
    if (error && error->message && *error->message) return Error{keychain_error_text(error->message)};
    return Error{keychain_error_text("error code " + std::to_string(error ? error->code : -1))};
  }

 private:
  const SecretLibrary* lib_;
  GCancellable* cancellable_;
  KeychainLimit limit_;
  std::atomic<bool> expired_ = false;
  std::jthread watcher_;  // last: stopped and joined before the rest goes
};

// One item a search found: its account attribute, and whether the keyring
// that holds it is locked.
struct FoundItem {
  std::string account;
  bool locked = false;
};

// The items of the schema under `service` (and `account`, when given), of
// locked keyrings too; each is handed to `visit` as a FoundItem.
template <typename Visit>
Status search_items(const SecretLibrary* lib, const KeychainWait& wait, const std::string& service,
                    const std::string* account, Visit&& visit) {
  // The search lists the matching items' paths and then loads each one: an
  // item another program (or another instance) removes in between fails
  // the whole search with "No such secret item". Searching again sees the
  // keyring without it; a few tries, within the call's own time limit.
  constexpr int SEARCH_TRIES = 3;
  GList* found = nullptr;
  for (int attempt = 1;; ++attempt) {
    GError* raw = nullptr;
    found = account ? lib->search(profile_schema(), SECRET_SEARCH_ALL, wait.cancellable(), &raw, "service",
                                  service.c_str(), "account", account->c_str(), nullptr)
                    : lib->search(profile_schema(), SECRET_SEARCH_ALL, wait.cancellable(), &raw, "service",
                                  service.c_str(), nullptr);
    ErrorPtr error(raw, {lib});
    if (!error) break;
    if (found) lib->list_free_full(found, lib->object_unref);
    if (attempt == SEARCH_TRIES || wait.expired()) return wait.failure(error.get());
  }
  for (GList* at = found; at; at = at->next) {
    GHashTable* attributes = lib->attributes(static_cast<SecretRetrievable*>(at->data));
    const auto* value = attributes ? static_cast<const char*>(lib->table_lookup(attributes, "account")) : nullptr;
    // The Secret Service's items say whether their keyring is locked; any
    // other kind of item (a sandbox's file keyring) has no lock of its own.
    auto* instance = static_cast<GTypeInstance*>(at->data);
    const bool locked =
        lib->is_a(instance, lib->item_type()) && lib->item_locked(reinterpret_cast<SecretItem*>(at->data));
    visit(FoundItem{std::string(value ? value : ""), locked});
    if (attributes) lib->table_unref(attributes);
  }
  if (found) lib->list_free_full(found, lib->object_unref);
  return ok_status();
}

}  // namespace

std::string keychain_error_text(std::string_view message) { return "macOS Keychain: " + std::string(message); }

Status store_profile_secret(std::string_view service, std::string_view account, std::string_view data,
                            std::string_view label_text, KeychainLimit limit) {
  TRY_ASSIGN(const SecretLibrary* lib, secret_library());
  const std::string service_text(service), account_text(account);
  const std::string label = label_text.empty() ? "Pellark login profile " + account_text : std::string(label_text);
  ValuePtr value(lib->value_new(data.data(), static_cast<gssize>(data.size()), "application/json"), {lib});
  const KeychainWait wait(lib, limit);
  GError* raw = nullptr;
  // Storing under the same attributes replaces the item's data.
  gboolean stored =
      lib->store(profile_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), wait.cancellable(), &raw,
                 "service", service_text.c_str(), "account", account_text.c_str(), nullptr);
  ErrorPtr error(raw, {lib});
  if (!stored || error) return wait.failure(error.get());
  return ok_status();
}

Result<std::string> read_profile_secret(std::string_view service, std::string_view account, KeychainLimit limit) {
  TRY_ASSIGN(const SecretLibrary* lib, secret_library());
  const std::string service_text(service), account_text(account);
  const KeychainWait wait(lib, limit);
  GError* raw = nullptr;
  ValuePtr value(lib->lookup(profile_schema(), wait.cancellable(), &raw, "service", service_text.c_str(), "account",
                             account_text.c_str(), nullptr),
                 {lib});
  ErrorPtr error(raw, {lib});
  if (error) return wait.failure(error.get());
  if (!value) return Error{keychain_error_text("The item could not be found in the keyring.")};
  gsize length = 0;
  const gchar* bytes = lib->value_get(value.get(), &length);
  return std::string(bytes ? bytes : "", length);
}

Status delete_profile_secret(std::string_view service, std::string_view account, KeychainLimit limit) {
  TRY_ASSIGN(const SecretLibrary* lib, secret_library());
  const std::string service_text(service), account_text(account);
  const KeychainWait wait(lib, limit);
  GError* raw = nullptr;
  // FALSE without an error means nothing matched among the unlocked items:
  // the item is gone, or it lies in a locked keyring, which the search
  // below tells.
  lib->clear(profile_schema(), wait.cancellable(), &raw, "service", service_text.c_str(), "account",
             account_text.c_str(), nullptr);
  ErrorPtr error(raw, {lib});
  if (error) return wait.failure(error.get());
  bool stays = false, stays_locked = false;
  TRY(search_items(lib, wait, service_text, &account_text, [&](const FoundItem& item) {
    stays = true;
    stays_locked = stays_locked || item.locked;
  }));
  if (stays_locked) return Error{keychain_error_text("the keyring that holds the item is locked")};
  // An unlocked item after the clear was written again in between, by a
  // call outside this one's order (another program on the same keyring).
  if (stays) return Error{keychain_error_text("the item was stored again while it was being removed")};
  return ok_status();
}

Result<std::vector<std::string>> profile_secret_accounts(std::string_view service, KeychainLimit limit) {
  TRY_ASSIGN(const SecretLibrary* lib, secret_library());
  const KeychainWait wait(lib, limit);
  std::vector<std::string> accounts;
  TRY(search_items(lib, wait, std::string(service), nullptr,
                   [&](const FoundItem& item) { accounts.push_back(item.account); }));
  return accounts;
}

}  // namespace pellark
