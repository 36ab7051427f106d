#include "crawl/page_extraction.hpp"

#include <gtest/gtest.h>

#include "crawl/siphash.hpp"

namespace pellark {
namespace {

TEST(SipHash, MatchesPublishedSipHash24Vectors) {
  // Key 00..0f; messages 00, 01, .. of the given length.
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  struct Case {
    std::size_t length;
    std::uint64_t expected;
  };
  for (const Case& c : {Case{0, 0x726fdb47dd0e0e31ULL}, Case{15, 0xa129ca6149be45e5ULL}}) {
    std::string message;
    for (std::size_t i = 0; i < c.length; ++i) message.push_back(static_cast<char>(i));
    SipHasher24 one_shot(k0, k1);
    one_shot.write(message);
    EXPECT_EQ(one_shot.finish(), c.expected) << c.length;
    SipHasher24 streamed(k0, k1);  // fed byte by byte across block boundaries
    for (char ch : message) streamed.write(&ch, 1);
    EXPECT_EQ(streamed.finish(), c.expected) << c.length;
  }
}

TEST(ContentFingerprints, KnownAnswers) {
  struct Case {
    std::string text, hash, fingerprint;
  };
  const Case cases[] = {
      {"", "30406ea523c53def", "ffffffffffffffff"},
      {"hello world", "7161eb5598bec7cf", "e037d76bab1beefd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_hash(c.text), c.hash) << c.text;
    EXPECT_EQ(simhash(c.text), c.fingerprint) << c.text;
  }
}

}  // namespace
}  // namespace pellark
