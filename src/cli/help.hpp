// The texts of the informational commands `help` and `version`, and the one
// line a person gets who starts the program by hand at a terminal. They
// read no file and touch no log; only the help's program path depends on
// where the program runs from.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace cli {

// The version comes from the build (the project's one version number).
inline constexpr std::string_view kProgramVersion = QS_VERSION;

// "quire-stamp " kProgramVersion "\n".
std::string_view version_text();
// The lines of the help, each ending in "\n": the rule in both its forms
// (recipients in the arguments, or from the queue file) naming the running
// program's own full path as the system reports it, and one line for each
// command of the command table (cli/commands.hpp) with its description.
// When the system cannot tell the program's path, the rule names the path
// the packages install it at (default_program).
std::string help_text();
// The help with `program` in the rule's Execute lines; an empty `program`
// stands for default_program(style).
std::string help_text_for(platform::PathStyle style, std::string_view program);
// Where the packages install the program: the server's Helpers folder on
// Windows or on POSIX.
std::string_view default_program(platform::PathStyle style);

// The line for standard error when standard input is a terminal and no
// queue file was named: nothing would ever arrive to be copied. Names the
// help command; ends in "\n".
std::string_view terminal_hint();

}  // namespace cli
