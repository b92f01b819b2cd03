#include "cli/help.hpp"

#include <gtest/gtest.h>

#include "cli/commands.hpp"

#include <algorithm>

namespace cli {
namespace {

TEST(HelpText, FirstLineIsVersionAndEndsWithArrowLine) {
  const std::string help = help_text();
  EXPECT_EQ(version_text(), "quire-stamp " QS_VERSION "\n");
  EXPECT_EQ(help.substr(0, version_text().size()), version_text());
  // Seventeen fixed lines, a line per command, the line of the helper run.
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'),
            static_cast<std::ptrdiff_t>(18 + commands().size()));
  EXPECT_EQ(help.find('\r'), std::string::npos);
  EXPECT_NE(help.find("(no args \xE2\x86\x92 run as Execute helper)\n"), std::string::npos);
  // The rule names this very program, as the system reports its path.
  const auto exe = platform::executable_path();
  ASSERT_TRUE(exe.ok()) << exe.reason();
  EXPECT_EQ(help, help_text_for(platform::kNativePathStyle, exe.value()));
  EXPECT_NE(help.find("[RCPT] " + exe.value() + "\n"), std::string::npos);
}

TEST(HelpText, RuleNamesTheProgramInBothForms) {
  struct Case {
    platform::PathStyle style;
    std::string_view program;  // empty: the system could not say
    std::string_view shown;
  };
  const Case cases[] = {
      {platform::PathStyle::kWindows, "C:\\CGP2\\Helpers\\quire-stamp\\quire-stamp.exe",
       "C:\\CGP2\\Helpers\\quire-stamp\\quire-stamp.exe"},
      {platform::PathStyle::kPosix, "/srv/cgp/Helpers/quire-stamp/quire-stamp",
       "/srv/cgp/Helpers/quire-stamp/quire-stamp"},
      {platform::PathStyle::kWindows, "",
       "C:\\CommuniGate Files\\Helpers\\quire-stamp\\quire-stamp.exe"},
      {platform::PathStyle::kPosix, "", "/var/CommuniGate/Helpers/quire-stamp/quire-stamp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shown));
    const std::string help = help_text_for(c.style, c.program);
    std::string want(version_text());
    want.append(
        "CGP Rule Execute helper. Called ONCE per LIST-distributed queue file,\n"
        "gets all subscribers as -r args, writes one .sub per recipient with a\n"
        "per-recipient signed unsub URL injected.\n"
        "\n"
        "CGP wiring (Server-Wide Rule):\n"
        "  IF (Header Field is 'Precedence: list')\n"
        "     AND (Header Field is not 'X-Quill-Injected: 1')\n");
    want.append("  THEN Execute [FILE] [RETPATH] [RCPT] ");
    want.append(c.shown);
    want.append(
        "\n"
        "       Discard\n"
        "For a list too long for one command line, leave [RCPT] out: the\n"
        "recipients then come from the queue file's envelope.\n"
        "  THEN Execute [FILE] [RETPATH] ");
    want.append(c.shown);
    want.append(
        "\n"
        "       Discard\n"
        "\n"
        "Config file: quire-stamp.cfg next to the binary\n"
        "Commands:\n"
        "  selftest  print a sample signature and link to compare with the gateway's\n"
        "  version   print the version\n"
        "  help      print this text\n"
        "  check     report problems and warnings of the installation ([--list NAME])\n"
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
