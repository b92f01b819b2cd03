#include "message/classify.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "message/reasons.hpp"

namespace {

using message::classify_message;

struct Case {
  std::string_view name;
  std::string_view message;
  std::string_view want;  // the list identity, or the reason
  bool ok;
  std::string_view secret = "s3cret";
  std::string_view gateway = "https://gw.example/unsub";
};

const Case kCases[] = {
    // The checks in the order they run: each message would also fail every
    // later check.
    {"no secret comes before everything", "Subject: caf\xE9\r\n\r\nbody",
     message::kReasonNotConfigured, false, ""},
    {"no gateway",
     "Precedence: list\r\n"
     "List-ID: <dev.example.org>\r\n\r\nbody",
     message::kReasonNotConfigured, false, "s3cret", ""},
    {"one Latin-1 byte in a field",
     "Precedence: list\r\n"
     "List-ID: <dev.example.org>\r\nSubject: caf\xE9\r\n\r\n",
     message::kReasonHeadersNotUtf8, false},
    {"a body that is not UTF-8 is fine",
     "Precedence: list\r\n"
     "List-ID: <dev.example.org>\r\n\r\ncaf\xE9",
     "dev@example.org", true},
    {"marker before the Precedence test", "X-Quill-Injected: 1\r\nSubject: s\r\n\r\nbody",
     message::kReasonAlreadyInjected, false},
    {"marker with an empty value",
     "Precedence: list\r\n"
     "x-quill-injected:\r\nList-ID: <dev.example.org>\r\n\r\n",
     message::kReasonAlreadyInjected, false},
    {"no Precedence", "List-ID: <dev.example.org>\r\n\r\nbody", message::kReasonNotListMessage,
     false},
    {"Precedence bulk", "Precedence: bulk\r\nList-ID: <dev.example.org>\r\n\r\n",
     message::kReasonNotListMessage, false},
    {"Precedence list with a comment", "Precedence: list (x)\r\nList-ID: <dev.example.org>\r\n\r\n",
     message::kReasonNotListMessage, false},
    {"Precedence in capitals", "PRECEDENCE: LIST\r\nList-ID: <dev.example.org>\r\n\r\n",
     "dev@example.org", true},
    {"neither List-ID nor List-Post",
     "Precedence: list\r\n"
     "Subject: s\r\n\r\n",
     message::kReasonNoListIdentity, false},

    // List-ID.
    {"bare dotted identifier",
     "Precedence: list\r\n"
     "List-ID: dev.example.org\r\n\r\n",
     "dev@example.org", true},
    {"doubled brackets",
     "Precedence: list\r\n"
     "List-ID: <<dev.example.org>>\r\n\r\n",
     "dev@example.org", true},
    {"three labels, case kept",
     "Precedence: list\r\n"
     "List-ID: <Dev.Example.ORG>\r\n\r\n",
     "Dev@Example.ORG", true},
    {"phrase word without a dot hands over to List-Post",
     "Precedence: list\r\n"
     "List-ID: Developers <dev.example.org>\r\nList-Post: <mailto:dev@example.org>\r\n\r\n",
     "dev@example.org", true},
    {"phrase word without a dot and no List-Post",
     "Precedence: list\r\n"
     "List-ID: Developers <dev.example.org>\r\n\r\n",
     message::kReasonNoListIdentity, false},
    {"phrase word with a dot is the token",
     "Precedence: list\r\n"
     "List-ID: My.List <dev.example.org>\r\n\r\n",
     "My@List", true},
    {"token ends at a bracket",
     "Precedence: list\r\n"
     "List-ID: dev.example.org<x>\r\n\r\n",
     "dev@example.org", true},
    {"token starting with a dot",
     "Precedence: list\r\n"
     "List-ID: <.example.org>\r\n\r\n",
     message::kReasonNoListIdentity, false},
    {"token ending with a dot",
     "Precedence: list\r\n"
     "List-ID: <example.>\r\n\r\n",
     message::kReasonNoListIdentity, false},
    {"token without a dot",
     "Precedence: list\r\n"
     "List-ID: <localhost>\r\n\r\n",
     message::kReasonNoListIdentity, false},
    {"folded List-ID",
     "Precedence: list\r\n"
     "List-ID: Dev\r\n <dev.example.org>\r\n\r\n",
     message::kReasonNoListIdentity, false},
    {"List-ID wins over List-Post",
     "Precedence: list\r\n"
     "List-Post: <mailto:post@example.org>\r\nList-ID: <dev.example.org>\r\n\r\n",
     "dev@example.org", true},

    // List-Post.
    {"mailto address",
     "Precedence: list\r\n"
     "List-Post: <mailto:dev@example.org>\r\n\r\n",
     "dev@example.org", true},
    {"blanks inside the brackets trimmed",
     "Precedence: list\r\n"
     "List-Post: <mailto: dev@example.org >\r\n\r\n",
     "dev@example.org", true},
    {"query stays in the identity",
     "Precedence: list\r\n"
     "List-Post: <mailto:dev@example.org?subject=x>\r\n\r\n",
     "dev@example.org?subject=x", true},
    {"scheme in capitals",
     "Precedence: list\r\n"
     "List-Post: <MAILTO:dev@example.org>\r\n\r\n",
     message::kReasonNoListIdentity, false},
    {"comment after the bracket",
     "Precedence: list\r\n"
     "List-Post: <mailto:dev@example.org> (x)\r\n\r\n",
     message::kReasonNoListIdentity, false},
    {"no @",
     "Precedence: list\r\n"
     "List-Post: <mailto:dev>\r\n\r\n",
     message::kReasonNoListIdentity, false},
    {"NO means no posting",
     "Precedence: list\r\n"
     "List-Post: NO\r\n\r\n",
     message::kReasonNoListIdentity, false},
    {"bracket and scheme only",
     "Precedence: list\r\n"
     "List-Post: <mailto:>\r\n\r\n",
     message::kReasonNoListIdentity, false},

    // Where the header ends. With the marker line in the body of an LF-only
    // message, a split at the later CR LF CR LF would read it as ours.
    {"LF-only message with a CR LF CR LF in its body",
     "Precedence: list\nList-ID: <dev.example.org>\n\nquoted:\r\nX-Quill-Injected: 1\r\n\r\n",
     "dev@example.org", true},
    {"a field after the blank line is body",
     "List-ID: <dev.example.org>\r\n\r\nPrecedence: list\r\n", message::kReasonNotListMessage,
     false},
};

TEST(ClassifyMessage, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto got = classify_message(c.message, c.secret, c.gateway);
    ASSERT_EQ(got.ok(), c.ok) << (got.ok() ? got.value().list_identity : got.reason());
    if (c.ok) {
      EXPECT_EQ(got.value().list_identity, c.want);
    } else {
      EXPECT_EQ(got.reason(), c.want);
    }
  }
}

TEST(ClassifyMessage, ViewsAreTheMessagesHeaderAndBody) {
  const std::string message =
      "Precedence: list\r\nList-ID: <dev.example.org>\r\n\r\nbody\r\n\r\nmore\r\n";
  const auto got = classify_message(message, "k", "g");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value().header_text, "Precedence: list\r\nList-ID: <dev.example.org>");
  EXPECT_EQ(got.value().body, "body\r\n\r\nmore\r\n");
  EXPECT_EQ(got.value().body.data(), message.data() + message.find("body"));
}

TEST(MessageReasons, ExactTexts) {
  // The log shows these byte for byte; the dash is U+2014 in UTF-8.
  const std::string_view kWant[][2] = {
      {message::kReasonNotConfigured, "hmac_secret or gateway_url not configured"},
      {message::kReasonHeadersNotUtf8, "headers not UTF-8"},
      {message::kReasonAlreadyInjected, "already injected \xE2\x80\x94 pass through"},
      {message::kReasonNotListMessage, "not a list-distributed message"},
      {message::kReasonNoListIdentity, "no usable List-ID / List-Post"},
      {message::kReasonNoBoundary, "multipart without boundary"},
      {message::kReasonUnsupportedMimePrefix, "unsupported top-level MIME: "},
      {message::kReasonNoFooterPlaced, "no text part took a footer"},
  };
  for (const auto& w : kWant) EXPECT_EQ(w[0], w[1]);
}

}  // namespace
