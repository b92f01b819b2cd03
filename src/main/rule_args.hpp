// The server rule's arguments: recipients after "-r", the queue file after
// "-f" and the return path after "-p"; everything else is skipped without
// notice. Also the two forms in which the log shows texts that came from
// outside: quoted (the DEBUG lines) and bare (values inside other lines).
//
// Failures: none. Unknown, malformed and incomplete options are ignored.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace driver {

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

// "text" with \\, \", \t, \r, \n, \0 and \u{hex} for other characters that
// are not printable; bytes that are not UTF-8 show as \u{fffd}.
std::string quoted_form(std::string_view text);

// `text` with the same escapes as quoted_form, except that backslashes and
// double quotes stand as they are, and without the quotes: for a value from
// the message or the command line inside a log line (a media type, a path,
// an address), which can then never end the line or start one of its own.
// A text without such characters comes back unchanged, so a Windows path
// keeps single backslashes.
std::string log_form(std::string_view text);

// The DEBUG line "argv[N]: [...]".
std::string describe_args(std::span<const std::string> args);
// The DEBUG line "parsed: N recipients, return_path=..., queue_file=...".
std::string describe_rule_args(const RuleArgs& rule);

}  // namespace driver
