#include "message/delimiter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Offsets = std::vector<std::size_t>;

struct Case {
  std::string_view name, body, delimiter;
  Offsets want;
};

const Case kCases[] = {
    {"none", "hello", "--b", {}},
    {"body shorter than the delimiter", "--", "--b", {}},
    {"at the start, inside a line and at the end", "--b x--b\r\n--b", "--b", {0, 5, 10}},
    {"closing delimiter is a delimiter", "--b\r\n--b--", "--b", {0, 5}},
    {"never overlapping: scanning goes on behind a match", "-----", "--", {0, 2}},
    {"a near match then a match", "---b", "--b", {1}},
    {"self-overlapping delimiter", "abababab", "abab", {0, 4}},
    {"partial match restarts inside itself", "aabaabaaab", "aaab", {6}},
    {"case matters", "--B--b", "--b", {3}},
};

TEST(FindDelimiters, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message::find_delimiters(c.body, c.delimiter), c.want);
  }
}

// Byte by byte, as the walk's definition reads.
Offsets naive(std::string_view body, std::string_view delimiter) {
  Offsets found;
  std::size_t i = 0;
  while (i + delimiter.size() <= body.size()) {
    if (body.substr(i, delimiter.size()) == delimiter) {
      found.push_back(i);
      i += delimiter.size();
    } else {
      ++i;
    }
  }
  return found;
}

TEST(FindDelimiters, SameAsByteByByteOnGeneratedBodies) {
  // Two-letter bodies and borders of every shape are where a one-pass search
  // goes wrong.
  const std::string_view delimiters[] = {"a", "ab", "aa", "aab", "aba", "abaab", "aaaa", "abbab"};
  std::uint32_t x = 2463534242u;
  for (int round = 0; round < 400; ++round) {
    std::string body;
    for (int i = 0; i < 60; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      body.push_back((x & 1) != 0 ? 'a' : 'b');
    }
    for (const std::string_view d : delimiters) {
      SCOPED_TRACE(testing::Message() << body << " / " << d);
      EXPECT_EQ(message::find_delimiters(body, d), naive(body, d));
    }
  }
}

}  // namespace
