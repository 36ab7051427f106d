/*
 * Builds the application's fixed description from built-in constants and two environment settings.
 * It checks that the update address is an https URL and that the release key parses. A variant
 * runs the same build on a new thread with an 8 MiB stack and joins that thread before handing
 * back its result.
 */
#include "app/app_context.hpp"

#include <pthread.h>

#include <cstdlib>
#include <optional>

#include "app/navigation.hpp"
#include "app/page_policy.hpp"
#include "app/setup.hpp"
#include "lib/url.hpp"

namespace pellark {

namespace {

constexpr const char* BUILT_IN_UPDATE_MANIFEST = "https://orvantis.com/api/pellark/releases/latest.json";
// The release key's public half (the key file, base64-encoded). A build can
// name another with -DPELLARK_UPDATER_PUBKEY=….
#ifndef PELLARK_UPDATER_PUBKEY
#define PELLARK_UPDATER_PUBKEY                                                                                   \
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNUQwOTk4NDFFQ0ZDM0JDQwpSV1RNTy96c1FaZ0pYZDRnbFh6c3dobXQ5" \
  "ZnhZRTFNMUU4TVBTL0JlQlZueWZ5MkJTa3RsNFhvYwo="
#endif

constexpr std::size_t CONTEXT_STACK_BYTES = 8 * 1024 * 1024;

// A variable that is unset or set to an empty string both give the fallback, so an empty
// PELLARK_UPDATE_URL keeps the built-in manifest.
std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// Here this only validates: build_app_context discards the origin and keeps the endpoint as given,
// path included.
Result<std::string> https_origin(const std::string& text, const char* what) {
  auto url = Url::parse(text);
  if (!url.ok()) return Error{std::string(what) + " is not a valid URL: " + url.error()};
  if (url->scheme() != "https" || url->hostname().empty()) return Error{std::string(what) + " must be an https URL"};
  return url->origin();
}

}  // namespace

Result<AppContext> build_app_context() {
  AppContext context;
  context.version = PELLARK_VERSION;
  context.identifier = APP_IDENTIFIER;
  context.window.url = std::string(APP_ORIGIN) + "/index.html";
  TRY_ASSIGN(context.gateway_origin, gateway_origin_setting());
  context.content_security_policy = page_content_security_policy(context.gateway_origin);
  context.updater.endpoint = setting("PELLARK_UPDATE_URL", BUILT_IN_UPDATE_MANIFEST);
  TRY(https_origin(context.updater.endpoint, "PELLARK_UPDATE_URL"));
  context.updater.pubkey = PELLARK_UPDATER_PUBKEY;
  // The key is parsed only so that a malformed one is rejected at start-up; the context keeps the
  // base64 text itself.
  TRY(parse_minisign_public_key(context.updater.pubkey));
  context.updater.current_version = context.version;
  return context;
}

Result<AppContext> build_app_context_on_large_stack() {
  struct Job {
    std::optional<Result<AppContext>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, CONTEXT_STACK_BYTES);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        // `job` lives on the calling thread's stack; writing it from here holds only because the
        // caller joins before reading it.
        static_cast<Job*>(arg)->result.emplace(build_app_context());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  // When creation fails the function never ran, so the empty `job.result` is never read.
  if (rc != 0) return Error{"unable to create thread with 8MiB stack"};
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace pellark
