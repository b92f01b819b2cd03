// HMAC-SHA256 as the platform layer computes it (OpenSSL on POSIX, CNG on
// Windows), checked against the published test vectors so that both builds
// are known to sign links alike.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace {

std::string repeat(char byte, std::size_t count) {
  return std::string(count, byte);
}

std::string to_hex(const std::array<std::uint8_t, 32>& mac) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : mac) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

struct Case {
  std::string_view name;
  std::string key;
  std::string data;
  // The expected MAC in hexadecimal; shorter for a truncated test case, in
  // which only that many leading digits are compared.
  std::string_view want;
};

// RFC 4231, section 4.
const Case kRfc4231[] = {
    {"case 1", repeat('\x0b', 20), "Hi There",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"case 2: key shorter than the output", "Jefe", "what do ya want for nothing?",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {"case 3: combined length above the block size", repeat('\xaa', 20), repeat('\xdd', 50),
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {"case 4",
     "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
     "\x17\x18\x19",
     repeat('\xcd', 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    {"case 5: truncated to 128 bits", repeat('\x0c', 20), "Test With Truncation",
     "a3b6167473100ee06e0c796c2955552b"},
    {"case 6: key larger than the block", repeat('\xaa', 131),
     "Test Using Larger Than Block-Size Key - Hash Key First",
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {"case 7: key and data larger than the block", repeat('\xaa', 131),
     "This is a test using a larger than block-size key and a larger than block-size data. The "
     "key needs to be hashed before being used by the HMAC algorithm.",
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
};

TEST(HmacSha256, Rfc4231TestCases) {
  for (const Case& c : kRfc4231) {
    SCOPED_TRACE(c.name);
    const std::string_view data = c.data;
    const std::array<std::string_view, 1> whole = {data};
    EXPECT_EQ(to_hex(platform::hmac_sha256(c.key, whole).value()).substr(0, c.want.size()), c.want);

    // The same message fed in pieces, one of them empty, as a link is signed.
    const std::size_t half = data.size() / 2;
    const std::array<std::string_view, 3> split = {data.substr(0, half), std::string_view(),
                                                   data.substr(half)};
    EXPECT_EQ(to_hex(platform::hmac_sha256(c.key, split).value()).substr(0, c.want.size()), c.want);
  }
}

}  // namespace
