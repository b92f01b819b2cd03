// Where the HTML footer goes in a decoded HTML text, so that the reader sees
// it at the end of the message: not inside a trailing comment, not inside a
// quoted original, not after the document's end.
//
// Failures: none; a text without a fitting closing tag gives npos (the
// footer then goes at the end of the text).
// Limits: one forward pass over the text, constant extra memory.
#pragma once

#include <cstddef>
#include <string_view>

namespace message {

// The offset of the last "</body" (ASCII case-insensitive, then optional
// HTML white space and ">") that lies outside comments and is followed by
// nothing but white space, comments and at most one closing "</html>";
// failing that, of the last such "</html" followed by nothing but white
// space and comments; failing that, npos. A comment runs from "<!--" to the
// first "-->" after it, or to the end of the text. HTML white space is TAB,
// LF, FF, CR and space.
std::size_t find_html_footer_place(std::string_view text);

}  // namespace message
