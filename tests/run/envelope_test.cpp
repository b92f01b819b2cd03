#include "run/envelope.hpp"

#include <gtest/gtest.h>

namespace run {
namespace {

using Strings = std::vector<std::string>;

TEST(SplitEnvelope, Table) {
  struct Case {
    std::string_view name, content;
    std::size_t size;  // envelope bytes; the message is what follows
    std::optional<std::string> return_path;
    Strings recipients;
  };
  const Case cases[] = {
      {"a bare message is taken whole", "Subject: x\r\n\r\nbody\r\n", 0, {}, {}},
      {"empty content", "", 0, {}, {}},
      {"one capital letter alone", "P", 0, {}, {}},
      {"a small letter first", "p <a@x.org>\n\nSubject: x\n", 0, {}, {}},
      {"a capital without a space", "PX <a@x.org>\n\nSubject: x\n", 0, {}, {}},
      {"a From_ line is no envelope", "From a@x.org Mon\nSubject: x\n\n", 0, {}, {}},
      {"server shape, CR LF",
       "S SMTP [192.0.2.7]\r\nP I 000 <news-report@x.org>\r\nR W 001 <a@x.org>\r\n"
       "R W 002 <b@y.net>\r\n\r\nSubject: x\r\n\r\nbody\r\n",
       89,
       "news-report@x.org",
       {"a@x.org", "b@y.net"}},
      {"server shape, LF", "P <o@x.org>\nR <a@x.org>\n\nSubject: x\n", 25, "o@x.org", {"a@x.org"}},
      {"an LF empty line after CR LF lines", "R <a@x.org>\r\n\nSubject: x\n", 14, {}, {"a@x.org"}},
      {"a CR LF empty line after LF lines", "R <a@x.org>\n\r\nSubject: x\n", 14, {}, {"a@x.org"}},
      {"the null return path", "P <>\n\nSubject: x\n", 6, "", {}},
      {"only the first P line counts", "P <a@x.org>\nP <b@x.org>\n\nS: x\n", 25, "a@x.org", {}},
      {"a first P line without an address hides later ones",
       "P none\nP <b@x.org>\n\nS: x\n",
       20,
       {},
       {}},
      {"R lines without an address give none",
       "R <>\nR bare@x.org\nR <open@x.org\nR <a@x.org>\n\nS: x\n",
       45,
       {},
       {"a@x.org"}},
      {"the address is between the first < and the next >",
       "R x> <a@x.org> <b@x.org>\n\nS: x\n",
       26,
       {},
       {"a@x.org"}},
      {"white space inside the brackets stays", "R < a@x.org >\n\nS: x\n", 15, {}, {" a@x.org "}},
      {"a line break inside an address is kept for the refusal",
       "R <a\r@x.org>\n\nS: x\n",
       14,
       {},
       {"a\r@x.org"}},
      {"other letters and other lines are skipped",
       "S <s@x.org>\nOption <o@x.org>\nRR <rr@x.org>\n\nS: x\n",
       44,
       {},
       {}},
      {"a line of spaces does not end the envelope",
       "R <a@x.org>\n \nR <b@x.org>\n\nS: x\n",
       27,
       {},
       {"a@x.org", "b@x.org"}},
      {"no empty line: all envelope",
       "P <o@x.org>\nR <a@x.org>\nSubject: x\n",
       35,
       "o@x.org",
       {"a@x.org"}},
      {"no line break at all", "R <a@x.org>", 11, {}, {"a@x.org"}},
      {"an envelope and nothing after it", "R <a@x.org>\r\n\r\n", 15, {}, {"a@x.org"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Envelope e = split_envelope(c.content);
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(e.message, c.content.substr(c.size));
    EXPECT_EQ(e.message.data(), c.content.data() + c.size) << "the message points into the content";
    EXPECT_EQ(e.return_path, c.return_path);
    EXPECT_EQ(e.recipients, c.recipients);
  }
}

TEST(ChooseReturnPath, Table) {
  using Opt = std::optional<std::string>;
  struct Case {
    std::string_view name;
    Opt rule, envelope, want;
  };
  const Case cases[] = {
      {"neither", {}, {}, {}},
      {"the rule's alone", "o@x.org", {}, "o@x.org"},
      {"the envelope's alone", {}, "e@x.org", "e@x.org"},
      {"the rule wins", "o@x.org", "e@x.org", "o@x.org"},
      {"the null sender from the rule wins", "", "e@x.org", ""},
      {"the null sender from the envelope", {}, "", ""},
      {"a line feed: not used", "o@x.org\nBcc: all@x.org", "e@x.org", {}},
      {"a carriage return: not used", {}, "e@x.org\rX: y", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_return_path(c.rule, c.envelope), c.want);
  }
}

TEST(DescribeEnvelope, Layout) {
  const Envelope e = split_envelope("P <o@x.org>\r\nR <a@x.org>\r\nR <b@x.org>\r\n\r\nS: x\r\n");
  EXPECT_EQ(describe_envelope(e), "envelope: 41 bytes skipped, 2 R recipients found");
}

}  // namespace
}  // namespace run
