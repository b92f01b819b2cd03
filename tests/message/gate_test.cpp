#include "message/gate.hpp"

#include <gtest/gtest.h>

namespace message {
namespace {

constexpr std::string_view kEmpty =
    "message is empty or has no header \xE2\x80\x94 no copies written (does the rule pass "
    "[FILE]?)";
constexpr std::string_view kLoop =
    "mail loop \xE2\x80\x94 the message already carries X-Quill-Injected twice; is the rule's "
    "second condition missing?";

TEST(MessageRefusal, Table) {
  struct Case {
    std::string_view name, message;
    bool complete;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"a plain message", "Subject: x\r\n\r\nbody\r\n", true, {}},
      {"a header without a body", "Subject: x", true, {}},
      {"an empty message", "", true, kEmpty},
      {"only a blank line", "\r\n\r\nSubject: in the body\r\n", true, kEmpty},
      {"a CR LF blank line first", "\r\nSubject: x\r\n\r\nbody\r\n", true, kEmpty},
      {"an LF blank line first", "\nSubject: x\n", true, kEmpty},
      {"a CR alone first is no blank line", "\rSubject: x\r\n\r\n", true, {}},
      {"lines without a colon", "hello\r\nworld\r\n\r\nSubject: x\r\n", true, kEmpty},
      {"a colon only on a continuation line", " Subject: x\n\tTo: y\n\nbody\n", true, kEmpty},
      {"a colon after the blank line only", "hello\n\nSubject: x\n", true, kEmpty},
      {"a colon first on its line is a field", ": x\n\n", true, {}},
      {"a cut read", "Subject: x\r\n\r\nbody\r\n", false, kEmpty},
      {"a cut read with two markers", "X-Quill-Injected: 1\nX-Quill-Injected: 1\n\n", false,
       kEmpty},
      {"one marker passes", "Subject: x\r\nX-Quill-Injected: 1\r\n\r\nbody\r\n", true, {}},
      {"two markers", "X-Quill-Injected: 1\r\nSubject: x\r\nX-Quill-Injected: 1\r\n\r\n", true,
       kLoop},
      {"three markers, any case and value",
       "x-quill-injected: yes\nX-QUILL-INJECTED:\nX-Quill-Injected : 1\n\n", true, kLoop},
      {"a header that is not UTF-8",
       "Subject: \xFF\xFE\nX-Quill-Injected: 1\nX-Quill-Injected: \xFF\n\n", true, kLoop},
      {"a marker on a continuation line is no field",
       "Subject: x\n X-Quill-Injected: 1\nX-Quill-Injected: 1\n\n",
       true,
       {}},
      {"a marker in the body is no field",
       "X-Quill-Injected: 1\r\n\r\nX-Quill-Injected: 1\r\n",
       true,
       {}},
      {"a longer name is another field",
       "X-Quill-Injected-By: a\nX-Quill-Injected: 1\n\n",
       true,
       {}},
      {"the header ends at LF CR LF", "X-Quill-Injected: 1\n\r\nX-Quill-Injected: 1\n", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_refusal(c.message, c.complete), c.want);
  }
}

TEST(CountMarkerFields, CountsEveryOne) {
  EXPECT_EQ(count_marker_fields(""), 0u);
  EXPECT_EQ(count_marker_fields("X-Quill-Injected: 1"), 1u);
  EXPECT_EQ(count_marker_fields("X-Quill-Injected: 1\r\nX-Quill-Injected: 1\r\n"
                                "X-Quill-Injected: 1\r\nX-Quill-Injected: 1"),
            4u);
  EXPECT_TRUE(has_header_field("a:"));
  EXPECT_FALSE(has_header_field("\ta: b"));
}

}  // namespace
}  // namespace message
