#include "main/help.hpp"

namespace driver {

namespace {

#define QS_VERSION_LINE "quire-stamp 1.0.0\n"

constexpr std::string_view kVersion = QS_VERSION_LINE;

constexpr std::string_view kHelp = QS_VERSION_LINE
    "CGP Rule Execute helper. Called ONCE per LIST-distributed queue file,\n"
    "gets all subscribers as -r args, writes one .sub per recipient with a\n"
    "per-recipient signed unsub URL injected.\n"
    "\n"
    "CGP wiring (Server-Wide Rule):\n"
    "  IF (Header Field is 'Precedence: list')\n"
    "     AND (Header Field is not 'X-Quill-Injected: 1')\n"
    "  THEN Execute [RCPT] C:\\CommuniGate Files\\Helpers\\quire-stamp\\quire-stamp.exe\n"
    "       Discard\n"
    "\n"
    "Config file: quire-stamp.cfg next to the binary\n"
    "Commands: selftest | version | help | (no args \xE2\x86\x92 run as Execute helper)\n";

#undef QS_VERSION_LINE

static_assert(kVersion.substr(12, 5) == kProgramVersion);

}  // namespace

std::string_view version_text() {
  return kVersion;
}
std::string_view help_text() {
  return kHelp;
}

}  // namespace driver
