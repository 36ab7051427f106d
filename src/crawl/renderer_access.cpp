#include "crawl/renderer_access.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <map>

#include "crawl/client_pool.hpp"
#include "lib/guarded.hpp"
#include "lib/json.hpp"
#include "lib/random_text.hpp"
#include "lib/url.hpp"

namespace pellark {
namespace {

constexpr std::size_t MIN_SECRET_CHARS = 32;
constexpr std::size_t NONCE_BYTES = 32;

using Clock = std::chrono::steady_clock;

// Renderer base -> until when its proof holds.
Guarded<std::map<std::string, Clock::time_point>>& proofs() {
  static Guarded<std::map<std::string, Clock::time_point>> map;
  return map;
}

bool proven_recently(const std::string& base) {
  auto map = proofs().lock();
  if (!map) return false;
  auto it = (*map)->find(base);
  return it != (*map)->end() && Clock::now() < it->second;
}

void record_proof(const std::string& base) {
  if (auto map = proofs().lock()) (**map)[base] = Clock::now() + RENDERER_PROOF_LIFETIME;
}

Status challenge(const std::string& base, std::string_view secret) {
  const std::string url = base + "/challenge";
  auto parsed = Url::try_parse(url);
  if (!parsed) return Error{"Invalid renderer URL: " + url};
  auto random = random_hex(NONCE_BYTES);
  if (!random.ok()) return Error{"no random nonce for the renderer challenge"};
  const std::string nonce = std::move(random).value();

  HttpClientOptions options;
  options.cookie_store = false;
  options.timeout = RENDERER_CHALLENGE_TIMEOUT;
  TRY_ASSIGN(HttpClient client, HttpClient::create(std::move(options)));
  HttpRequest request = json_post(url, "{\"nonce\":\"" + nonce + "\"}");
  request.local_service = true;
  auto reply = http_send(client, request);
  if (!reply) return Error{reply.error()};

  const std::string refused = "the service at " + base + " did not prove that it is Pellark's renderer";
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

Result<std::vector<HttpHeader>> renderer_call_headers(std::string_view renderer_url, bool interactive) {
  auto secret = renderer_secret();
  if (!secret) return Error{"no secret is shared with the renderer (set PELLARK_RENDERER_SECRET)"};
  const std::string base = renderer_base(renderer_url);
  if (!proven_recently(base)) {
    TRY(challenge(base, *secret));
    record_proof(base);
  }
  std::vector<HttpHeader> headers;
  headers.push_back({"Authorization", "Bearer " + *secret});
  if (interactive) headers.push_back({"X-Pellark-Priority", "interactive"});
  return headers;
}

void forget_renderer_proofs() {
  if (auto map = proofs().lock()) (*map)->clear();
}

}  // namespace pellark
