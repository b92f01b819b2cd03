// The two forms in which the log shows texts that came from outside: quoted
// (the DEBUG lines) and bare (values inside other lines). Every line that
// carries such a text goes through one of them, so no text from a message,
// the command line or a file can end a log line or start one of its own.
//
// Failures: none; bytes that are not UTF-8 are shown, not refused.
#pragma once

#include <string>
#include <string_view>

namespace config {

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

}  // namespace config
