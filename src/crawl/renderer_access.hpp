// Who the core treats as its renderer, and how it calls it. The renderer
// serves only callers holding a per-run secret that it shares with the core
// (PELLARK_RENDERER_SECRET, set by whoever starts both). The core sends that
// secret, and anything else (page URLs, crawl headers, login values, PAC
// scripts), only to a renderer that has first proved it holds the secret: a
// random nonce goes to "{renderer base}/challenge" and the answer must be
// HMAC-SHA256(secret, "pellark-renderer-proof\n{host}\n{nonce}") in hex, the
// host being the URL's host and port as sent in the Host header. A proof is
// kept for a short while per renderer base.
//
// The renderer's address, when no call names one, follows
// PELLARK_RENDERER_PORT, the setting that also moves the service.
//
// Thread-safety: every function may be called from any thread; the proof
// cache sits behind its own lock, held only to read or write one entry.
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
// How long a renderer's proof is trusted before it is asked again.
inline constexpr std::chrono::seconds RENDERER_PROOF_LIFETIME{15};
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

// Makes sure the renderer at `renderer_url` (its "/render" URL or base)
// holds the secret, asking it unless a proof of the last
// RENDERER_PROOF_LIFETIME is on record. Answers the headers every call to
// it carries: the secret as a bearer token and, for `interactive` calls (a
// person waits: inspection, screenshots, session capture, PAC), the priority
// mark. Failures: "no secret is shared with the renderer (set
// PELLARK_RENDERER_SECRET)", the client's text when the challenge gets no
// answer, "the service at {base} did not prove that it is Pellark's
// renderer".
Result<std::vector<HttpHeader>> renderer_call_headers(std::string_view renderer_url, bool interactive);

// Forgets every recorded proof (tests).
void forget_renderer_proofs();

}  // namespace pellark
