/*
 * Tests the outbound destination check. It covers validate_public_url on parsed URLs with a
 * fixed-table resolver, is_refused_address over a shared JSON case file, the
 * ALLOW_PRIVATE_OUTBOUND switch, the system resolver, and outbound_address_allowed on raw socket
 * addresses. EnvScope sets the switch for one block and puts back the previous state when the
 * block ends, so no test leaks the setting into another. table_resolver can count its calls, which
 * shows which URLs reached name resolution at all.
 */
#include "crawl/outbound.hpp"
#include "lib/json.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace pellark {
namespace {

// The refusal names the setting that lifts it.
constexpr const char* REFUSED =
    "Private, local and special-use destinations are not allowed. To allow them, start Pellark with "
    "ALLOW_PRIVATE_OUTBOUND=true in its environment.";

// Sets ALLOW_PRIVATE_OUTBOUND for one scope and restores the previous state.
class EnvScope {
 public:
  // The old value is saved before anything changes. A null value removes the variable, so the code
  // under test sees it unset rather than empty.
  explicit EnvScope(const char* value) {
    if (const char* old = std::getenv("ALLOW_PRIVATE_OUTBOUND")) old_ = old;
    if (value)
      setenv("ALLOW_PRIVATE_OUTBOUND", value, 1);
    else
      unsetenv("ALLOW_PRIVATE_OUTBOUND");
  }
  ~EnvScope() {
    if (old_)
      setenv("ALLOW_PRIVATE_OUTBOUND", old_->c_str(), 1);
    else
      unsetenv("ALLOW_PRIVATE_OUTBOUND");
  }

 private:
  // Empty when the variable was unset on entry, so the destructor unsets it instead of setting it
  // to an empty string.
  std::optional<std::string> old_;
};

// A resolver over a fixed table; names not in it fail to resolve.
HostResolver table_resolver(std::map<std::string, std::vector<std::string>> table, int* calls = nullptr) {
  // The table is moved into the resolver, which owns its copy. `calls` must outlive the resolver.
  // The port is ignored.
  return [table = std::move(table), calls](const std::string& host, std::uint16_t) -> Result<std::vector<IpAddress>> {
    if (calls) ++*calls;
    auto it = table.find(host);
    // Only missing names fail. A name mapped to an empty list resolves to no addresses, and the
    // cases expect that to be refused (empty.test).
    if (it == table.end()) return Error{"no such host"};
    std::vector<IpAddress> out;
    for (const auto& text : it->second) {
      IpAddress ip;
      EXPECT_TRUE(IpAddress::parse(text, ip)) << text;
      out.push_back(ip);
    }
    return out;
  };
}

// A URL that does not parse fails the test and returns "unparsed", so it can never equal an
// expected outcome.
std::string check(const std::string& text, const HostResolver& resolver) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url) << text;
  if (!url) return "unparsed";
  auto r = validate_public_url(*url, resolver);
  return r ? "ok" : r.error();
}

// Scheme and credentials are judged before the host is resolved. One refused address among several
// refuses the whole host (mixed.test).
TEST(Outbound, ChecksSchemeCredentialsAndAddresses) {
  EnvScope env(nullptr);
  int calls = 0;
  const auto resolver = table_resolver({{"public.test", {"93.184.216.34"}},
                                        {"mixed.test", {"93.184.216.34", "10.1.2.3"}},
                                        {"cgnat.test", {"100.64.0.1"}},
                                        {"mapped.test", {"::ffff:10.0.0.1"}},
                                        {"mapped-public.test", {"::ffff:93.184.216.34"}},
                                        {"v6.test", {"2606:2800:220:1::1"}},
                                        {"empty.test", {}}},
                                       &calls);
  const std::pair<const char*, const char*> cases[] = {
      {"HTTP://public.test/", "ok"},
      {"https://v6.test:8443/x", "ok"},
      {"ftp://public.test/", "Only HTTP(S) URLs are allowed"},
      {"file:///etc/passwd", "Only HTTP(S) URLs are allowed"},
      {"http://user@public.test/", "URLs with embedded credentials are not allowed"},
      {"http://:secret@public.test/", "URLs with embedded credentials are not allowed"},
      {"http://nowhere.test/", "URL hostname could not be resolved"},
      {"http://empty.test/", REFUSED},
      {"http://mixed.test/", REFUSED},
      {"http://cgnat.test/", REFUSED},
      // Mapped IPv6 addresses are judged by the IPv4 address inside.
      {"http://mapped.test/", REFUSED},
      {"http://mapped-public.test/", "ok"},
      {"http://[::ffff:127.0.0.1]/", REFUSED},
      // Literal addresses never reach the resolver.
      {"http://0.0.0.0/", REFUSED},
      {"http://255.255.255.255/", REFUSED},
      {"http://0.1.2.3/", REFUSED},
      {"http://93.184.216.34/", "ok"},
      {"http://127.1/", REFUSED},
      {"http://0x7f000001/", REFUSED},
      {"http://[::1]/", REFUSED},
      {"http://[::]/", REFUSED},
      {"http://[fe80::1]/", REFUSED},
      {"http://[fd00::1]/", REFUSED},
      {"http://[ff02::1]/", REFUSED},
      {"http://[2001:db8::1]/", REFUSED},
      {"http://[2606:2800:220:1::1]/", "ok"},
      {"http://[fec0::1]/", "ok"},
      {"http://[64:ff9b::a00:1]/", REFUSED},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(check(url, resolver), expected) << url;
  // Eight calls: public.test via the HTTP case, v6.test, nowhere.test, empty.test, mixed.test,
  // cgnat.test, mapped.test and mapped-public.test. The ftp and credential cases stop before
  // resolving.
  EXPECT_EQ(calls, 8);  // only the named hosts with an http(s) scheme and no credentials
}

// The cases the renderer's proxy runs too: one address of each refused
// block, the reachable exceptions inside them, edges, public addresses.
TEST(Outbound, AddressClasses) {
  // Without any blocks, every case expected to be allowed would pass trivially.
  ASSERT_GT(special_address_block_count(), 0u);
  std::ifstream in(std::string(PELLARK_SOURCE_DIR) + "/tests/data/special_address_cases.json", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto json = parse_json(text);
  ASSERT_TRUE(json.ok()) << json.error();
  // Each case is a two-element array: the address text, then whether it must be refused. The floor
  // of 60 cases catches a file that lost most of its entries.
  const auto& cases = json->find("cases")->array_items();
  ASSERT_GT(cases.size(), 60u);
  for (const JsonValue& c : cases) {
    const std::string& address = c.array_items().at(0).string();
    IpAddress ip;
    ASSERT_TRUE(IpAddress::parse(address, ip)) << address;
    EXPECT_EQ(is_refused_address(ip), c.array_items().at(1).boolean()) << address;
  }
}

// Only the exact text "true" turns the check off. When it is on, even a name the resolver cannot
// find passes, so resolution is skipped.
TEST(Outbound, EnvironmentSwitchIsExactlyTrue) {
  const auto resolver = table_resolver({});
  {
    EnvScope env("true");
    EXPECT_EQ(check("http://127.0.0.1/", resolver), "ok");
    EXPECT_EQ(check("http://unresolvable.test/", resolver), "ok");
    // Credentials and schemes are judged before the switch.
    EXPECT_EQ(check("http://u:p@127.0.0.1/", resolver), "URLs with embedded credentials are not allowed");
    EXPECT_EQ(check("ftp://127.0.0.1/", resolver), "Only HTTP(S) URLs are allowed");
  }
  for (const char* value : {"TRUE", "true ", "1", ""}) {
    EnvScope env(value);
    EXPECT_EQ(check("http://127.0.0.1/", resolver), REFUSED) << "<" << value << ">";
  }
}

// This call uses the overload without a resolver argument, so the name goes through the system's
// own lookup.
TEST(Outbound, SystemResolverSeesLoopbackNames) {
  EnvScope env(nullptr);
  // "localhost" resolves from the hosts file: no packet leaves the machine.
  auto r = validate_public_url(*Url::parse("http://localhost:8080/"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), REFUSED);
}

TEST(Outbound, ConnectTimeClassifier) {
  // The IPv6 socket address is built from the parsed IpAddress's 16 bytes. This gives a mapped
  // loopback address that must be refused like its IPv4 form.
  sockaddr_in6 mapped{};
  mapped.sin6_family = AF_INET6;
  IpAddress ip;
  ASSERT_TRUE(IpAddress::parse("::ffff:127.0.0.1", ip));
  std::memcpy(&mapped.sin6_addr, ip.bytes.data(), 16);
  sockaddr_in pub{};
  pub.sin_family = AF_INET;
  // htonl puts the address in network byte order, as sockaddr_in requires.
  pub.sin_addr.s_addr = htonl(0x5DB8D822);  // 93.184.216.34
  {
    EnvScope env(nullptr);
    EXPECT_FALSE(outbound_address_allowed(reinterpret_cast<sockaddr*>(&mapped)));
    EXPECT_TRUE(outbound_address_allowed(reinterpret_cast<sockaddr*>(&pub)));
  }
  // The switch also governs the connect-time check, so the mapped loopback address is allowed once
  // it is on.
  EnvScope env("true");
  EXPECT_TRUE(outbound_address_allowed(reinterpret_cast<sockaddr*>(&mapped)));
}

}  // namespace
}  // namespace pellark
