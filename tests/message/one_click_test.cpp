#include "message/one_click.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "message/plan.hpp"
#include "testing/reference_copy.hpp"

namespace {

TEST(OneClickGateway, OnlyHttpsUrls) {
  const struct {
    std::string_view gateway;
    bool want;
  } cases[] = {
      {"https://lists.example.net/unsub", true}, {"HTTPS://lists.example.net/", true},
      {"http://lists.example.net/unsub", false}, {"https://", false},
      {"https:lists.example.net", false},        {" https://lists.example.net", false},
      {"mailto:unsub@example.net", false},       {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gateway);
    EXPECT_EQ(message::one_click_gateway(c.gateway), c.want);
  }
}

TEST(CarriesUnsubscribeUri, MailtoWithoutControlCharacters) {
  const struct {
    std::string uri;
    bool want;
  } cases[] = {
      {"mailto:news-off@example.org", true},
      {"MailTo:news-off@example.org?subject=unsubscribe", true},
      {"https://vendor.example/u?x=1", false},
      {"http://x/", false},
      {"mailto", false},
      {std::string("mailto:a\0@x", 11), false},
      {"mailto:a\x1F@x", false},
      {"mailto:a\x7F@x", false},
      {"mailto:j\xC3\xBCrgen@x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(message::carries_unsubscribe_uri(c.uri), c.want);
  }
}

TEST(OneClick, NoPairWhenTheGatewayIsNotHttps) {
  const std::string message =
      "From: a@x\r\nPrecedence: list\r\nList-ID: <l.x>\r\n"
      "List-Unsubscribe: <mailto:l-off@x>\r\nList-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"
      "\r\nHi\r\n";
  for (const std::string_view gateway : {"http://g.example/u", "https://g.example/u"}) {
    SCOPED_TRACE(gateway);
    message::CopySettings settings("secret", gateway);
    settings.one_click_unsubscribe = true;
    const std::string link = std::string(gateway) + "?sig";
    const testing_support::ReferenceCopy copy = testing_support::make_reference_copy(
        message, settings, "r@x", [&](std::string_view) { return link; });
    ASSERT_EQ(copy.reason, "");
    const bool https = gateway.starts_with("https:");
    // Without HTTPS the message's own fields stay as they were, and no field
    // of ours names the link.
    EXPECT_EQ(copy.bytes.find("List-Unsubscribe: <mailto:l-off@x>\r\n"
                              "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n") !=
                  std::string::npos,
              !https);
    EXPECT_EQ(copy.bytes.find("List-Unsubscribe: <" + link +
                              ">, <mailto:l-off@x>\r\n"
                              "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n") !=
                  std::string::npos,
              https);
    // The plan writes the same copy.
    const message::CopyPlan plan = message::plan_copies(message, settings);
    message::CopyRenderer renderer(plan);
    std::string rendered;
    for (const std::string_view piece : renderer.render("r@x", link)) rendered.append(piece);
    EXPECT_EQ(rendered, copy.bytes);
  }
}

}  // namespace
