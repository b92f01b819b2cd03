#include "message/charset.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "message/charset_tables.hpp"

namespace message {
namespace {

// The class as a short text, so a table can say what it wants in one field:
// "utf-8", "none", "other", or the name of the charset's table.
std::string describe(PartCharset c) {
  switch (c.cls) {
    case CharsetClass::kUtf8Compatible:
      return "utf-8";
    case CharsetClass::kNoFooter:
      return "none";
    case CharsetClass::kOtherAsciiCompatible:
      return "other";
    case CharsetClass::kSingleByte:
    case CharsetClass::kMultiByte:
      return std::string(charset_name(c));
  }
  return "?";
}

TEST(ClassifyCharset, NamesAndAliases) {
  struct Case {
    std::string_view value, want;
  };
  const Case cases[] = {
      // No charset, UTF-8 and ASCII: the footer's bytes as they are.
      {"", "utf-8"},
      {"  ", "utf-8"},
      {"\"\"", "utf-8"},
      {"utf-8", "utf-8"},
      {"UTF-8", "utf-8"},
      {"\"utf-8\"", "utf-8"},
      {" utf8 ", "utf-8"},
      {"u8", "utf-8"},
      {"csUTF8", "utf-8"},
      {"utf-8-sig", "utf-8"},
      {"us-ascii", "utf-8"},
      {"US-ASCII", "utf-8"},
      {"ascii", "utf-8"},
      {"ANSI_X3.4-1968", "utf-8"},
      {"iso646-us", "utf-8"},
      {"ISO_646.irv:1991", "utf-8"},
      // Not ASCII-compatible: no footer.
      {"utf-16", "none"},
      {"UTF-16BE", "none"},
      {"utf-16le", "none"},
      {"utf16", "none"},
      {"UnicodeFFFE", "none"},
      {"utf-32", "none"},
      {"UTF-32LE", "none"},
      {"utf-7", "none"},
      {"UNICODE-1-1-UTF-7", "none"},
      {"utf-7-imap", "none"},
      {"ucs-2", "none"},
      {"ISO-10646-UCS-2", "none"},
      {"csUnicode", "none"},
      {"ucs-4", "none"},
      // Single-byte charsets and their usual aliases.
      {"iso-8859-1", "ISO-8859-1"},
      {"ISO-8859-1", "ISO-8859-1"},
      {"latin1", "ISO-8859-1"},
      {"Latin-1", "ISO-8859-1"},
      {"l1", "ISO-8859-1"},
      {"iso_8859-1", "ISO-8859-1"},
      {"ISO_8859-1:1987", "ISO-8859-1"},
      {"iso8859-1", "ISO-8859-1"},
      {"iso.8859.1", "ISO-8859-1"},
      {"cp819", "ISO-8859-1"},
      {"IBM819", "ISO-8859-1"},
      {"csISOLatin1", "ISO-8859-1"},
      {"\"iso-8859-1\"", "ISO-8859-1"},
      {"iso-8859-2", "ISO-8859-2"},
      {"cyrillic", "ISO-8859-5"},
      {"iso-8859-5", "ISO-8859-5"},
      {"greek", "ISO-8859-7"},
      {"thai", "ISO-8859-11"},
      {"iso-8859-15", "ISO-8859-15"},
      {"latin9", "ISO-8859-15"},
      {"Latin-9", "ISO-8859-15"},
      {"l9", "ISO-8859-15"},
      {"iso-8859-16", "ISO-8859-16"},
      {"windows-1250", "windows-1250"},
      {"windows-1251", "windows-1251"},
      {"Windows-1251", "windows-1251"},
      {"cp1251", "windows-1251"},
      {"1251", "windows-1251"},
      {"cswindows1251", "windows-1251"},
      {"windows-1252", "windows-1252"},
      {"windows-1258", "windows-1258"},
      {"koi8-r", "KOI8-R"},
      {"KOI8-R", "KOI8-R"},
      {"csKOI8R", "KOI8-R"},
      {"koi8-u", "KOI8-U"},
      // Registered names and WHATWG labels; where the two disagree
      // ("us-ascii", "iso-8859-1" and "iso-8859-9" as windows-125x), the
      // registry holds.
      {"ISO-8859-8-I", "ISO-8859-8"},
      {"iso-8859-8-e", "ISO-8859-8"},
      {"csISO88598I", "ISO-8859-8"},
      {"logical", "ISO-8859-8"},
      {"ISO-8859-6-E", "ISO-8859-6"},
      {"iso_8859-6-i", "ISO-8859-6"},
      {"unicode-1-1-utf-8", "utf-8"},
      {"x-cp1251", "windows-1251"},
      {"x-cp1252", "windows-1252"},
      {"cswindows1252", "windows-1252"},
      {"iso-8859-9", "ISO-8859-9"},
      {"latin5", "ISO-8859-9"},
      {"TIS-620", "ISO-8859-11"},
      {"dos-874", "windows-874"},
      {"windows-874", "windows-874"},
      {"IBM866", "IBM866"},
      {"csIBM866", "IBM866"},
      {"x-mac-roman", "macintosh"},
      {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"koi8", "KOI8-R"},
      {"iso-ir-100", "ISO-8859-1"},
      // Multi-byte charsets, under their names, aliases and labels.
      {"iso-2022-jp", "ISO-2022-JP"},
      {"csISO2022JP", "ISO-2022-JP"},
      {"shift_jis", "Shift_JIS"},
      {"Shift-JIS", "Shift_JIS"},
      {"MS_Kanji", "Shift_JIS"},
      {"x-sjis", "Shift_JIS"},
      {"sjis", "Shift_JIS"},
      {"windows-31j", "Windows-31J"},
      {"cp932", "Windows-31J"},
      {"ms932", "Windows-31J"},
      {"euc-jp", "EUC-JP"},
      {"x-euc-jp", "EUC-JP"},
      {"Extended_UNIX_Code_Packed_Format_for_Japanese", "EUC-JP"},
      {"gb2312", "GB2312"},
      {"csGB2312", "GB2312"},
      {"GB_2312-80", "GB2312"},
      {"chinese", "GB2312"},
      {"gbk", "GBK"},
      {"CP936", "GBK"},
      {"x-gbk", "GBK"},
      {"gb18030", "GB18030"},
      {"big5", "Big5"},
      {"csBig5", "Big5"},
      {"x-x-big5", "Big5"},
      {"euc-kr", "EUC-KR"},
      {"csEUCKR", "EUC-KR"},
      {"ks_c_5601-1987", "windows-949"},
      {"KS_C_5601-1989", "windows-949"},
      {"korean", "windows-949"},
      {"windows-949", "windows-949"},
      {"cp949", "windows-949"},
      // EBCDIC: no footer, like UTF-16.
      {"IBM037", "none"},
      {"cp037", "none"},
      {"ebcdic-cp-us", "none"},
      {"csIBM037", "none"},
      {"IBM273", "none"},
      {"IBM277", "none"},
      {"ebcdic-cp-fr", "none"},
      {"IBM297", "none"},
      {"IBM500", "none"},
      {"IBM1047", "none"},
      {"IBM-1047", "none"},
      {"IBM01140", "none"},
      {"IBM1140", "none"},
      {"IBM1149", "none"},
      {"CCSID01145", "none"},
      {"ebcdic-international-500+euro", "none"},
      {"EBCDIC-AT-DE", "none"},
      {"cp875", "none"},
      {"UTF-7-IMAP", "none"},
      {"csUnicode11UTF7", "none"},
      {"BOCU-1", "none"},
      // Everything else is taken as ASCII-compatible: non-ASCII becomes "?".
      {"big5-hkscs", "other"},  // more than Big5: registered apart
      {"iso-2022-kr", "other"},
      {"iso-8859-12", "other"},
      {"IBM850", "other"},
      {"koi8r", "other"},  // not a name any source knows
      {"x-unknown", "other"},
      {"---", "other"},
      {"utf-8\xC3\xA9", "other"},
      {"utf\t8", "utf-8"},  // a control character separates, as in Python
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(describe(classify_charset(c.value)), c.want);
  }
}

TEST(NormalizeCharsetName, LikeThePythonLookup) {
  struct Case {
    std::string_view value, want;
  };
  const Case cases[] = {
      {"ISO-8859-1", "iso_8859_1"},
      {"  Shift_JIS ", "shift_jis"},
      {"\"KOI8-R\"", "koi8_r"},
      {"--utf--8--", "utf_8"},
      {"ANSI_X3.4-1968", "ansi_x3.4_1968"},
      {"a\xFF", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(normalize_charset_name(c.value), c.want);
  }
}

// A German and a Russian line, as a template might render them, with an
// ASCII link that must come through whole.
constexpr std::string_view kGerman =
    "Abmelden: \xC3\x9C"
    "ber \xE2\x80\x93 Gr\xC3\xBC\xC3\x9F"
    "e";
constexpr std::string_view kRussian =
    "\xD0\x9E\xD1\x82\xD0\xBF\xD0\xB8\xD1\x81\xD0\xB0\xD1\x82\xD1\x8C\xD1\x81\xD1\x8F: "
    "https://gw.example/u?l=a&e=b\n";

TEST(FooterInCharset, Table) {
  struct Case {
    std::string_view name;
    std::string_view footer;
    TextKind kind;
    std::string_view charset;
    std::string_view want;
  };
  const Case cases[] = {
      // UTF-8 parts take the bytes as they are.
      {"german plain utf-8", kGerman, TextKind::kPlain, "utf-8", kGerman},
      {"russian html no charset", kRussian, TextKind::kHtml, "", kRussian},
      {"russian plain us-ascii", kRussian, TextKind::kPlain, "us-ascii", kRussian},
      // Plain single-byte parts: transcoded, "?" for what the charset lacks.
      {"german plain latin1", kGerman, TextKind::kPlain, "latin1",
       "Abmelden: \xDC"
       "ber ? Gr\xFC\xDF"
       "e"},
      {"german plain windows-1252 has the dash", kGerman, TextKind::kPlain, "windows-1252",
       "Abmelden: \xDC"
       "ber \x96 Gr\xFC\xDF"
       "e"},
      {"german plain iso-8859-2", kGerman, TextKind::kPlain, "iso-8859-2",
       "Abmelden: \xDC"
       "ber ? Gr\xFC\xDF"
       "e"},
      {"german plain cp1251", kGerman, TextKind::kPlain, "cp1251", "Abmelden: ?ber \x96 Gr??e"},
      {"german plain koi8-r", kGerman, TextKind::kPlain, "koi8-r", "Abmelden: ?ber ? Gr??e"},
      {"russian plain cp1251", kRussian, TextKind::kPlain, "windows-1251",
       "\xCE\xF2\xEF\xE8\xF1\xE0\xF2\xFC\xF1\xFF: https://gw.example/u?l=a&e=b\n"},
      {"russian plain koi8-r", kRussian, TextKind::kPlain, "KOI8-R",
       "\xEF\xD4\xD0\xC9\xD3\xC1\xD4\xD8\xD3\xD1: https://gw.example/u?l=a&e=b\n"},
      {"russian plain iso-8859-5", kRussian, TextKind::kPlain, "iso-8859-5",
       "\xBE\xE2\xDF\xD8\xE1\xD0\xE2\xEC\xE1\xEF: https://gw.example/u?l=a&e=b\n"},
      {"russian plain latin1", kRussian, TextKind::kPlain, "iso-8859-1",
       "??????????: https://gw.example/u?l=a&e=b\n"},
      // Plain parts in other charsets: one "?" per non-ASCII character.
      {"russian plain iso-2022-kr", kRussian, TextKind::kPlain, "iso-2022-kr",
       "??????????: https://gw.example/u?l=a&e=b\n"},
      {"german plain unknown charset", kGerman, TextKind::kPlain, "x-mac-klingon",
       "Abmelden: ?ber ? Gr??e"},
      {"non-BMP character is one question mark", "a\xF0\x9F\x98\x80z", TextKind::kPlain, "euc-kr",
       "a?z"},
      // Multi-byte charsets: as Python's codecs write them.
      {"ja iso-2022-jp",
       "\xE9\x85\x8D\xE4\xBF\xA1\xE5\x81\x9C\xE6\xAD\xA2: ann@\xE4\xBE\x8B\xE3\x81\x88.jp \xC2\xA5 "
       "\xEF\xBD\x9E \xEF\xBD\xB1\n",
       TextKind::kPlain, "iso-2022-jp",
       "\x1B$BG[?.Dd;_\x1B(B: ann@\x1B$BNc$(\x1B(B.jp \x1B(J\x5C\x1B(B ? ?\n"},
      {"ja iso-2022-jp ends in ascii", "\xE6\x97\xA5\xE6\x9C\xAC", TextKind::kPlain, "csISO2022JP",
       "\x1B$BF|K\x5C\x1B(B"},
      {"ja shift_jis",
       "\xE9\x85\x8D\xE4\xBF\xA1\xE5\x81\x9C\xE6\xAD\xA2: ann@\xE4\xBE\x8B\xE3\x81\x88.jp \xC2\xA5 "
       "\xEF\xBD\x9E \xEF\xBD\xB1\n",
       TextKind::kPlain, "shift_jis",
       "\x94z\x90M\x92\xE2\x8E~: ann@\x97\xE1\x82\xA6.jp \x5C ? \xB1\n"},
      {"ja windows-31j",
       "\xE9\x85\x8D\xE4\xBF\xA1\xE5\x81\x9C\xE6\xAD\xA2: ann@\xE4\xBE\x8B\xE3\x81\x88.jp \xC2\xA5 "
       "\xEF\xBD\x9E \xEF\xBD\xB1\n",
       TextKind::kPlain, "windows-31j",
       "\x94z\x90M\x92\xE2\x8E~: ann@\x97\xE1\x82\xA6.jp ? \x81` \xB1\n"},
      {"ja euc-jp",
       "\xE9\x85\x8D\xE4\xBF\xA1\xE5\x81\x9C\xE6\xAD\xA2: ann@\xE4\xBE\x8B\xE3\x81\x88.jp \xC2\xA5 "
       "\xEF\xBD\x9E \xEF\xBD\xB1\n",
       TextKind::kPlain, "euc-jp",
       "\xC7\xDB\xBF\xAE\xC4\xE4\xBB\xDF: ann@\xCE\xE3\xA4\xA8.jp \x5C ? \x8E\xB1\n"},
      {"ja euc-jp jis x 0212", "\xE4\xB8\x82", TextKind::kPlain, "euc-jp", "\x8F\xB0\xA1"},
      {"zh gb2312",
       "\xE9\x80\x80\xE8\xAE\xA2 news@example.org \xE9\x82\xAE\xE4\xBB\xB6\xE5\x88\x97\xE8\xA1\xA8 "
       "\xE2\x82\xAC\n",
       TextKind::kPlain, "gb2312",
       "\xCD\xCB\xB6\xA9 news@example.org \xD3\xCA\xBC\xFE\xC1\xD0\xB1\xED ?\n"},
      {"zh gbk",
       "\xE9\x80\x80\xE8\xAE\xA2 news@example.org \xE9\x82\xAE\xE4\xBB\xB6\xE5\x88\x97\xE8\xA1\xA8 "
       "\xE2\x82\xAC\n",
       TextKind::kPlain, "gbk",
       "\xCD\xCB\xB6\xA9 news@example.org \xD3\xCA\xBC\xFE\xC1\xD0\xB1\xED ?\n"},
      {"zh gb18030 four-byte and non-BMP", "\xE2\x82\xAC \xC3\xA9\xC2\x80 \xF0\x9F\x98\x80",
       TextKind::kPlain, "gb18030",
       "\xA2\xE3 \xA8\xA6\x81"
       "0\x81"
       "0 \x94"
       "9\xFC"
       "6"},
      {"zh big5", "\xE9\x80\x80\xE8\xA8\x82 \xE9\x83\xB5\xE4\xBB\xB6 \xE2\x82\xAC\n",
       TextKind::kPlain, "big5", "\xB0h\xADq \xB6l\xA5\xF3 ?\n"},
      {"ko euc-kr spells out",
       "\xEC\x88\x98\xEC\x8B\xA0 \xEA\xB1\xB0\xEB\xB6\x80 \xEB\x98\xA0 \xE2\x99\xA5 \xE4\xB8\x81\n",
       TextKind::kPlain, "euc-kr",
       "\xBC\xF6\xBD\xC5 \xB0\xC5\xBA\xCE \xA4\xD4\xA4\xA8\xA4\xC7\xA4\xB1 \xA2\xBE \xEF\xCB\n"},
      {"ko windows-949",
       "\xEC\x88\x98\xEC\x8B\xA0 \xEA\xB1\xB0\xEB\xB6\x80 \xEB\x98\xA0 \xE2\x99\xA5 \xE4\xB8\x81\n",
       TextKind::kPlain, "ks_c_5601-1987",
       "\xBC\xF6\xBD\xC5 \xB0\xC5\xBA\xCE \x8C"
       "c \xA2\xBE \xEF\xCB\n"},
      {"html stays references in big5", "\xE9\x80\x80", TextKind::kHtml, "big5", "&#x9000;"},
      {"stray byte in iso-2022-jp", "\xE6\x97\xA5\xFF", TextKind::kPlain, "iso-2022-jp",
       "\x1B$BF|\x1B(B?"},
      // HTML parts outside UTF-8: references, whatever the charset.
      {"german html latin1", kGerman, TextKind::kHtml, "iso-8859-1",
       "Abmelden: &#xDC;ber &#x2013; Gr&#xFC;&#xDF;e"},
      {"russian html cp1251", kRussian, TextKind::kHtml, "cp1251",
       "&#x41E;&#x442;&#x43F;&#x438;&#x441;&#x430;&#x442;&#x44C;&#x441;&#x44F;: "
       "https://gw.example/u?l=a&e=b\n"},
      {"russian html shift_jis", "\xD1\x8F", TextKind::kHtml, "shift_jis", "&#x44F;"},
      {"non-BMP character in html", "\xF0\x9F\x98\x80", TextKind::kHtml, "koi8-r", "&#x1F600;"},
      // A pure-ASCII footer is the same everywhere.
      {"ascii plain koi8-r", "-- \nTo unsubscribe: https://x/?a=1&b=2\n", TextKind::kPlain,
       "koi8-r", "-- \nTo unsubscribe: https://x/?a=1&b=2\n"},
      {"ascii html big5", "<a href=\"x&amp;y\">", TextKind::kHtml, "big5", "<a href=\"x&amp;y\">"},
      // Stray bytes count as one character each.
      {"stray byte plain latin1",
       "a\xFF"
       "b",
       TextKind::kPlain, "latin1", "a?b"},
      {"truncated sequence plain", "a\xE2\x82", TextKind::kPlain, "cp1252", "a??"},
      {"stray byte html",
       "a\xFF"
       "b",
       TextKind::kHtml, "latin1", "a&#xFFFD;b"},
      {"stray byte utf-8 kept",
       "a\xFF"
       "b",
       TextKind::kPlain, "utf-8",
       "a\xFF"
       "b"},
      {"empty footer", "", TextKind::kPlain, "latin1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(footer_in_charset(c.footer, c.kind, classify_charset(c.charset)), c.want);
  }
}

TEST(FooterInCharset, AppendsAfterWhatTheBufferHolds) {
  std::string out = "text\n\n";
  append_footer_in_charset(out, "\xC3\x9C", TextKind::kPlain, classify_charset("latin1"));
  EXPECT_EQ(out, "text\n\n\xDC");
}

TEST(TakesFooter, OnlyPartsThatCarryAscii) {
  EXPECT_FALSE(takes_footer(classify_charset("utf-16")));
  EXPECT_FALSE(takes_footer(classify_charset("utf-7")));
  EXPECT_TRUE(takes_footer(classify_charset("")));
  EXPECT_TRUE(takes_footer(classify_charset("koi8-r")));
  EXPECT_TRUE(takes_footer(classify_charset("x-unknown")));
  EXPECT_TRUE(takes_footer(classify_charset("iso-2022-jp")));
  EXPECT_FALSE(takes_footer(classify_charset("IBM037")));
  EXPECT_FALSE(takes_footer(classify_charset("ibm1047")));
}

// The generator checks the tables against Python; these guard what the C++
// side relies on: sorted keys for the binary search, and table rows that
// never claim an ASCII code point.
TEST(CharsetTables, NamesSortedAndUnique) {
  const auto names = charset_names();
  ASSERT_FALSE(names.empty());
  for (std::size_t i = 1; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].key);
    EXPECT_LT(names[i - 1].key, names[i].key);
  }
  for (const CharsetName& n : names) {
    SCOPED_TRACE(n.key);
    EXPECT_EQ(normalize_charset_name(n.key), n.key);
    if (n.cls == CharsetClass::kSingleByte) {
      EXPECT_LT(n.table, single_byte_tables().size());
    }
  }
}

TEST(CharsetTables, KnownBytes) {
  struct Case {
    std::string_view charset;
    unsigned byte;
    char16_t want;
  };
  const Case cases[] = {
      {"iso-8859-1", 0xA4, u'\u00A4'},   {"iso-8859-15", 0xA4, u'\u20AC'},
      {"windows-1252", 0x80, u'\u20AC'}, {"windows-1252", 0x81, 0},
      {"koi8-r", 0xC1, u'\u0430'},       {"koi8-u", 0xA4, u'\u0454'},
      {"windows-1251", 0xFF, u'\u044F'}, {"iso-8859-7", 0xC1, u'\u0391'},
      {"windows-874", 0xA1, u'\u0E01'},  {"ibm866", 0x80, u'\u0410'},
      {"macintosh", 0x80, u'\u00C4'},    {"x-mac-cyrillic", 0x80, u'\u0410'},
  };
  EXPECT_EQ(single_byte_tables().size(), 30u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    const PartCharset cs = classify_charset(c.charset);
    ASSERT_EQ(cs.cls, CharsetClass::kSingleByte);
    EXPECT_EQ(single_byte_tables()[cs.table].high[c.byte - 0x80], c.want);
  }
  for (const SingleByteTable& t : single_byte_tables()) {
    SCOPED_TRACE(t.name);
    for (const char16_t cp : t.high) EXPECT_TRUE(cp == 0 || cp >= 0x80);
  }
}

}  // namespace
}  // namespace message
