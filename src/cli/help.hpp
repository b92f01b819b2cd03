// The texts of the informational commands `help` and `version`, and the one
// line a person gets who starts the program by hand at a terminal. Fixed;
// they read no file and touch no log.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace cli {

// The version comes from the build (the project's one version number).
inline constexpr std::string_view kProgramVersion = QS_VERSION;

// "quire-stamp " kProgramVersion "\n".
std::string_view version_text();
// The lines of the help, each ending in "\n", with the rule's program path
// in the style of the system the program runs on, and one line for each
// command of the command table (cli/commands.hpp) with its description.
std::string_view help_text();
// The help with the rule's program path for a system of `style`: the
// server's Helpers folder on Windows or on POSIX.
std::string help_text_for(platform::PathStyle style);

// The line for standard error when standard input is a terminal and no
// queue file was named: nothing would ever arrive to be copied. Names the
// help command; ends in "\n".
std::string_view terminal_hint();

}  // namespace cli
