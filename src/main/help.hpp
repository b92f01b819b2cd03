// The texts of the informational commands `help` and `version`. Fixed; they
// read no file and touch no log.
#pragma once

#include <string_view>

namespace driver {

// The version comes from the build (the project's one version number).
inline constexpr std::string_view kProgramVersion = QS_VERSION;

// "quire-stamp " kProgramVersion "\n".
std::string_view version_text();
// The thirteen lines of the help, each ending in "\n".
std::string_view help_text();

}  // namespace driver
