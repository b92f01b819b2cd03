#include "run/rule_args.hpp"

#include <gtest/gtest.h>

#include "run/intake.hpp"

namespace run {
namespace {

using Args = std::vector<std::string>;

TEST(ParseRuleArgs, Table) {
  struct Case {
    std::string_view name;
    Args args;  // without the program path
    std::vector<std::string> recipients;
    std::optional<std::string> queue_file;
    std::optional<std::string> return_path;
  };
  const Case cases[] = {
      {"brackets and bare", {"-r", "<a@x.org>", "b@x.org"}, {"a@x.org", "b@x.org"}, {}, {}},
      {"space outside brackets", {"-r", " <a@x.org> "}, {"a@x.org"}, {}, {}},
      {"space inside brackets stays", {"-r", "< a@x.org >"}, {" a@x.org "}, {}, {}},
      {"doubled brackets", {"-r", "<<a@x.org>>"}, {"a@x.org"}, {}, {}},
      {"empty entries dropped", {"-r", "<>", "", "  "}, {}, {}, {}},
      {"-R ends a list", {"-r", "A", "-R", "B", "-r", "C"}, {"A", "C"}, {}, {}},
      {"-f ends a list", {"-r", "A", "B", "-f", "q.msg"}, {"A", "B"}, "q.msg", {}},
      {"last -f wins", {"-f", "one", "-f", "two"}, {}, "two", {}},
      {"-p at the end", {"-p"}, {}, {}, {}},
      {"-f takes an option as value", {"-f", "-r", "A"}, {}, "-r", {}},
      {"return path", {"-p", "<owner@x.org>", "-r", "A"}, {"A"}, {}, "owner@x.org"},
      {"return path cleaned like a recipient", {"-p", " <<owner@x.org>> "}, {}, {}, "owner@x.org"},
      {"null return path", {"-p", "<>"}, {}, {}, ""},
      {"empty return path", {"-p", ""}, {}, {}, ""},
      {"last -p wins", {"-p", "a@x.org", "-p", "b@x.org"}, {}, {}, "b@x.org"},
      {"-r per recipient", {"-r", "A", "-r", "B"}, {"A", "B"}, {}, {}},
      {"entry beginning with -R is a recipient", {"-r", "-Rx", "A"}, {"-Rx", "A"}, {}, {}},
      {"unknown options skipped", {"--r", "A", "-rB", "-F", "x", "-r", "C"}, {"C"}, {}, {}},
      {"case kept, duplicates kept",
       {"-r", "Ann@X.org", "Ann@X.org"},
       {"Ann@X.org", "Ann@X.org"},
       {},
       {}},
      {"unicode white space trimmed", {"-r", "\xC2\xA0<a@x.org>\xE2\x80\x83"}, {"a@x.org"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Args args = {"prog"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RuleArgs r = parse_rule_args(args);
    EXPECT_EQ(r.recipients, c.recipients);
    EXPECT_EQ(r.queue_file, c.queue_file);
    EXPECT_EQ(r.return_path, c.return_path);
  }
}

TEST(DescribeLines, Layout) {
  const Args args = {"C:\\q.exe", "-r", "a@x.org"};
  EXPECT_EQ(describe_args(args), "argv[3]: [\"C:\\\\q.exe\", \"-r\", \"a@x.org\"]");
  RuleArgs r;
  r.recipients = {"a", "b"};
  EXPECT_EQ(describe_rule_args(r), "parsed: 2 recipients, return_path=None, queue_file=None");
  r.return_path = "<o@x>";
  r.queue_file = "Queue\\1.msg";
  EXPECT_EQ(
      describe_rule_args(r),
      "parsed: 2 recipients, return_path=Some(\"<o@x>\"), queue_file=Some(\"Queue\\\\1.msg\")");
}

TEST(ResolveQueueFile, BothPlatforms) {
  using platform::PathStyle;
  struct Case {
    PathStyle style;
    std::string_view file, base, want;
  };
  const Case cases[] = {
      {PathStyle::kWindows, "Queue\\1.msg", "C:\\CommuniGate Files",
       "C:\\CommuniGate Files\\Queue\\1.msg"},
      {PathStyle::kWindows, "D:\\q\\1.msg", "C:\\CGP", "D:\\q\\1.msg"},
      {PathStyle::kWindows, "\\\\srv\\share\\1.msg", "C:\\CGP", "\\\\srv\\share\\1.msg"},
      {PathStyle::kWindows, "C:rel.msg", "C:\\CGP", "C:\\CGP\\C:rel.msg"},
      {PathStyle::kPosix, "Queue/1.msg", "/var/CommuniGate", "/var/CommuniGate/Queue/1.msg"},
      {PathStyle::kPosix, "/abs/1.msg", "/var/CommuniGate", "/abs/1.msg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file));
    EXPECT_EQ(resolve_queue_file(c.style, c.file, c.base), c.want);
  }
}

}  // namespace
}  // namespace run
