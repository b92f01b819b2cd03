#include "main/rule_args.hpp"

#include <gtest/gtest.h>

#include "main/help.hpp"
#include "main/intake.hpp"

namespace driver {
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

TEST(HelpText, FirstLineIsVersionAndEndsWithArrowLine) {
  const std::string_view help = help_text();
  EXPECT_EQ(version_text(), "quire-stamp " QS_VERSION "\n");
  EXPECT_EQ(help.substr(0, version_text().size()), version_text());
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 13);
  EXPECT_EQ(help.find('\r'), std::string_view::npos);
  EXPECT_NE(help.find("(no args \xE2\x86\x92 run as Execute helper)\n"), std::string_view::npos);
  EXPECT_EQ(help, help_text_for(platform::kNativePathStyle));
}

TEST(HelpText, RuleNamesTheProgramWhereEachPlatformInstallsIt) {
  struct Case {
    platform::PathStyle style;
    std::string_view rule_line;
  };
  const Case cases[] = {
      {platform::PathStyle::kWindows,
       "  THEN Execute [FILE] [RETPATH] [RCPT] C:\\CommuniGate "
       "Files\\Helpers\\quire-stamp\\quire-stamp.exe\n"},
      {platform::PathStyle::kPosix,
       "  THEN Execute [FILE] [RETPATH] [RCPT] /var/CommuniGate/Helpers/quire-stamp/quire-stamp\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule_line));
    const std::string help = help_text_for(c.style);
    std::string want(version_text());
    want.append(
        "CGP Rule Execute helper. Called ONCE per LIST-distributed queue file,\n"
        "gets all subscribers as -r args, writes one .sub per recipient with a\n"
        "per-recipient signed unsub URL injected.\n"
        "\n"
        "CGP wiring (Server-Wide Rule):\n"
        "  IF (Header Field is 'Precedence: list')\n"
        "     AND (Header Field is not 'X-Quill-Injected: 1')\n");
    want.append(c.rule_line);
    want.append(
        "       Discard\n"
        "\n"
        "Config file: quire-stamp.cfg next to the binary\n"
        "Commands: selftest | version | help | (no args \xE2\x86\x92 run as Execute helper)\n");
    EXPECT_EQ(help, want);
  }
}

TEST(HelpText, TerminalHintIsOneLineNamingTheHelp) {
  const std::string_view hint = terminal_hint();
  EXPECT_EQ(std::count(hint.begin(), hint.end(), '\n'), 1);
  EXPECT_TRUE(hint.ends_with("\n"));
  EXPECT_NE(hint.find("quire-stamp help"), std::string_view::npos);
}

}  // namespace
}  // namespace driver
