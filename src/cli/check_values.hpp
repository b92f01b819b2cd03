// The checks of `check` that look at configuration text only: the shapes
// of values that are likely mistakes, the nearest known key for one the
// program does not know, the gateway address and the log level. Each adds
// its findings (cli/findings.hpp) in a fixed wording.
//
// Failures: none; everything here is pure.
// Limits: the key distance is worked out only up to kMaxKeyDistance, so a
// long unknown key costs time linear in its length.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cli/findings.hpp"
#include "config/config.hpp"

namespace cli {

// A known key is suggested for an unknown one at most this many edits away:
// one slip of the finger or two; further away is another word.
inline constexpr std::size_t kMaxKeyDistance = 2;

// The number of single-character insertions, deletions, substitutions and
// swaps of neighbours that turn `a` into `b` (each part of the text edited
// once), counted on bytes; any distance above `cap` is returned as cap + 1.
std::size_t key_distance(std::string_view a, std::string_view b, std::size_t cap);

// The known key (config/settings.hpp) nearest to `key` within kMaxKeyDistance,
// the first in the table on a tie; nothing when none is that close.
std::optional<std::string_view> nearest_known_key(std::string_view key);

// A value as a finding shows it: "empty", the quoted form when it holds a
// control character, else as it stands.
std::string shown_value(std::string_view value);

// The shape of one line's value: " #" outside quotes (a remark that became
// part of the value) is a problem; one pair of double quotes that was
// removed is a note; single quotes, or a quotation mark at one end only
// (what is left after the removal included), are a problem.
void check_value_shape(const config::ConfigEntry& entry, Findings& out);

// gateway_url, when it is not empty: a "?" or "#" in it breaks every link
// (stop), "http://" sends the signed links unencrypted (problem), any other
// start makes links that do not open (stop); else one fact that it is fine.
void check_gateway_url(std::string_view url, Findings& out);

// Whether a log_level value is a whole number as the program reads one: an
// optional sign, then digits only (of any length; see check_log_level).
bool is_log_level_number(std::string_view text);

// log_level as written on its line: not a whole number is a problem (the
// level is then 3); a whole number outside 0..255 is a note (its low eight
// bits count).
void check_log_level(const config::ConfigEntry& entry, Findings& out);

}  // namespace cli
