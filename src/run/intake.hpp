// Reads the message: the queue file the rule named (a relative path lies
// below the CommuniGate Pro base folder), or standard input.
//
// Failures: a queue file that cannot be read is logged at ERROR and standard
// input is read instead; standard input that cannot be read is logged at
// ERROR when it is the only source. Either way a read that stopped on an
// error is reported as incomplete: its bytes may be a fragment of the
// message, and no subscriber may get a fragment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace run {

// Where a queue file path points: absolute as it stands, else below `base`.
std::string resolve_queue_file(platform::PathStyle style, std::string_view queue_file,
                               std::string_view base);

struct Intake {
  std::string bytes;
  // False when the read that gave `bytes` stopped on an error (the bytes
  // read before it are not kept, so `bytes` is then empty).
  bool complete = true;
};

// The queue file a read tried, resolved (empty when the rule named none),
// and whether it could not be read, so that standard input was read instead.
struct QueueFileTried {
  std::string path;
  bool failed = false;
};

// The refusal a run logs: `refusal` itself, except that the empty-message
// refusal's hint "(does the rule pass [FILE]?)" names the queue file when
// one was tried: "(queue file {path})", or "(the queue file {path} could
// not be read)".
std::string refusal_line(std::string_view refusal, std::string_view queue_file,
                         bool queue_file_failed);

// The content read: the queue file, else standard input. `tried`, when
// given, is told which queue file was tried and whether it failed.
[[nodiscard]] Intake read_message(const std::optional<std::string>& queue_file,
                                  std::string_view cgp_base_dir, QueueFileTried* tried = nullptr);

}  // namespace run
