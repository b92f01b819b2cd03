#include "base/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

TEST(DecodeUtf8, Table) {
  struct Case {
    std::string_view name, bytes;
    std::size_t want_len;
    char32_t want_cp;
  };
  const Case cases[] = {
      {"ascii", "a", 1, U'a'},
      {"two bytes", "\xC3\xA9", 2, 0xE9},
      {"three bytes", "\xE2\x80\x94", 3, 0x2014},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"last code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"empty", "", 0, 0},
      {"lone continuation", "\x80", 0, 0},
      {"overlong two", "\xC0\xAF", 0, 0},
      {"overlong three", "\xE0\x80\xAF", 0, 0},
      {"overlong four", "\xF0\x80\x80\xAF", 0, 0},
      {"surrogate", "\xED\xA0\x80", 0, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"truncated", "\xE2\x80", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char32_t cp = 0;
    EXPECT_EQ(base::decode_utf8(c.bytes, cp), c.want_len);
    EXPECT_EQ(cp, c.want_cp);
  }
}

TEST(AppendUtf8, RoundTripsEveryLength) {
  for (const char32_t cp : {char32_t{0x24}, char32_t{0xA2}, char32_t{0x20AC}, char32_t{0x10348}}) {
    std::string out;
    base::append_utf8(out, cp);
    char32_t back = 0;
    EXPECT_EQ(base::decode_utf8(out, back), out.size());
    EXPECT_EQ(back, cp);
  }
}

TEST(Trim, UnicodeAndAsciiWhiteSpace) {
  EXPECT_EQ(base::trim(" \t\xC2\xA0value\xE3\x80\x80\r\n"), "value");
  EXPECT_EQ(base::trim("\xC2"), "\xC2");  // a broken sequence is not white space
  EXPECT_EQ(base::trim_ascii(" \xC2\xA0v "), "\xC2\xA0v");
  EXPECT_EQ(base::trim("   "), "");
}

TEST(AsciiFolding, OnlyAsciiLetters) {
  EXPECT_EQ(base::ascii_fold("AbC\xC3\x89Z"), "abc\xC3\x89z");
  EXPECT_TRUE(base::ascii_iequals("List-ID", "list-id"));
  EXPECT_FALSE(base::ascii_iequals("List-ID", "list-i"));
  EXPECT_TRUE(base::ascii_istarts_with("Text/Plain; x", "text/plain"));
}

TEST(Decimal, Edges) {
  EXPECT_EQ(base::decimal(0), "0");
  EXPECT_EQ(base::decimal(UINT64_MAX), "18446744073709551615");
  std::string out = "n=";
  base::append_decimal(out, 42);
  EXPECT_EQ(out, "n=42");
}

}  // namespace
