// Who the core treats as its renderer, and how it calls it. The renderer
// serves only callers holding a per-run secret that it shares with the core
// (PELLARK_RENDERER_SECRET, set by whoever starts both). The core sends that
// secret, and anything else (page URLs, crawl headers, login values, PAC
// scripts), only over a connection on which the peer has just proved that it
// holds the secret: a random nonce goes to "{renderer base}/challenge" and the
// answer must be HMAC-SHA256(secret, "pellark-renderer-proof\n{host}\n{nonce}")
// in hex, the host being the URL's host and port as sent in the Host header.
// The call then follows on that same connection, never on another: a
// program that takes the renderer's port after the renderer has gone gets a
// challenge it cannot answer, and nothing else. No proof outlives its call.
//
// The renderer's address, when no call names one, follows
// PELLARK_RENDERER_PORT, the setting that also moves the service.
//
// Thread-safety: every function may be called from any thread; nothing is
// shared between calls.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/http.hpp"
#include "lib/result.hpp"

namespace pellark {

inline constexpr std::uint16_t DEFAULT_RENDERER_PORT = 18081;
// The challenge is answered at once by a real renderer.
inline constexpr std::chrono::milliseconds RENDERER_CHALLENGE_TIMEOUT{10000};

// "http://127.0.0.1:{port}/render" with the port of PELLARK_RENDERER_PORT
// (a whole number 1 to 65535), else 18081.
std::string default_renderer_url();

// The shared secret, or nothing when PELLARK_RENDERER_SECRET is unset or
// shorter than 32 characters. Never logged, never shown.
std::optional<std::string> renderer_secret();

// The proof the renderer must give for `nonce` asked at `host`.
std::string renderer_proof(std::string_view secret, std::string_view host, std::string_view nonce);

// Sends `request` to the renderer at `renderer_url` (its "/render" URL or
// base): on a new connection the peer answers the challenge (a request that
// carries none of `client`'s headers), then `request` goes over that same
// connection with `client`'s options, the secret as a bearer token and, for
// `interactive` calls (a person waits: inspection, screenshots, session
// capture, PAC), the priority mark. When the connection is gone between the
// two, nothing is sent and the whole is tried once more. Failures: "no
// secret is shared with the renderer (set PELLARK_RENDERER_SECRET)", the
// client's text when the challenge or the call gets no answer, "the service
// at {base} did not prove that it is Pellark's renderer".
HttpResult send_to_renderer(const HttpClient& client, std::string_view renderer_url, HttpRequest request,
                            bool interactive);

}  // namespace pellark
