#include "crawl/renderer_access.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

#include "crawl/client_pool.hpp"
#include "crawl/proxy_pool.hpp"
#include "lib/json.hpp"
#include "lib/random_text.hpp"
#include "lib/url.hpp"

namespace pellark {
namespace {

constexpr std::size_t MIN_SECRET_CHARS = 32;
constexpr std::size_t NONCE_BYTES = 32;

// Asks the peer of `connection` (new, or not yet used) for its proof.
Status challenge(HttpConnection& connection, const std::string& base, std::string_view secret) {
  const std::string url = base + "/challenge";
  auto parsed = Url::try_parse(url);
  if (!parsed) return Error{"Invalid renderer URL: " + mask_url_userinfo(url)};
  auto random = random_hex(NONCE_BYTES);
  if (!random.ok()) return Error{"no random nonce for the renderer challenge"};
  const std::string nonce = std::move(random).value();

  HttpClientOptions options;
  options.cookie_store = false;
  options.timeout = RENDERER_CHALLENGE_TIMEOUT;
  TRY_ASSIGN(HttpClient client, HttpClient::create(std::move(options)));
  HttpRequest request = json_post(url, "{\"nonce\":\"" + nonce + "\"}");
  request.local_service = true;
  auto reply = connection.send(client, request);
  if (!reply) return Error{reply.error()};

  const std::string refused =
      "the service at " + mask_url_userinfo(base) + " did not prove that it is Pellark's renderer";
  if (reply->status < 200 || reply->status > 299 || reply->body_error) return Error{refused};
  auto json = parse_json(response_text(*reply));
  const JsonValue* proof = json ? json->find("proof") : nullptr;
  const std::string* given = proof ? proof->to_string() : nullptr;
  const std::string expected = renderer_proof(secret, parsed->host(), nonce);
  if (given == nullptr || given->size() != expected.size() ||
      CRYPTO_memcmp(given->data(), expected.data(), expected.size()) != 0)
    return Error{refused};
  return {};
}

}  // namespace

std::string default_renderer_url() {
  std::uint16_t port = DEFAULT_RENDERER_PORT;
  if (const char* text = std::getenv("PELLARK_RENDERER_PORT"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end == '\0' && value >= 1 && value <= 65535) port = static_cast<std::uint16_t>(value);
  }
  return "http://127.0.0.1:" + std::to_string(port) + "/render";
}

std::optional<std::string> renderer_secret() {
  const char* text = std::getenv("PELLARK_RENDERER_SECRET");
  if (text == nullptr) return std::nullopt;
  std::string secret(text);
  if (secret.size() < MIN_SECRET_CHARS) return std::nullopt;
  return secret;
}

std::string renderer_proof(std::string_view secret, std::string_view host, std::string_view nonce) {
  std::string message = "pellark-renderer-proof\n";
  message += host;
  message += '\n';
  message += nonce;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &size);
  return hex_text(mac, size);
}

HttpResult send_to_renderer(const HttpClient& client, std::string_view renderer_url, HttpRequest request,
                            bool interactive) {
  auto secret = renderer_secret();
  if (!secret) return Error{"no secret is shared with the renderer (set PELLARK_RENDERER_SECRET)"};
  const std::string base = renderer_base(renderer_url);
  request.headers.push_back({"Authorization", "Bearer " + *secret});
  if (interactive) request.headers.push_back({"X-Pellark-Priority", "interactive"});
  request.local_service = true;
  constexpr int ATTEMPTS = 2;
  HttpResult reply = Error{CONNECTION_LOST_TEXT};
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    HttpConnection connection;
    TRY(challenge(connection, base, *secret));
    reply = connection.send(client, request);
    if (reply.ok() || reply.error() != CONNECTION_LOST_TEXT) return reply;
  }
  return reply;
}

}  // namespace pellark
