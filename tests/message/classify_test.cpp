#include "message/classify.hpp"

#include "config/settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "message/reasons.hpp"

namespace {

using message::classify_message;
using namespace std::string_view_literals;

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
    {"phrase before the brackets",
     "Precedence: list\r\n"
     "List-ID: Developers <dev.example.org>\r\n\r\n",
     "dev@example.org", true},
    {"phrase with dots is not the identifier",
     "Precedence: list\r\n"
     "List-ID: Example.org News <news.lists.example.org>\r\n\r\n",
     "news@lists.example.org", true},
    {"the last bracket pair counts",
     "Precedence: list\r\n"
     "List-ID: \"a <b.c>\" <dev.example.org>\r\n\r\n",
     "dev@example.org", true},
    {"only the inside of the brackets counts",
     "Precedence: list\r\n"
     "List-ID: dev.example.org<x>\r\n\r\n",
     message::kReasonNoListIdentity, false},
    {"empty brackets let List-Post decide",
     "Precedence: list\r\n"
     "List-ID: dev.example.org <>\r\nList-Post: <mailto:post@example.org>\r\n\r\n",
     "post@example.org", true},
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
     "dev@example.org", true},
    {"a continuation line is not a List-ID",
     "Precedence: list\r\n"
     "DKIM-Signature: v=1; h=from:to:\r\n list-id: <evil.example.net>\r\n"
     "List-ID: <dev.example.org>\r\n\r\n",
     "dev@example.org", true},
    {"a continuation line is not a Content-Type or Precedence either",
     "DKIM-Signature: v=1;\r\n\tprecedence: list\r\nList-ID: <dev.example.org>\r\n\r\n",
     message::kReasonNotListMessage, false},

    // A list name with dots, known from an address that spells the List-ID.
    {"List-Post does not re-split the name (the list manager writes none)",
     "Precedence: list\r\n"
     "List-ID: <news.example.org>\r\n"
     "List-Post: <mailto:news.example@org>\r\n\r\n",
     "news@example.org", true},
    {"dotted name from the list manager's List-Unsubscribe",
     "Precedence: list\r\n"
     "List-ID: <team.berlin.lists.example.org>\r\n"
     "List-Unsubscribe: <http://x.example/u>, <mailto:team.berlin-OFF@lists.example.org?s=x>\r\n"
     "\r\n",
     "team.berlin@lists.example.org", true},
    {"dotted name from -unsubscribe",
     "Precedence: list\r\n"
     "List-ID: <a.b.example.org>\r\n"
     "List-Unsubscribe: <mailto:a.b-unsubscribe@example.org>\r\n\r\n",
     "a.b@example.org", true},
    {"dotted name from Sender",
     "Precedence: list\r\n"
     "List-ID: <team.berlin.lists.example.org>\r\n"
     "Sender: \"Team\" <team.berlin@lists.example.org>\r\n\r\n",
     "team.berlin@lists.example.org", true},
    {"List-Unsubscribe is asked before Sender",
     "Precedence: list\r\n"
     "List-ID: <a.b.example.org>\r\nSender: a.b@example.org\r\n"
     "List-Unsubscribe: <mailto:a-off@b.example.org>\r\n\r\n",
     "a@b.example.org", true},
    {"two List-Unsubscribe fields that split it differently are not used",
     "Precedence: list\r\n"
     "List-ID: <news.example.org>\r\n"
     "List-Unsubscribe: <mailto:news.example-off@org>\r\n"
     "List-Unsubscribe: <mailto:news-off@example.org>\r\n"
     "Sender: <news@example.org>\r\n\r\n",
     "news@example.org", true},
    {"then Sender decides",
     "Precedence: list\r\n"
     "List-ID: <a.b.example.org>\r\n"
     "List-Unsubscribe: <mailto:a-off@b.example.org>\r\n"
     "List-Unsubscribe: <mailto:a.b-off@example.org>\r\nSender: a.b@example.org\r\n\r\n",
     "a.b@example.org", true},
    {"two Sender fields that split it differently are not used",
     "Precedence: list\r\n"
     "List-ID: <a.b.example.org>\r\nSender: a.b@example.org\r\nSender: a@b.example.org\r\n"
     "\r\n",
     "a@b.example.org", true},
    {"fields that agree, or do not spell it, leave the spelling",
     "Precedence: list\r\n"
     "List-ID: <a.b.example.org>\r\nList-Unsubscribe: <https://x.example/u>\r\n"
     "List-Unsubscribe: <mailto:A.B-off@example.org>\r\n"
     "List-Unsubscribe: <mailto:a.b-unsubscribe@example.org>\r\n\r\n",
     "A.B@example.org", true},
    {"an address that does not spell it leaves the first dot",
     "Precedence: list\r\n"
     "List-ID: <team.berlin.lists.example.org>\r\n"
     "Sender: owner@lists.example.org\r\n\r\n",
     "team@berlin.lists.example.org", true},

    // A second List-ID or List-Post must not choose the list.
    {"two List-IDs",
     "Precedence: list\r\n"
     "List-ID: <dev.example.org>\r\nList-ID: <evil.example.net>\r\n\r\n",
     message::kReasonAmbiguousListIdentity, false},
    {"two List-Posts when List-Post decides",
     "Precedence: list\r\n"
     "List-Post: <mailto:a@example.org>\r\nList-Post: <mailto:b@example.net>\r\n\r\n",
     message::kReasonAmbiguousListIdentity, false},
    {"two List-Posts do not matter when List-ID decides",
     "Precedence: list\r\n"
     "List-ID: <dev.example.org>\r\n"
     "List-Post: <mailto:a@example.org>\r\nList-Post: <mailto:b@example.net>\r\n\r\n",
     "dev@example.org", true},
    {"a List-ID look-alike above the list's own is no List-ID",
     "Precedence: list\r\n"
     "List-ID\xC2\xA0: <admins.example.org>\r\nList-ID: <news.example.org>\r\n\r\n",
     "news@example.org", true},
    {"blanks and tabs before the colon are trimmed",
     "Precedence: list\r\n"
     "List-ID \t: <admins.example.org>\r\nList-ID: <news.example.org>\r\n\r\n",
     message::kReasonAmbiguousListIdentity, false},
    {"no Precedence look-alike either",
     "Precedence\xC2\xA0: list\r\nList-ID: <a.example.org>\r\n\r\n", message::kReasonNotListMessage,
     false},
    {"the marker is recognised generously",
     "Precedence: list\r\nX-Quill-Injected\xC2\xA0: 1\r\nList-ID: <a.example.org>\r\n\r\n",
     message::kReasonAlreadyInjected, false},
    {"also with a NUL before the colon",
     "Precedence: list\r\nX-Quill-Injected\0: 1\r\nList-ID: <a.example.org>\r\n\r\n"sv,
     message::kReasonAlreadyInjected, false},
    {"not list mail comes before ambiguity",
     "List-ID: <dev.example.org>\r\nList-ID: <evil.example.net>\r\n\r\n",
     message::kReasonNotListMessage, false},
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

TEST(ClassifyMessage, ListDomains) {
  struct DomainCase {
    std::string_view name, list_domains, message, want;
  };
  constexpr std::string_view kDev = "Precedence: list\r\nList-ID: <dev.Example.ORG>\r\n\r\nb";
  const DomainCase cases[] = {
      {"hosted", "example.org", kDev, "dev@Example.ORG"},
      {"one of several, commas and blanks", "lists.example.net, example.org\tx.test", kDev,
       "dev@Example.ORG"},
      {"letter case of the setting", "EXAMPLE.org", kDev, "dev@Example.ORG"},
      {"another domain", "example.net lists.example.org", kDev, message::kReasonListNotHosted},
      {"a parent domain is not the domain", "org", kDev, message::kReasonListNotHosted},
      {"empty setting hosts every list", " , ", kDev, "dev@Example.ORG"},
      {"the domain after the last @", "example.org",
       "Precedence: list\r\nList-Post: <mailto:\"a@example.org\"@evil.example>\r\n\r\n",
       message::kReasonListNotHosted},
      {"a poster's List-Post does not move the list out of the domain", "example.org",
       "Precedence: list\r\nList-ID: <news.example.org>\r\n"
       "List-Post: <mailto:news.example@org>\r\n\r\n",
       "news@example.org"},
      {"no usable identity comes first", "example.org", "Precedence: list\r\n\r\n",
       message::kReasonNoListIdentity},
  };
  for (const DomainCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> domains = config::parse_list_domains(c.list_domains);
    const auto got = classify_message(c.message, "k", "g", domains);
    EXPECT_EQ(got.ok() ? got.value().list_identity : got.reason(), c.want);
  }
  EXPECT_EQ(config::parse_list_domains(" A.org,,b.ORG \t"),
            (std::vector<std::string>{"a.org", "b.org"}));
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
      {message::kReasonAmbiguousListIdentity, "ambiguous list identity"},
      {message::kReasonNoListIdentity, "no usable List-ID / List-Post"},
      {message::kReasonListNotHosted, "list not hosted here"},
      {message::kReasonNoBoundary, "multipart without boundary"},
      {message::kReasonUnsupportedMimePrefix, "unsupported top-level MIME: "},
      {message::kReasonNoFooterPlaced, "no text part took a footer"},
  };
  for (const auto& w : kWant) EXPECT_EQ(w[0], w[1]);
}

}  // namespace
