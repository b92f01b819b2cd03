// The data behind charset.hpp, written by scripts/gen-charset-tables.py into
// charset_tables.cpp from Python's codec set: the recognised charset names
// and, for each single-byte charset a plain footer is transcoded into, what
// its bytes 0x80..0xFF stand for. Generated once and committed, so the
// program needs no conversion library and both platforms agree byte for
// byte.
//
// Failures: none; the tables are constant.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "message/charset.hpp"

namespace message {

struct CharsetName {
  std::string_view key;  // as normalize_charset_name() makes it
  CharsetClass cls;
  std::uint8_t table;  // kSingleByte only: the index into single_byte_tables()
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
// to -16 without -12, windows-1250 to -1258, KOI8-R, KOI8-U.
std::span<const SingleByteTable> single_byte_tables();

}  // namespace message
