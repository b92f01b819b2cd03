#include "message/delimiter.hpp"

#include <gtest/gtest.h>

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
    {"lines that start with it; never inside a line", "--b\r\nx--b\r\n--b", "--b", {0, 11}},
    {"close delimiter, then white space", "--b\n--b-- \t\r\n", "--b", {0, 4}},
    {"spaces and tabs before the line end", "--b \t\n--b\t", "--b", {0, 6}},
    {"a longer boundary that begins with it", "--b-1\r\n--b--1\r\n--bb\n", "--b", {}},
    {"the inner boundary's own lines", "--b-1\r\n--b\r\n--b-1--\r\n", "--b-1", {0, 12}},
    {"text after the close delimiter", "--b--x\n--b--\n", "--b", {7}},
    {"a bare CR is no line end", "--b\r--b\n", "--b", {}},
    {"case matters", "--B\n--b", "--b", {4}},
    {"empty delimiter", "--b\n", "", {}},
};

TEST(FindDelimiters, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message::find_delimiters(c.body, c.delimiter), c.want);
  }
}

TEST(FindDelimiters, NearMatchesOnEveryLineStayLinear) {
  // A long boundary against lines that each almost match it: every line is
  // compared once.
  const std::string delimiter = "--" + std::string(5000, 'a');
  std::string body;
  for (int i = 0; i < 2000; ++i) body += delimiter.substr(0, 4999) + "b\n";
  body += delimiter + "--\n";
  EXPECT_EQ(message::find_delimiters(body, delimiter), Offsets{body.size() - 5005});
}

}  // namespace
