#include "run/pipeline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/reasons.hpp"
#include "run/intake.hpp"

namespace run {
namespace {

constexpr std::string_view kList =
    "From: News <news@example.org>\r\nTo: news@example.org\r\nSubject: hi\r\n"
    "Precedence: list\r\nList-ID: <news.example.org>\r\nContent-Type: text/plain\r\n\r\nHi.\r\n";

config::Settings signing_settings() {
  config::Settings s;
  s.hmac_secret = "s3cret";
  s.gateway_url = "https://lists.example.net/unsub";
  return s;
}

std::string joined(std::span<const std::string_view> pieces) {
  std::string out;
  for (const std::string_view p : pieces) out.append(p);
  return out;
}

// What the run and preview refuse before any copy is made, and what they
// make otherwise: one preparation for both.
TEST(PrepareRun, RefusalsAndPlans) {
  struct Case {
    std::string_view name;
    std::string content;
    bool complete;
    std::vector<std::string> recipients;
    std::string_view refusal;  // the start of the ERROR text; empty: copies are made
    std::string_view reason;   // the plan's reason when copies are made
  };
  const std::string marker = "X-Quill-Injected: 1\r\n";
  const Case cases[] = {
      {"a list message", std::string(kList), true, {"a@x.org"}, "", ""},
      {"no recipients",
       std::string(kList),
       true,
       {},
       "no recipients in the arguments or the queue file's envelope",
       ""},
      {"empty", "", true, {"a@x.org"}, "message is empty", ""},
      {"cut short", std::string(kList), false, {"a@x.org"}, "message is empty", ""},
      {"marker twice", marker + marker + std::string(kList), true, {"a@x.org"}, "mail loop", ""},
      {"marker once",
       marker + std::string(kList),
       true,
       {"a@x.org"},
       "",
       message::kReasonAlreadyInjected},
      {"recipients from the envelope",
       "R <e@x.org>\r\n\r\n" + std::string(kList),
       true,
       {},
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleArgs rule;
    rule.recipients = c.recipients;
    int asked = 0;
    const PreparedRun prepared = prepare_run(
        signing_settings(), rule, Intake{c.content, c.complete}, [&](std::string_view list) {
          EXPECT_EQ(list, "news@example.org");
          ++asked;
          return message::FooterForms{};
        });
    EXPECT_TRUE(prepared.refusal.starts_with(c.refusal)) << prepared.refusal;
    EXPECT_EQ(prepared.refusal.empty(), c.refusal.empty());
    if (!c.refusal.empty()) {
      EXPECT_EQ(asked, 0);
      continue;
    }
    EXPECT_EQ(prepared.plan.reason(), c.reason);
    EXPECT_EQ(asked, c.reason.empty() ? 1 : 0);
    EXPECT_EQ(prepared.signing_verified, c.reason.empty());
  }
}

TEST(RenderRecipient, FooterPassthroughAndRefusal) {
  const config::Settings settings = signing_settings();
  RuleArgs rule;
  rule.recipients = {"a@x.org"};
  rule.return_path = "bounce@example.org";
  const PreparedRun list = prepare_run(settings, rule, Intake{std::string(kList), true}, nullptr);
  const PreparedRun plain = prepare_run(
      settings, rule, Intake{"From: a@x.org\r\nSubject: hi\r\n\r\nHi.\r\n", true}, nullptr);
  Renderers renderers;

  auto footer = render_recipient(list, settings, "a@x.org", renderers);
  ASSERT_TRUE(footer.ok());
  EXPECT_EQ(footer.value().kind, RenderedCopy::Kind::kFooter);
  const std::string copy = joined(footer.value().pieces);
  EXPECT_EQ(footer.value().size, copy.size());
  EXPECT_TRUE(copy.starts_with("Return-Path: <bounce@example.org>\r\n")) << copy;
  EXPECT_NE(copy.find("&sig="), std::string::npos);

  auto passthrough = render_recipient(plain, settings, "a@x.org", renderers);
  ASSERT_TRUE(passthrough.ok());
  EXPECT_EQ(passthrough.value().kind, RenderedCopy::Kind::kPassthrough);
  EXPECT_EQ(passthrough.value().reason, message::kReasonNotListMessage);
  EXPECT_EQ(passthrough.value().warning,
            "injection failed: not a list-distributed message \xE2\x80\x94 passing through "
            "unchanged");

  auto refused = render_recipient(list, settings, "a@x.org, b@x.org", renderers);
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused.value().kind, RenderedCopy::Kind::kRefused);
  EXPECT_EQ(refused.value().refusal, "recipient refused: not a single mail address");
}

TEST(RefusalLine, TheEmptyMessageHintNamesTheQueueFileTried) {
  const std::string empty =
      "message is empty or has no header \xE2\x80\x94 no copies written (does the rule pass "
      "[FILE]?)";
  const std::string head = "message is empty or has no header \xE2\x80\x94 no copies written";
  struct Case {
    std::string refusal;
    std::string_view queue_file;
    bool failed;
    std::string want;
  };
  const Case cases[] = {
      {empty, "", false, empty},
      {empty, "/cgp/Queue/3.msg", false, head + " (queue file /cgp/Queue/3.msg)"},
      {empty, "/cgp/Queue/3.msg", true,
       head + " (the queue file /cgp/Queue/3.msg could not be read)"},
      {empty, "/q\n2027-01-01 00:00:00 ERROR [1] x", true,
       head + " (the queue file /q\\n2027-01-01 00:00:00 ERROR [1] x could not be read)"},
      {"mail loop", "/cgp/Queue/3.msg", false, "mail loop"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal_line(c.refusal, c.queue_file, c.failed), c.want) << c.want;
  }
}

}  // namespace
}  // namespace run
