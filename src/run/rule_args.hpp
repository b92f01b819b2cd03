// The server rule's arguments: recipients after "-r", the queue file after
// "-f" and the return path after "-p"; everything else is skipped without
// notice.
//
// Failures: none. Unknown, malformed and incomplete options are ignored.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace run {

struct RuleArgs {
  std::vector<std::string> recipients;     // cleaned; order, case and duplicates kept
  std::optional<std::string> return_path;  // cleaned as a recipient; "" is the null sender
  std::optional<std::string> queue_file;
};

// Scans `args` from its second entry (the first is the program path).
RuleArgs parse_rule_args(std::span<const std::string> args);

// Trims white space, then every "<" at the start and every ">" at the end.
// Used for every -r entry and for the -p value.
std::string_view clean_recipient(std::string_view entry);

// The DEBUG line "argv[N]: [...]".
std::string describe_args(std::span<const std::string> args);
// The DEBUG line "parsed: N recipients, return_path=..., queue_file=...".
std::string describe_rule_args(const RuleArgs& rule);

}  // namespace run
