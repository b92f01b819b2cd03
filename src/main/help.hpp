// The texts of the informational commands `help` and `version`. Fixed; they
// read no file and touch no log.
#pragma once

#include <string_view>

namespace driver {

inline constexpr std::string_view kProgramVersion = "1.0.0";

// "quire-stamp 1.0.0\n".
std::string_view version_text();
// The thirteen lines of the help, each ending in "\n".
std::string_view help_text();

}  // namespace driver
