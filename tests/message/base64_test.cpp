#include "message/base64.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

struct DecodeCase {
  std::string_view name, input;
  std::optional<std::string_view> want;  // nothing: undecodable
};

const DecodeCase kDecodes[] = {
    {"empty", "", ""},
    {"line breaks only", "\r\n\r\n", ""},
    {"three bytes", "TWFu", "Man"},
    {"one pad", "TWE=", "Ma"},
    {"two pads", "TQ==", "M"},
    {"all bit patterns", "AP8Q7w==", "\x00\xff\x10\xef"sv},
    {"wrapped at four with LF", "TW\nFu\nTQ\n==\n", "ManM"},
    {"wrapped with CR LF, blanks and tabs", " TWFu\r\n\tTWFu \r\n", "ManMan"},
    {"padding missing", "TWE", std::nullopt},
    {"a lone character", "TWFuT", std::nullopt},
    {"vertical tab", "TW\vFu", std::nullopt},
    {"form feed", "TWFu\f", std::nullopt},
    {"two blocks joined", "TQ==TQ==", std::nullopt},
    {"data after padding across a line break", "TQ==\r\nTWFu", std::nullopt},
    {"= inside a group", "TQ=a", std::nullopt},
    {"three pads", "T===", std::nullopt},
    {"pads only", "====", std::nullopt},
    {"unused bits set before ==", "TR==", std::nullopt},
    {"unused bits set before =", "TWF=", std::nullopt},
    {"URL-safe alphabet", "TW-_", std::nullopt},
    {"NUL byte", "TW\0u"sv, std::nullopt},
    {"8-bit byte", "TW\xC3u", std::nullopt},
};

TEST(DecodeBase64, Table) {
  for (const DecodeCase& c : kDecodes) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> got = message::decode_base64(c.input);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got.has_value()) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST(EncodeBase64, Layout) {
  const std::string a57(57, 'a');  // exactly one full line of 76
  std::string line76;
  for (int i = 0; i < 19; ++i) line76 += "YWFh";
  const struct {
    std::string_view name;
    std::string input, want;
  } cases[] = {
      {"empty", "", ""},
      {"one byte", "M", "TQ==\r\n"},
      {"two bytes", "Ma", "TWE=\r\n"},
      {"three bytes", "Man", "TWFu\r\n"},
      {"one full line", a57, line76 + "\r\n"},
      {"one byte more", a57 + "a", line76 + "\r\nYQ==\r\n"},
      {"two full lines", a57 + a57, line76 + "\r\n" + line76 + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message::encode_base64(c.input), c.want);
  }
}

// A small deterministic generator, so that failures reproduce.
std::string generated_bytes(std::uint32_t seed, std::size_t size) {
  std::string out;
  out.reserve(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out.push_back(static_cast<char>(x >> 24));
  }
  return out;
}

TEST(EncodeBase64, FedInPiecesSameAsWhole) {
  const std::string text = generated_bytes(7, 200);
  for (std::size_t first = 0; first <= 5; ++first) {
    for (std::size_t second = 0; second <= 5; ++second) {
      SCOPED_TRACE(testing::Message() << first << "+" << second);
      std::string out;
      message::Base64Encoder encoder(out);
      encoder.feed(std::string_view(text).substr(0, first));
      encoder.feed(std::string_view(text).substr(first, second));
      encoder.feed("");
      encoder.feed(std::string_view(text).substr(first + second));
      encoder.finish();
      EXPECT_EQ(out, message::encode_base64(text));
    }
  }
}

TEST(Base64, RoundTripOnGeneratedBytes) {
  for (std::size_t size = 0; size <= 400; size += 7) {
    SCOPED_TRACE(size);
    const std::string text = generated_bytes(static_cast<std::uint32_t>(size), size);
    const std::string encoded = message::encode_base64(text);
    const std::optional<std::string> decoded = message::decode_base64(encoded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, text);
    // Every line but the last is exactly 76 characters; every line ends in
    // CR LF.
    std::size_t pos = 0;
    while (pos < encoded.size()) {
      const std::size_t end = encoded.find("\r\n", pos);
      ASSERT_NE(end, std::string::npos);
      const std::size_t length = end - pos;
      pos = end + 2;
      if (pos < encoded.size()) {
        EXPECT_EQ(length, 76u);
      } else {
        EXPECT_GT(length, 0u);
        EXPECT_LE(length, 76u);
      }
    }
  }
}

// The restart points the header promises: after a whole number of 57-byte
// groups a fresh encoder goes on exactly as the running one does, and after
// any other length it does not.
TEST(EncodeBase64, RestartsAfterWhole57ByteGroups) {
  static_assert(message::kBase64LineBytes == 57);
  const std::string text = generated_bytes(11, 700);
  const std::size_t firsts[] = {0, 57, 114, 570};
  const std::size_t seconds[] = {0, 1, 2, 3, 56, 57, 58, 130};
  for (const std::size_t first : firsts) {
    for (const std::size_t second : seconds) {
      SCOPED_TRACE(testing::Message() << first << "+" << second);
      const std::string_view a = std::string_view(text).substr(0, first);
      const std::string_view b = std::string_view(text).substr(first, second);
      EXPECT_EQ(message::encode_base64(std::string(a) + std::string(b)),
                message::encode_base64(a) + message::encode_base64(b));
    }
  }
  for (const std::size_t first : {1u, 3u, 56u, 58u, 111u, 171u - 3u}) {
    SCOPED_TRACE(testing::Message() << first << " bytes are no restart point");
    const std::string_view a = std::string_view(text).substr(0, first);
    const std::string_view b = std::string_view(text).substr(first, 10);
    EXPECT_NE(message::encode_base64(std::string(a) + std::string(b)),
              message::encode_base64(a) + message::encode_base64(b));
  }
}

}  // namespace

namespace {

TEST(Base64Encoder, LfOnlyLineEnds) {
  const std::string text(60, 'x');
  std::string want = message::encode_base64(text);
  for (std::size_t at = want.find("\r\n"); at != std::string::npos; at = want.find("\r\n", at)) {
    want.erase(at, 1);
  }
  EXPECT_EQ(message::encode_base64(text, "\n"), want);
  EXPECT_EQ(std::count(want.begin(), want.end(), '\n'), 2);
}

}  // namespace
