// Byte and text helpers shared by every layer of the program: UTF-8
// decoding, encoding and validation, white-space trimming by the Unicode
// White_Space set, ASCII folding and decimal numbers. All pure; none
// allocates unless it returns or appends to a std::string.
//
// Failures: none; malformed UTF-8 is reported by the return values below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Decodes the one well-formed UTF-8 sequence that starts `bytes` into `cp`
// and returns its length; 0 (cp untouched) when the bytes there are not
// well-formed UTF-8 (overlongs, surrogates, above U+10FFFF, truncated).
std::size_t decode_utf8(std::string_view bytes, char32_t& cp);
// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Length of the White_Space character that starts `text`, or 0. Bytes that
// do not form valid UTF-8 are not white space.
std::size_t white_space_prefix(std::string_view text);
// Length of the White_Space character that ends `text`, or 0.
std::size_t white_space_suffix(std::string_view text);
// Whether `text` holds a White_Space character anywhere, and where (npos).
std::size_t find_white_space(std::string_view text);

// Removes White_Space characters (U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at both
// ends. The result points into `text`.
std::string_view trim(std::string_view text);
// Removes only the ASCII white space bytes (TAB, LF, VT, FF, CR, space) at
// both ends; for byte strings that need not be UTF-8.
std::string_view trim_ascii(std::string_view text);

// The value of a hexadecimal digit in either case, or -1.
inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
// 'A'..'Z' become small letters; every other byte is left alone.
std::string ascii_fold(std::string_view text);
// Equality under ASCII folding.
bool ascii_iequals(std::string_view a, std::string_view b);
// Whether `text` begins with `prefix` under ASCII folding.
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

// Appends `n` in decimal.
void append_decimal(std::string& out, std::uint64_t n);
// `n` in decimal.
std::string decimal(std::uint64_t n);

}  // namespace base
