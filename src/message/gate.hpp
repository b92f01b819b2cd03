// Whether the message may be copied at all. Two faults make every copy wrong
// whoever it goes to, so the run writes none and counts every recipient as
// failed:
// - an empty message, one whose header block holds no header field, or one
//   whose reading stopped part-way: every subscriber would get a blank or cut
//   message (a rule without [FILE] and an empty standard input look so);
// - a message that already carries the marker twice: the rule lacks its
//   marker condition, so each pass-through copy would come back to the rule
//   and go out again, one marker more each time, forever.
//
// Failures: none; a refusal is a value.
//
// Limits: none needed; one forward pass over the header block.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace message {

// Whether the header block has a header field: a line with a colon that is
// not a continuation line (one starting with a space or tab).
bool has_header_field(std::string_view header_block);

// How many fields of the header block are named X-Quill-Injected (ASCII
// case folded, any value), counted on non-continuation lines as bytes, so a
// header that is not UTF-8 counts too.
std::size_t count_marker_fields(std::string_view header_block);

// The text of the run's ERROR line when `message` must get no copies;
// nothing when it may be copied. `complete` is false when reading stopped on
// an error. The header block ends at the message's first blank line, and is
// empty when the first line is. An empty or cut message is named before a
// mail loop.
std::optional<std::string_view> message_refusal(std::string_view message, bool complete);

}  // namespace message
