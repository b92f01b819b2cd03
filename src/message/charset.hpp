// The footer in the charset of the part it goes into. A part's charset
// parameter is sorted into one of five classes, and the footer, rendered as
// UTF-8, is written in the form that class can carry:
// - UTF-8, US-ASCII and no charset: the UTF-8 bytes as they stand;
// - charsets whose bytes for ASCII letters, digits or line breaks are not
//   ASCII's: UTF-16, UTF-32, UTF-7 (and UCS-2, UCS-4, SCSU, BOCU-1) and the
//   EBCDIC code pages (IBM037, IBM273..IBM297, IBM500, IBM1047,
//   IBM01140..IBM01149...): no footer at all, since even ASCII bytes
//   appended to such text read as garbage;
// - the single-byte charsets ISO-8859-1..16 (not -12), windows-874 and
//   windows-1250..1258, KOI8-R, KOI8-U, IBM866, macintosh, x-mac-cyrillic:
//   plain footers transcoded, a character the charset lacks as "?";
// - the multi-byte charsets ISO-2022-JP, Shift_JIS, Windows-31J, EUC-JP,
//   GB2312, GBK, GB18030, Big5, EUC-KR and windows-949: plain footers
//   transcoded (charset_multibyte.hpp), "?" for what the charset lacks;
// - every other name, unknown ones included: treated as an ASCII-compatible
//   charset, whose plain footer keeps its ASCII and has "?" for each other
//   character.
// Names are those of the IANA charset registry (names and aliases), the
// WHATWG encoding labels and Python's codec aliases, matched without regard
// to case or punctuation; where the WHATWG labels read a name as another
// charset than the registry does ("us-ascii" and "iso-8859-1" as
// windows-1252), the registry holds.
// HTML footers outside the UTF-8 class carry every non-ASCII character as a
// numeric character reference ("&#x44F;"), which any ASCII-compatible
// charset can hold. A pure-ASCII footer is the same in every class that
// takes one, so the link, always ASCII, stays intact.
//
// Failures: none. A footer that is not valid UTF-8 (our values come checked,
// so only through a bug upstream) has each stray byte taken as one character
// the target lacks: "?" in plain text, "&#xFFFD;" in HTML; the UTF-8 class
// keeps its bytes as they are.
//
// Limits: none needed; one pass over the footer, each non-ASCII character
// looked up in a 128-entry table or by binary search in a few sorted ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "message/text_part.hpp"

namespace message {

enum class CharsetClass : std::uint8_t {
  kUtf8Compatible,        // utf-8, us-ascii, none: UTF-8 bytes
  kNoFooter,              // utf-16, utf-32, utf-7, ucs-2, ucs-4, EBCDIC: no footer
  kSingleByte,            // a charset with a table: transcoded
  kOtherAsciiCompatible,  // everything else, unknown names too: "?" or references
  kMultiByte,             // a CJK charset with encode tables: transcoded
};

struct PartCharset {
  CharsetClass cls = CharsetClass::kUtf8Compatible;
  // kSingleByte: the index into single_byte_tables(); kMultiByte: a
  // MultiByteCharset.
  std::uint8_t table = 0;

  bool operator==(const PartCharset&) const = default;
};

// The lookup key of a charset name, as Python's codec lookup makes one: white
// space and one pair of enclosing double quotes removed, ASCII letters
// lowered, and each run of characters other than letters, digits and "."
// turned into one "_" between the pieces it separates ("ISO-8859-1" gives
// "iso_8859_1", "Shift_JIS" "shift_jis"). Empty for a name holding a byte
// from 0x80 up, which names no charset we know.
std::string normalize_charset_name(std::string_view value);

// The class of a part whose charset parameter has the value `value` (as
// parse_content_type leaves it, or with its quotes still on). An empty value,
// white space or "" stands for a missing parameter: kUtf8Compatible. Names
// are matched after normalize_charset_name against the IANA registry's names
// and aliases of the charsets with a class of their own ("ISO-8859-8-I",
// "csISOLatin1", "IBM037", "KS_C_5601-1987"), then the names Python's codec
// set gives them ("latin1", "u8", "utf16", "sjis"), then the WHATWG labels
// ("unicode-1-1-utf-8", "x-sjis", "x-cp1251"), plus a few names none of them
// has that mail still uses ("ucs-2", "IBM1141"). A name not found, after a
// second try with every "." read as "_", is kOtherAsciiCompatible.
PartCharset classify_charset(std::string_view value);

// The name of a single-byte table, e.g. "KOI8-R"; for tests and logs.
// `table` must come from a kSingleByte PartCharset.
std::string_view single_byte_charset_name(std::uint8_t table);

// The name of the charset of a kSingleByte or kMultiByte part ("KOI8-R",
// "ISO-2022-JP"), or empty for the other classes; for tests and logs.
std::string_view charset_name(PartCharset charset);

// Whether `text` is all ASCII: then it is the same in every charset that
// takes a footer.
bool is_ascii(std::string_view text);

// Whether a part in this charset gets a footer at all.
inline bool takes_footer(PartCharset charset) {
  return charset.cls != CharsetClass::kNoFooter;
}

// Appends to `out` the bytes that put `footer` (UTF-8, as render_text_footer,
// render_html_footer or a template renders it) into a part of `kind` in
// `charset`: unchanged when the footer is pure ASCII or the class is
// kUtf8Compatible; otherwise plain footers transcoded (kSingleByte and
// kMultiByte, "?" for what the charset lacks; ISO-2022-JP back in ASCII at
// the end) or with "?" for each non-ASCII character (kOtherAsciiCompatible),
// and HTML footers with "&#x" upper-case hex ";" for each. The caller must not ask for a kNoFooter
// part (it appends nothing then).
void append_footer_in_charset(std::string& out, std::string_view footer, TextKind kind,
                              PartCharset charset);

// The same, as a new string.
std::string footer_in_charset(std::string_view footer, TextKind kind, PartCharset charset);

}  // namespace message
