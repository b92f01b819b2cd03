#include "cli/help.hpp"

#include <gtest/gtest.h>

#include "cli/commands.hpp"

#include <algorithm>

namespace cli {
namespace {

TEST(HelpText, FirstLineIsVersionAndEndsWithArrowLine) {
  const std::string_view help = help_text();
  EXPECT_EQ(version_text(), "quire-stamp " QS_VERSION "\n");
  EXPECT_EQ(help.substr(0, version_text().size()), version_text());
  // Thirteen fixed lines, a line per command, the line of the helper run.
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'),
            static_cast<std::ptrdiff_t>(14 + commands().size()));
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
        "Commands:\n"
        "  selftest  print a sample signature and link to compare with the gateway's\n"
        "  version   print the version\n"
        "  help      print this text\n"
        "  check     report on the configuration, folders, log and gateway address\n"
        "  preview   print one recipient's copy as a run writes it (-r ADDRESS [-f FILE])\n"
        "  (no args \xE2\x86\x92 run as Execute helper)\n");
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
}  // namespace cli
