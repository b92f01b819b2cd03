// The data behind charset.hpp, written by scripts/gen-charset-tables.py into
// charset_tables.cpp and charset_multibyte_tables.cpp from the IANA charset
// registry, the WHATWG encoding labels and Python's codec set: the
// recognised charset names; for each single-byte charset a plain footer is
// transcoded into, what its bytes 0x80..0xFF stand for; and for the
// Japanese, Chinese and Korean charsets, encode tables from code points to
// codes. Generated once and committed, so the program needs no conversion
// library and both platforms agree byte for byte.
//
// Failures: none; the tables are constant.
//
// Limits: the encode tables hold the Basic Multilingual Plane only; GB18030
// reaches the rest by arithmetic.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "message/charset.hpp"

namespace message {

struct CharsetName {
  std::string_view key;  // as normalize_charset_name() makes it
  CharsetClass cls;
  std::uint8_t table;  // kSingleByte: the index into single_byte_tables();
                       // kMultiByte: a MultiByteCharset
};

struct SingleByteTable {
  std::string_view name;  // the preferred MIME name, e.g. "windows-1251"
  // The code point of each byte 0x80..0xFF, 0 where the byte stands for
  // nothing. All lie in U+0080..U+FFFF; bytes below 0x80 are ASCII.
  char16_t high[128];
};

// Every recognised name, sorted by key. Points into static data.
std::span<const CharsetName> charset_names();
// The single-byte charsets, in the order of CharsetName::table: ISO-8859-1
// to -16 without -12, windows-1250 to -1258, KOI8-R, KOI8-U, windows-874,
// IBM866, macintosh, x-mac-cyrillic.
std::span<const SingleByteTable> single_byte_tables();

// ---- Multi-byte encode tables. ----

// CodeRun::data of a run whose codes follow one another from the code in
// the low 16 bits: each the next trail byte of the table's ranges, and after
// the last one the first trail byte of the next lead byte.
inline constexpr std::uint32_t kLinearRun = 0x80000000u;
// CodeRun::data of a run of characters the charset lacks (in a table of
// exceptions, where the table behind it would give them a code).
inline constexpr std::uint32_t kLacksRun = 0x40000000u;

// Consecutive code points first..first+count-1 of one table.
struct CodeRun {
  char16_t first;
  std::uint16_t count;
  // kLinearRun | the first code; kLacksRun; or else the offset into the
  // table's codes of the code of `first`, the others following it.
  std::uint32_t data;
};

// The trail bytes lo..hi a linear run steps through; hi < lo: unused.
struct TrailRange {
  std::uint8_t lo;
  std::uint8_t hi;
};

struct CodeTable {
  std::span<const CodeRun> runs;         // sorted by first, disjoint
  std::span<const std::uint16_t> codes;  // 0: a code point the table lacks
  TrailRange trails[3];                  // in ascending order
};

// The tables. A code is the charset's bytes read big-endian (one byte when
// below 0x100); JIS X 0208, JIS X 0212 and KS X 1001 are kept in their EUC
// form (both bytes 0xA1..0xFE). The *Extra tables hold where one charset
// differs from the shared table it is read with.
enum class CodeTableId : std::uint8_t {
  kJis0208,      // JIS X 0208, for ISO-2022-JP, Shift_JIS, Windows-31J, EUC-JP
  kJisRoman,     // JIS X 0201 Roman, the yen sign and overline of ISO-2022-JP
  kJis0212,      // JIS X 0212, EUC-JP's third code set
  kSjisExtra,    // Shift_JIS beyond JIS X 0208: half-width katakana...
  kCp932Extra,   // Windows-31J: its NEC and IBM rows...
  kEucJpExtra,   // EUC-JP: half-width katakana after 0x8E...
  kGb2,          // the two-byte codes of GB18030
  kGbkExtra,     // where GBK differs from them
  kGb2312Extra,  // where GB2312 differs from those of them in 0xA1..0xFE
  kBig5,         // Big5
  kKsx1001,      // KS X 1001 (EUC-KR)
  kUhcExtra,     // windows-949 beyond KS X 1001
};

// The table `id`. Points into static data.
const CodeTable& code_table(CodeTableId id);

// GB18030's four-byte codes of the Basic Multilingual Plane: from `first` on,
// code point first+k has the four-byte code numbered index+k (the bytes
// 0x81 0x30 0x81 0x30 are number 0). Sorted by first; every BMP code point
// without a two-byte code lies in the run that starts last at or before it.
struct FourByteRun {
  char16_t first;
  std::uint32_t index;
};
std::span<const FourByteRun> gb18030_four_byte_runs();

// The KS X 1001 codes of the initial consonants (19), vowels (21) and final
// consonants (28, the first the filler) with which EUC-KR spells out, after
// the filler 0xA4D4, a Hangul syllable KS X 1001 lacks.
struct HangulJamo {
  std::span<const std::uint16_t> choseong;
  std::span<const std::uint16_t> jungseong;
  std::span<const std::uint16_t> jongseong;
};
HangulJamo euc_kr_jamo();

}  // namespace message
