// Raw message access: cutting a message (or one body part) into header block
// and body, finding one header field's unfolded value, and cutting a
// Content-Type value into media type and parameters. The program never builds
// a parsed tree; everything here works on slices of the bytes it was given.
//
// Failures: none. A message without a blank line is all header; a missing
// field is an absent optional; an unparsable Content-Type gives what its
// pieces yield.
//
// Limits: none needed; every operation is one forward pass over its input
// (find_header stops at the end of the first matching field).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace message {

// Offsets into the message that split_message was given. The separator lies
// in [header_end, body_start).
struct MessageSplit {
  std::size_t header_end;
  std::size_t body_start;
};

// Finds the first blank line, whichever is written first: CR LF CR LF (the
// body starts 4 bytes on) or LF LF (2 bytes on). Taking the earliest one keeps
// the marker we add in the header even when an LF-only message carries a
// CR LF CR LF further down. Without a blank line the whole message is header
// and the body is empty (both offsets are message.size()).
MessageSplit split_message(std::string_view message);

// The value of the first field called `name` in `header_text`, which the
// caller has checked to be valid UTF-8; the name is matched as
// field_name_of reads it. The value is the text after the colon, trimmed,
// joined by one space with each trimmed continuation line (one that begins
// with a space or tab). A continuation line is never a field of its own,
// also before the first match. An empty value is present; nothing is absent.
std::optional<std::string> find_header(std::string_view header_text, std::string_view name);

// The values of every field called `name`, in order, each as find_header
// gives the first.
std::vector<std::string> find_headers(std::string_view header_text, std::string_view name);

// A line that begins with a space or a tab continues the field before it;
// it is never a field of its own.
inline bool is_continuation_line(std::string_view line) {
  return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

// The name of the field `line` starts, as every field the program reads or
// trusts is named: the bytes before the first colon with only ASCII spaces
// and tabs trimmed (compare it under ASCII folding). A poster's
// "List-ID\xC2\xA0:" is then no List-ID for any reader in the program, so
// no two of them can disagree about it. Empty for a continuation line and
// for a line without a colon. Points into `line`.
std::string_view field_name_of(std::string_view line);

// The name of the field `line` starts, read generously, for the fields the
// program removes for safety: the bytes before the first colon with ASCII
// white space, NUL, Unicode white space and the Latin-1 bytes 0x85 and 0xA0
// trimmed, whether or not the header is UTF-8. A reader somewhere may take
// "Envelope-To\xA0:" or "Envelope-To\0:" for the field, so the copies must
// not carry it. Empty where field_name_of is. Points into `line`.
std::string_view removable_field_name_of(std::string_view line);

// Calls `f(start, end)` for each line of `block` in order: [start, end) holds
// the line with its LF, the last line perhaps without one.
template <class F>
void for_each_line(std::string_view block, F&& f) {
  std::size_t pos = 0;
  while (pos < block.size()) {
    const std::size_t lf = block.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? block.size() : lf + 1;
    f(pos, end);
    pos = end;
  }
}

// How many fields called `name` (ASCII folding, the name as field_name_of
// reads it) `header_block` holds, counted on the lines that start a field:
// a continuation line never counts. Works on any bytes.
std::size_t count_fields(std::string_view header_block, std::string_view name);

// A Content-Type (or Content-Disposition) value as parameters.hpp reads it.
struct ContentType {
  // Everything before the first ";" outside a comment, its comments removed,
  // trimmed, ASCII-folded.
  std::string media_type;
  // Folded name -> value: quoted strings unquoted, bare values trimmed, and
  // each RFC 2231 form ("name*", "name*0*", "name*1", ...) joined and decoded
  // under its plain name.
  std::map<std::string, std::string> params;
};

// Parses `value`. Pieces without "=" are skipped; a repeated parameter keeps
// its last value, and an RFC 2231 form holds over the plain one. An empty
// value gives an empty media type and no parameters.
ContentType parse_content_type(std::string_view value);

}  // namespace message
