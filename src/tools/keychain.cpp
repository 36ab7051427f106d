#include "tools/keychain.hpp"

#include <libsecret/secret.h>

#include <memory>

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

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

Error keychain_failure(const GError* error) {
  if (error && error->message && *error->message) return Error{keychain_error_text(error->message)};
  return Error{keychain_error_text("error code " + std::to_string(error ? error->code : -1))};
}

}  // namespace

std::string keychain_error_text(std::string_view message) { return "macOS Keychain: " + std::string(message); }

Status store_profile_secret(std::string_view service, std::string_view account, std::string_view data) {
  const std::string service_text(service), account_text(account);
  const std::string label = "Pellark login profile " + account_text;
  ValuePtr value(secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/json"));
  GError* raw = nullptr;
  // Storing under the same attributes replaces the item's data.
  gboolean stored = secret_password_store_binary_sync(profile_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                      value.get(), nullptr, &raw, "service", service_text.c_str(),
                                                      "account", account_text.c_str(), nullptr);
  ErrorPtr error(raw);
  if (!stored || error) return keychain_failure(error.get());
  return ok_status();
}

Result<std::string> read_profile_secret(std::string_view service, std::string_view account) {
  const std::string service_text(service), account_text(account);
  GError* raw = nullptr;
  ValuePtr value(secret_password_lookup_binary_sync(profile_schema(), nullptr, &raw, "service", service_text.c_str(),
                                                    "account", account_text.c_str(), nullptr));
  ErrorPtr error(raw);
  if (error) return keychain_failure(error.get());
  if (!value) return Error{keychain_error_text("The item could not be found in the keyring.")};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::string(bytes ? bytes : "", length);
}

Status delete_profile_secret(std::string_view service, std::string_view account) {
  const std::string service_text(service), account_text(account);
  GError* raw = nullptr;
  // FALSE without an error means nothing matched: the item is already gone.
  secret_password_clear_sync(profile_schema(), nullptr, &raw, "service", service_text.c_str(), "account",
                             account_text.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return keychain_failure(error.get());
  return ok_status();
}

}  // namespace pellark
