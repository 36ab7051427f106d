/*
 * Checks that hex_text writes two lowercase hex digits per byte, and nothing for zero bytes, and
 * that random_hex gives two digits per requested byte.
 */
#include "lib/random_text.hpp"

#include <gtest/gtest.h>

namespace pellark {
namespace {

TEST(RandomText, HexTextWritesTwoLowerCaseDigitsPerByte) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(hex_text(bytes, sizeof bytes), "000fa5ff");
  EXPECT_EQ(hex_text(bytes, 0), "");
}

TEST(RandomText, RandomHexHasTheAskedLengthAndDiffersEachTime) {
  auto first = random_hex(16);
  auto second = random_hex(16);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first.value().size(), 32u);
  EXPECT_EQ(first.value().find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two equal 128-bit draws would point at a repeated source, not chance.
  EXPECT_NE(first.value(), second.value());
}

}  // namespace
}  // namespace pellark
