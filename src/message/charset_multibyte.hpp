// Plain footers in the Japanese, Chinese and Korean charsets: ISO-2022-JP
// (with its escape sequences, ending in ASCII), Shift_JIS, Windows-31J,
// EUC-JP, GB2312, GBK, GB18030, Big5, EUC-KR and windows-949, written from
// the encode tables of charset_tables.hpp the way Python's codecs write
// them. A character the charset lacks becomes "?".
//
// Failures: none. A byte of the footer that does not start valid UTF-8 is
// one character every charset here lacks.
//
// Limits: one pass over the footer; each non-ASCII character costs a binary
// search in at most three tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace message {

// The charsets, in the order of the generated tables' names
// (PartCharset::table of a kMultiByte part).
enum class MultiByteCharset : std::uint8_t {
  kIso2022Jp,
  kShiftJis,
  kWindows31j,
  kEucJp,
  kGb2312,
  kGbk,
  kGb18030,
  kBig5,
  kEucKr,
  kWindows949,
};
inline constexpr std::uint8_t kMultiByteCharsets = 10;

// The charset's preferred MIME name, e.g. "ISO-2022-JP"; for tests and logs.
// `charset` must be below kMultiByteCharsets.
std::string_view multi_byte_charset_name(std::uint8_t charset);

// Appends `footer` (UTF-8) to `out` written in `charset` (below
// kMultiByteCharsets). ASCII stays ASCII; an ISO-2022-JP footer returns to
// ASCII before each ASCII character (line breaks included) and at its end,
// so that what follows it, and each footer piece on its own, reads as ASCII.
void append_multi_byte(std::string& out, std::string_view footer, std::uint8_t charset);

}  // namespace message
