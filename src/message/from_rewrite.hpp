// The header of a copy sent From the list address on the author's behalf:
// receivers apply the list domain's DMARC policy to it instead of the
// author's, which the list's changes to the copy would fail.
//
// - The first From field is replaced, where it stood, by
//   From: "{name} via {list name}" <{list address}>
//   {name} being the author's display name, or the author's address when
//   there is none, each "@" written " at " (no address where readers look
//   for a name); {list name} the List-ID's phrase, else the list's local
//   part. The phrase is a quoted string ('"' and '\' escaped) when it is
//   printable ASCII, else "=?utf-8?q?...?=" words; the field is folded
//   between words so that lines stay within 78 columns where a break helps.
// - "Reply-To: {the original From value}" follows the program's own first
//   lines, unless the message has a Reply-To field (it then stays as it is);
//   "X-Original-From: {the original From value}" right after it.
// - The message's own X-Original-From fields are left out.
//
// Failures: none. An author that cannot be read is named by the From
// field's unfolded text (the list name alone when there is none); a
// message without From gets the new From among the inserted lines, and no
// Reply-To or X-Original-From. Control characters in a name become spaces,
// so no name can end the field.
//
// Limits: none; a constant number of passes over the header block.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "message/header_walk.hpp"

namespace message {

// The pieces the copy plan applies, in the header's own line ends.
struct FromRewrite {
  // Where the message's first From field stands in the header block given
  // to plan_from_rewrite ([from_begin, from_end), its line end and
  // continuation lines included); both npos without one.
  std::size_t from_begin = std::string::npos;
  std::size_t from_end = std::string::npos;
  // The whole replacement field, its line end included.
  std::string from_field;
  // What follows the program's own first lines: the Reply-To and
  // X-Original-From fields (and the new From when the message has none).
  std::string inserted;
  // The name of the message's fields that are left out.
  static constexpr std::string_view kDropped = "X-Original-From";
};

// Plans the rewrite of `header_block` (the message's header fields as the
// copy carries them, valid UTF-8, every line with its line break: see
// HeaderBlock::written, whose last line takes `line_end`) for the list
// `list_identity` ("local@domain"), every line written with `line_end`.
FromRewrite plan_from_rewrite(std::string_view header_block, std::string_view line_end,
                              std::string_view list_identity);

// The same for the header block of a copy (read_header_block), its last
// line given the block's line end when it has none.
FromRewrite plan_from_rewrite(const HeaderBlock& block, std::string_view list_identity);

// `header_block` with the rewrite applied and `rewrite.inserted` first (as
// it would follow the program's own lines): the reference form the plan
// must equal.
std::string apply_from_rewrite(std::string_view header_block, const FromRewrite& rewrite);

}  // namespace message
