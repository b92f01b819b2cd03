#include "main/help.hpp"

#include <string>

#include "message/marker.hpp"

namespace driver {

namespace {

constexpr std::string_view kVersion = "quire-stamp " QS_VERSION "\n";

std::string make_help() {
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
      "  THEN Execute [RCPT] C:\\CommuniGate Files\\Helpers\\quire-stamp\\quire-stamp.exe\n"
      "       Discard\n"
      "\n"
      "Config file: quire-stamp.cfg next to the binary\n"
      "Commands: selftest | version | help | (no args \xE2\x86\x92 run as Execute helper)\n");
  return help;
}

}  // namespace

std::string_view version_text() {
  return kVersion;
}
std::string_view help_text() {
  static const std::string help = make_help();
  return help;
}

}  // namespace driver
