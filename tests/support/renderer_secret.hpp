// The secret a test process shares with its renderers, real or stand-in, and
// the challenge answer a stand-in gives to prove it holds it.
//
//   test::FixtureServer renderer("127.0.0.211");
//   test::answer_renderer_challenge(renderer);   // "/challenge", "//challenge"
//   renderer.page("/resolve-pac", ...);
//
// The secret is put into PELLARK_RENDERER_SECRET before main runs (while the
// process has one thread), unless the environment already holds one, so the
// core under test and every renderer it starts read the same value.
//
// Thread-safety: the secret is fixed before main; the challenge handler may
// run on any server thread.
#pragma once

#include <openssl/rand.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "../support/http_fixture.hpp"
#include "crawl/renderer_access.hpp"
#include "lib/json.hpp"

namespace pellark::test {

inline const std::string& renderer_test_secret() {
  static const std::string secret = [] {
    if (auto existing = renderer_secret()) return *existing;
    unsigned char bytes[24];
    RAND_bytes(bytes, sizeof bytes);
    std::string text = "test-";
    for (unsigned char b : bytes) text += "0123456789abcdef"[b >> 4], text += "0123456789abcdef"[b & 0xf];
    ::setenv("PELLARK_RENDERER_SECRET", text.c_str(), 1);
    return text;
  }();
  return secret;
}

inline const bool RENDERER_SECRET_READY = (renderer_test_secret(), true);

// Answers the renderer challenge at each of `paths` the way the real service
// does (for the Host the request named).
inline void answer_renderer_challenge(FixtureServer& server,
                                      std::initializer_list<const char*> paths = {"/challenge", "//challenge"}) {
  for (const char* path : paths) {
    server.on(path, [](const httplib::Request& req, httplib::Response& res) {
      auto body = parse_json(req.body);
      const JsonValue* nonce = body ? body->find("nonce") : nullptr;
      if (nonce == nullptr || nonce->to_string() == nullptr) {
        res.status = 400;
        return;
      }
      const std::string proof = renderer_proof(renderer_test_secret(), req.get_header_value("Host"), nonce->string());
      res.set_content("{\"proof\":\"" + proof + "\"}", "application/json");
    });
  }
}

}  // namespace pellark::test
