#include "run/message_line.hpp"

#include <gtest/gtest.h>

#include "message/reasons.hpp"

namespace run {
namespace {

constexpr std::string_view kList =
    "Precedence: list\r\nList-ID: <news.example.org>\r\nContent-Type: text/plain\r\n";

TEST(MessageLine, Table) {
  struct Case {
    std::string_view name;
    std::string message;
    std::string_view secret;  // empty: not configured
    std::string want;         // without the byte count, which is the message's size
  };
  const std::string body = "\r\nHello.\r\n";
  const Case cases[] = {
      {"footer", "Message-ID: <a@b>\r\n" + std::string(kList) + body, "k",
       "message <a@b> \xE2\x80\x94 @ bytes, list news@example.org, footer, 3 recipients, pid 77"},
      {"no Message-ID", std::string(kList) + body, "k",
       "message (none) \xE2\x80\x94 @ bytes, list news@example.org, footer, 3 recipients, pid 77"},
      {"an empty Message-ID", "Message-ID:  \r\n" + std::string(kList) + body, "k",
       "message (none) \xE2\x80\x94 @ bytes, list news@example.org, footer, 3 recipients, pid 77"},
      {"name in any case, folded value",
       "message-id:\r\n <folded@b>\r\n" + std::string(kList) + body, "k",
       "message <folded@b> \xE2\x80\x94 @ bytes, list news@example.org, footer, 3 recipients, "
       "pid 77"},
      {"the first of two", "Message-ID: <1@b>\r\nMessage-ID: <2@b>\r\n" + std::string(kList) + body,
       "k",
       "message <1@b> \xE2\x80\x94 @ bytes, list news@example.org, footer, 3 recipients, pid 77"},
      {"a bare CR cannot start a line of its own",
       "Message-ID: <a@b>\rINFO forged\r\n" + std::string(kList) + body, "k",
       "message <a@b>\\rINFO forged \xE2\x80\x94 @ bytes, list news@example.org, footer, 3 "
       "recipients, pid 77"},
      {"not list mail", "Message-ID: <a@b>\r\nSubject: hi\r\n" + body, "k",
       "message <a@b> \xE2\x80\x94 @ bytes, list -, not a list-distributed message, 3 recipients, "
       "pid 77"},
      {"not configured: the list the message names",
       "Message-ID: <a@b>\r\n" + std::string(kList) + body, "",
       "message <a@b> \xE2\x80\x94 @ bytes, list news@example.org, hmac_secret or gateway_url not "
       "configured, 3 recipients, pid 77"},
      {"no footer placed: the list the message names",
       "Message-ID: <a@b>\r\nPrecedence: list\r\nList-ID: <news.example.org>\r\n"
       "Content-Type: text/plain\r\nContent-Disposition: attachment\r\n" +
           body,
       "k",
       "message <a@b> \xE2\x80\x94 @ bytes, list news@example.org, no text part took a footer, 3 "
       "recipients, pid 77"},
      {"the empty message", "", "k",
       "message (none) \xE2\x80\x94 @ bytes, list -, not a list-distributed message, 3 recipients, "
       "pid 77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const message::Outline outline =
        message::outline_message(c.message, {c.secret, c.secret.empty() ? "" : "https://g/u"});
    std::string want = c.want;
    want.replace(want.find('@', want.find("\xE2\x80\x94")), 1, std::to_string(c.message.size()));
    EXPECT_EQ(message_line(c.message, outline, 3, 77), want);
  }
}

TEST(MessageLine, TheFromRewriteFollowsTheOutcome) {
  const std::string message = "Message-ID: <a@b>\r\n" + std::string(kList) + "\r\nhi\r\n";
  const message::Outline outline = message::outline_message(message, {"k", "https://g/u"});
  const std::string line =
      message_line(message, outline, 3, 77, ", from rewritten (yahoo.com: reject)");
  EXPECT_NE(line.find("list news@example.org, footer, from rewritten (yahoo.com: reject), 3 "
                      "recipients, pid 77"),
            std::string::npos)
      << line;
}

}  // namespace
}  // namespace run
