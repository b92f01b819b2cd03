#include "message/charset.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "message/charset_tables.hpp"

namespace message {
namespace {

// The class as a short text, so a table can say what it wants in one field:
// "utf-8", "none", "other", or the single-byte table's name.
std::string describe(PartCharset c) {
  switch (c.cls) {
    case CharsetClass::kUtf8Compatible:
      return "utf-8";
    case CharsetClass::kNoFooter:
      return "none";
    case CharsetClass::kOtherAsciiCompatible:
      return "other";
    case CharsetClass::kSingleByte:
      return std::string(single_byte_charset_name(c.table));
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
      // Everything else is taken as ASCII-compatible: non-ASCII becomes "?".
      {"shift_jis", "other"},
      {"Shift-JIS", "other"},
      {"euc-jp", "other"},
      {"euc-kr", "other"},
      {"gb2312", "other"},
      {"gbk", "other"},
      {"gb18030", "other"},
      {"big5", "other"},
      {"iso-2022-jp", "other"},
      {"iso-8859-12", "other"},
      {"windows-874", "other"},
      {"koi8r", "other"},  // not a name the codec set knows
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
      {"russian plain shift_jis", kRussian, TextKind::kPlain, "shift_jis",
       "??????????: https://gw.example/u?l=a&e=b\n"},
      {"german plain unknown charset", kGerman, TextKind::kPlain, "x-mac-klingon",
       "Abmelden: ?ber ? Gr??e"},
      {"non-BMP character is one question mark", "a\xF0\x9F\x98\x80z", TextKind::kPlain, "euc-kr",
       "a?z"},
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
  };
  EXPECT_EQ(single_byte_tables().size(), 26u);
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
