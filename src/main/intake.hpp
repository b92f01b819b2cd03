// Reads the message: the queue file the rule named (a relative path lies
// below the CommuniGate Pro base folder), or standard input.
//
// Failures: a queue file that cannot be read is logged at ERROR and standard
// input is read instead; standard input that cannot be read when it is the
// only source is logged and ends the run (the caller exits with status 0).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace driver {

// Where a queue file path points: absolute as it stands, else below `base`.
std::string resolve_queue_file(platform::PathStyle style, std::string_view queue_file,
                               std::string_view base);

// The message bytes; nothing when the run must end (stdin failed as the only
// source; the failure is logged).
std::optional<std::string> read_message(const std::optional<std::string>& queue_file,
                                        std::string_view cgp_base_dir);

}  // namespace driver
