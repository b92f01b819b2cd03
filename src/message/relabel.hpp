// The header edits that let a text part carry a footer with bytes of 0x80 or
// more: text/plain labelled US-ASCII (or without a charset) whose text is
// valid UTF-8 is relabelled utf-8, and a 7bit part (or one without a
// Content-Transfer-Encoding) says 8bit. The edits are worked out once per
// part and made in a copy only when that copy's footer, as written into the
// part, holds such a byte: a pure-ASCII footer changes no byte of the part's
// header.
//
// The bytes are fixed: a charset value is replaced where it stands, without
// quotes; "; charset=utf-8" goes right after the Content-Type field's last
// character, before its line end; added fields go after the header's last
// field, in the order MIME-Version (the message's own header only),
// Content-Type, Content-Transfer-Encoding, each with the header's line end;
// an existing Content-Transfer-Encoding field is written as its name as it
// stands, ": 8bit" and the line end, its continuation lines left out.
//
// Failures: a Content-Type whose charset is given in RFC 2231 continued form
// ("charset*0") cannot be relabelled where it stands; label_edits gives
// nothing then. Limits: none; one pass over the header block.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace message {

// One edit of a header block: `length` bytes at `offset` replaced by
// `replacement`. kAfterLastField stands for the place after the header's last
// field (its line end included).
struct HeaderEdit {
  std::size_t offset;
  std::size_t length;
  std::string replacement;

  bool operator==(const HeaderEdit&) const = default;
};
inline constexpr std::size_t kAfterLastField = static_cast<std::size_t>(-1);

// Whether a charset parameter value (quotes and white space allowed) names
// US-ASCII by one of its registered names or aliases ("US-ASCII",
// "ANSI_X3.4-1968", "iso-ir-6", "ISO646-US", "us", "IBM367", "cp367",
// "csASCII", "ascii", ...), in any case.
bool is_us_ascii_label(std::string_view value);

// What a part's header needs.
struct LabelChange {
  bool relabel = false;       // charset becomes utf-8
  bool to_8bit = false;       // Content-Transfer-Encoding becomes 8bit
  bool mime_version = false;  // the message's own header: MIME-Version if missing
};

// The edits of `fields` (a header block without the blank line that ends it)
// for `change`, sorted by offset, each line they add ended with `line_end`.
// Nothing when the charset cannot be relabelled where it stands.
std::optional<std::vector<HeaderEdit>> label_edits(std::string_view fields,
                                                   std::string_view line_end, LabelChange change);

// The edits for a part's header as it stands in the body: `block` is the
// part's header block and its separator, the first `fields_size` bytes its
// fields. kAfterLastField becomes an insertion before the separator.
std::vector<HeaderEdit> place_part_edits(std::vector<HeaderEdit> edits, std::size_t fields_size,
                                         std::string_view line_end);

// `bytes` with `edits` (sorted, none at kAfterLastField) made.
std::string apply_edits(std::string_view bytes, const std::vector<HeaderEdit>& edits);

// The line end of the lines added to a header block: CR LF unless the block
// (with its separator when it has one) has line breaks and every one is a
// bare LF.
std::string_view header_line_end(std::string_view block);

}  // namespace message
