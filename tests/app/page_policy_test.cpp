// The page's policy and the gateway origin setting it is built from.
#include "app/page_policy.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pellark {
namespace {

TEST(PagePolicy, GatewayOriginAcceptsHttpsOriginsOnly) {
  struct Case {
    const char* given;
    const char* origin;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://127.0.0.1:18443", "https://127.0.0.1:18443"},
      {"https://127.0.0.1:18443/", "https://127.0.0.1:18443"},
      {"https://GW.Example.test", "https://gw.example.test"},
      {"https://gw.example.test:443", "https://gw.example.test"},
      {"https://[::1]:8443", "https://[::1]:8443"},
      {"http://127.0.0.1:18443", nullptr},
      {"https://127.0.0.1:18443/pellark/api", nullptr},
      {"https://user:pw@gw.example.test", nullptr},
      {"https://gw.example.test/?q=1", nullptr},
      {"https://gw.example.test/#x", nullptr},
      {"https://gw.example.test;script-src", nullptr},
      {"https://gw.example.test,evil.test", nullptr},
      {"gw.example.test", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto origin = gateway_origin_of(c.given);
    if (c.origin) {
      ASSERT_TRUE(origin.ok()) << c.given << ": " << origin.error();
      EXPECT_EQ(*origin, c.origin) << c.given;
    } else {
      EXPECT_FALSE(origin.ok()) << c.given << " gave " << *origin;
    }
  }
}

TEST(PagePolicy, SettingDefaultsToTheStandInAndNamesTheVariableOnError) {
  unsetenv("PELLARK_GATEWAY_URL");
  EXPECT_EQ(*gateway_origin_setting(), "https://127.0.0.1:18443");
  setenv("PELLARK_GATEWAY_URL", "https://gw.example.test/", 1);
  EXPECT_EQ(*gateway_origin_setting(), "https://gw.example.test");
  setenv("PELLARK_GATEWAY_URL", "http://gw.example.test", 1);
  auto refused = gateway_origin_setting();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "PELLARK_GATEWAY_URL: the gateway must be an https URL");
  unsetenv("PELLARK_GATEWAY_URL");
}

TEST(PagePolicy, ConnectSrcIsSelfPlusTheGateway) {
  EXPECT_EQ(page_content_security_policy("https://127.0.0.1:18443"),
            "default-src 'self'; base-uri 'none'; connect-src 'self' https://127.0.0.1:18443; "
            "font-src 'self' data:; frame-ancestors 'none'; img-src 'self' blob: data:; object-src 'none'; "
            "style-src 'self' 'unsafe-inline'");
  EXPECT_NE(page_content_security_policy("").find("connect-src 'self'; "), std::string::npos);
}

}  // namespace
}  // namespace pellark
