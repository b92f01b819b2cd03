#include "cli/help.hpp"

#include <algorithm>
#include <string>

#include "cli/commands.hpp"
#include "message/marker.hpp"

namespace cli {

namespace {

constexpr std::string_view kVersion = "quire-stamp " QS_VERSION "\n";

// Where the packages install the program below the server's base folder.
constexpr std::string_view kWindowsProgram =
    "C:\\CommuniGate Files\\Helpers\\quire-stamp\\quire-stamp.exe";
constexpr std::string_view kPosixProgram = "/var/CommuniGate/Helpers/quire-stamp/quire-stamp";

// Where the descriptions start: after the longest word and two spaces.
constexpr std::size_t kWordColumn = 10;

}  // namespace

std::string_view default_program(platform::PathStyle style) {
  return style == platform::PathStyle::kWindows ? kWindowsProgram : kPosixProgram;
}

std::string help_text_for(platform::PathStyle style, std::string_view program) {
  if (program.empty()) program = default_program(style);
  std::string help(kVersion);
  help.append(
      "CGP Rule Execute helper. Called ONCE per LIST-distributed queue file,\n"
      "gets all subscribers as -r args, writes one .sub per recipient with a\n"
      "per-recipient signed unsub URL injected.\n"
      "\n"
      "CGP wiring (Server-Wide Rule):\n"
      "  IF (Header Field is 'Precedence: list')\n"
      "     AND (Header Field is not '");
  help.append(message::kMarkerField);
  help.append(
      "')\n"
      "  THEN Execute [FILE] [RETPATH] [RCPT] ");
  help.append(program);
  help.append(
      "\n"
      "       Discard\n"
      "For a list too long for one command line, leave [RCPT] out: the\n"
      "recipients then come from the queue file's envelope.\n"
      "  THEN Execute [FILE] [RETPATH] ");
  help.append(program);
  help.append(
      "\n"
      "       Discard\n"
      "\n"
      "Config file: quire-stamp.cfg next to the binary\n"
      "Commands:\n");
  // From the command table, so that no command can be left out.
  for (const Command& c : commands()) {
    help.append("  ");
    help.append(c.word);
    help.append(kWordColumn - std::min(kWordColumn, c.word.size()), ' ');
    help.append(c.description);
    help.push_back('\n');
  }
  help.append("  (no args \xE2\x86\x92 run as Execute helper)\n");
  return help;
}

std::string_view version_text() {
  return kVersion;
}
std::string help_text() {
  // The path the system reports for the running program: the rule must
  // name this very file. Only when the system cannot say, the path the
  // packages install it at.
  const auto exe = platform::executable_path();
  return help_text_for(platform::kNativePathStyle, exe.ok() ? exe.value() : std::string());
}

std::string_view terminal_hint() {
  return "quire-stamp: standard input is a terminal and no queue file (-f) was named, so no "
         "message can arrive; the mail server runs this program from a rule: see "
         "`quire-stamp help`\n";
}

}  // namespace cli
