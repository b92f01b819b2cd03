#include "config/log_form.hpp"

#include <gtest/gtest.h>

namespace config {
namespace {

TEST(QuotedForm, Table) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"a b'c", "\"a b'c\""},
      {"\\\"", "\"\\\\\\\"\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {std::string_view("\0", 1), "\"\\0\""},
      {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
      {"\xC2\x85", "\"\\u{85}\""},
      {"\xE2\x80\x8B", "\"\\u{200b}\""},
      {"caf\xC3\xA9 \xE2\x86\x92", "\"caf\xC3\xA9 \xE2\x86\x92\""},
      {"\xFF", "\"\\u{fffd}\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(quoted_form(c.in), c.want);
  }
}

TEST(LogForm, Table) {
  struct Case {
    std::string_view name, in, want;
  };
  const Case cases[] = {
      {"plain text unchanged", "x/y", "x/y"},
      {"backslashes and quotes stand", "C:\\CGP\\Queue\\\"1\".msg", "C:\\CGP\\Queue\\\"1\".msg"},
      {"line ends", "x/y\r2026-01-01 00:00:00 ERROR forged\n",
       "x/y\\r2026-01-01 00:00:00 ERROR forged\\n"},
      {"tab and NUL", std::string_view("a\tb\0", 4), "a\\tb\\0"},
      {"C0, DEL and C1", "\x1b[2J\x7f\xC2\x85", "\\u{1b}[2J\\u{7f}\\u{85}"},
      {"line and paragraph separators", "\xE2\x80\xA8\xE2\x80\xA9", "\\u{2028}\\u{2029}"},
      {"right-to-left override",
       "a\xE2\x80\xAE"
       "b",
       "a\\u{202e}b"},
      {"UTF-8 letters stand", "caf\xC3\xA9 \xE2\x86\x92", "caf\xC3\xA9 \xE2\x86\x92"},
      {"not UTF-8", "caf\xE9", "caf\\u{fffd}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(log_form(c.in), c.want);
  }
}

}  // namespace
}  // namespace config
