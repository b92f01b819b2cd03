// The parameters of a Content-Type or Content-Disposition value as RFC 2045
// and RFC 2231 write them: comments "(...)" outside quoted strings are
// ignored, a quoted string may hold ";" and backslash pairs, and the
// extended ("name*=charset'lang'%XX") and continued ("name*0*", "name*1")
// forms are joined into one value under the parameter's plain name.
//
// Failures: none; what does not parse gives what its pieces yield (a piece
// without "=" is skipped, an unterminated comment runs to the end, a value
// whose opening quote is never closed is read as a bare value, quote and
// all, up to the next ";", and a "%" without two hex digits stays as it
// is).
//
// Limits: none needed; one pass over the value, and the continued forms are
// sorted once. Section numbers of more than nine digits are not sections.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace message {

// One "name=value" piece as it stands in the text it was scanned from.
struct ScannedParameter {
  std::string name;  // ASCII-folded, "*" forms as written ("name*0*")
  // The value: a quoted string without its quotes and with each backslash
  // pair read as its second byte, or a bare value with its comments removed
  // and trimmed of white space.
  std::string value;
  // Where the piece stands: the name's first byte, and the value's bytes as
  // written (quotes included) [value_begin, value_end).
  std::size_t name_begin;
  std::size_t value_begin;
  std::size_t value_end;
};

// A value cut into its media type and its parameters.
struct ScannedValue {
  // Where the media type ends: the first ";" outside a comment (quotes mean
  // nothing there), or the end.
  std::size_t type_end;
  std::vector<ScannedParameter> params;
};

// Scans `text`, which may still hold the CR LF and white space of folded
// lines (they count as white space).
ScannedValue scan_parameters(std::string_view text);

// `text` with its comments removed (outside quoted strings) and trimmed of
// white space: what a media type is compared as.
std::string without_comments(std::string_view text);

// The value of an RFC 2231 extended piece: "charset'language'" removed from
// the first section (`first`) when it has both apostrophes, then each "%XX"
// read as its byte.
std::string decode_extended(std::string_view value, bool first);

}  // namespace message
