#include "message/quoted_printable.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

std::string a(std::size_t n) {
  return std::string(n, 'a');
}

struct Case {
  std::string_view name;
  std::string input, want;
};

TEST(DecodeQuotedPrintable, Table) {
  const Case cases[] = {
      {"empty", "", ""},
      {"a lone line feed", "\n", "\r\n"},
      {"no final line end", "a", "a"},
      {"LF lines become CR LF", "a\nb\n", "a\r\nb\r\n"},
      {"CR LF lines", "a\r\nb", "a\r\nb"},
      {"escapes in either case", "a=3Db=3d=C3=a9", "a=b=\xC3\xA9"},
      {"trailing blanks and CRs removed", "a \t\r\nb  \nc \r\r\n", "a\r\nb\r\nc\r\n"},
      {"escaped blank kept", "a=20\r\n", "a \r\n"},
      {"soft line break", "a=\r\nb\r\n", "ab\r\n"},
      {"blanks after a soft break", "a= \t\r\nb", "ab"},
      {"= ending the last line joins nothing", "a=", "a"},
      {"= ending the last line before its LF", "a=\n", "a"},
      {"soft break then an empty last line", "a=\n\n", "a\r\n"},
      {"soft breaks only", "=\n=\n", ""},
      {"= and one character", "a=4\r\n", "a=4\r\n"},
      {"= and two non-hex characters kept as three", "=G1x", "=G1x"},
      {"decoding goes on after the three kept characters", "==41", "==41"},
      {"half-hex pair, then an escape", "=4G=41", "=4GA"},
      {"a raw 8-bit letter is kept", "caf\xE9\r\n", "caf\xE9\r\n"},
      {"control bytes are kept", std::string("\x01\x7F\0b"sv), std::string("\x01\x7F\0b"sv)},
      {"non-ASCII white space is no blank", "a\xC2\xA0\r\n", "a\xC2\xA0\r\n"},
      {"a CR inside a line stays", "a\rb", "a\rb"},
      {"escaped CR LF", "=0D=0A", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message::decode_quoted_printable(c.input), c.want);
  }
}

TEST(EncodeQuotedPrintable, Table) {
  const Case cases[] = {
      {"empty", "", ""},
      {"final LF becomes the closing CR LF", "abc\n", "abc\r\n"},
      {"no final line end added", "abc", "abc"},
      {"CR LF is a hard break", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"bare LF inside", "a\nb\n", "a=0Ab\r\n"},
      {"two bare LFs at the end", "\n\n", "=0A\r\n"},
      {"lone CR", "a\rb\n", "a=0Db\r\n"},
      {"CR before CR LF", "\r\r\n", "=0D\r\n"},
      {"lone CR at the very end", "a\r", "a=0D"},
      {"equals sign", "a=b\n", "a=3Db\r\n"},
      {"tab literal", "a\tb\n", "a\tb\r\n"},
      {"bytes outside printable ASCII", std::string("\xC3\xA9\x7F\0\n"sv), "=C3=A9=7F=00\r\n"},
      {"space before a hard break", "a \r\n", "a=20\r\n"},
      {"tab before the final LF", "a\t\n", "a=09\r\n"},
      {"only the last blank is escaped", "a  \r\nb", "a =20\r\nb"},
      {"a blank line of one space", " \n", "=20\r\n"},
      {"blank before a bare LF stays literal", "a \nb\n", "a =0Ab\r\n"},
      {"blank at the end without line end stays", "a ", "a "},
      // Line length: 76 characters at most, the soft break's "=" included.
      {"76 literals fit a line", a(76) + "\n", a(76) + "\r\n"},
      {"76 literals before a CR LF", a(76) + "\r\n" + "b", a(76) + "\r\nb"},
      {"77 literals: 75 and the soft break", a(77) + "\n", a(75) + "=\r\naa\r\n"},
      {"a full line moves its last piece", a(76) + "b", a(75) + "=\r\nab"},
      {"three lines", a(152) + "\n", a(75) + "=\r\n" + a(75) + "=\r\naa\r\n"},
      {"escape that fits exactly", a(73) + "=\n", a(73) + "=3D\r\n"},
      {"escape one too long: break at the end", a(74) + "=\n", a(74) + "=\r\n=3D\r\n"},
      {"escape two too long: break at the end", a(75) + "=\n", a(75) + "=\r\n=3D\r\n"},
      {"escape after a full line takes the last literal along", a(76) + "\xE9\n",
       a(75) + "=\r\na=E9\r\n"},
      {"a full line ending in an escape moves the escape", a(73) + "=b\n", a(73) + "=\r\n=3Db\r\n"},
      {"blank that fills the line moves with its successor", a(75) + " b\n", a(75) + "=\r\n b\r\n"},
      {"blank escaped within the line", a(73) + " \n", a(73) + "=20\r\n"},
      {"escaped blank one too long", a(74) + " \n", a(74) + "=\r\n=20\r\n"},
      {"blank at column 76 escaped on the next line", a(75) + " \n", a(75) + "=\r\n=20\r\n"},
      {"tab at column 76 escaped on the next line", a(75) + "\t\r\n", a(75) + "=\r\n=09\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message::encode_quoted_printable(c.input), c.want);
  }
}

// Texts with long runs, blanks, escapes, bare CRs and LFs, ending in CR LF as
// a rewritten part always does. Deterministic, so failures reproduce.
std::string generated_text(std::uint32_t seed) {
  constexpr std::string_view kPieces[] = {"a",    "b",    " ",  "\t", "=",
                                          "\xE9", "\r\n", "\n", "\r", std::string_view("\0", 1)};
  std::uint32_t x = seed * 2654435761u + 12345;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  std::string out;
  const std::size_t pieces = next() % 400;
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::uint32_t r = next();
    // Mostly letters, so that lines run past 76 characters.
    const std::size_t pick = (r % 4 != 0) ? 0 : (r >> 8) % std::size(kPieces);
    const std::size_t repeat = pick == 0 ? 1 + (r >> 16) % 90 : 1 + (r >> 16) % 3;
    for (std::size_t k = 0; k < repeat; ++k) out.append(kPieces[pick]);
  }
  out.append("\r\n");
  return out;
}

TEST(QuotedPrintable, RoundTripOnGeneratedTexts) {
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE(seed);
    const std::string text = generated_text(seed);
    const std::string encoded = message::encode_quoted_printable(text);
    EXPECT_EQ(message::decode_quoted_printable(encoded), text);
    // Only CR LF line ends, each line at most 76 characters, and a soft break
    // or escape never cut apart.
    std::size_t pos = 0;
    while (pos < encoded.size()) {
      const std::size_t end = encoded.find("\r\n", pos);
      ASSERT_NE(end, std::string::npos);
      const std::string_view line = std::string_view(encoded).substr(pos, end - pos);
      EXPECT_LE(line.size(), 76u) << line;
      EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << line;
      EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t')) << line;
      pos = end + 2;
    }
  }
}

TEST(QpEncoder, FedByteByByteSameAsWhole) {
  for (std::uint32_t seed = 0; seed < 50; ++seed) {
    SCOPED_TRACE(seed);
    const std::string text = generated_text(seed);
    std::string out;
    message::QpEncoder encoder(out);
    for (std::size_t i = 0; i < text.size(); ++i) encoder.feed(std::string_view(text).substr(i, 1));
    encoder.finish();
    EXPECT_EQ(out, message::encode_quoted_printable(text));
  }
}

// The restart points the header promises: right after a CR LF of the text a
// fresh encoder goes on exactly as the running one does, whatever the line
// before held (a blank that turns into an escape, soft breaks, an escape), and
// after a bare LF or CR it does not.
TEST(EncodeQuotedPrintable, RestartsAfterCrLf) {
  const std::string before[] = {
      "\r\n",
      "line\r\n",
      "ends in a blank \r\n",
      "tab\t\r\n",
      a(75) + "\r\n",
      a(76) + "\r\n",
      a(200) + "=\xE9\r\n",
      "two\r\nlines\r\n",
      generated_text(3),
  };
  const std::string after[] = {
      "", "x", "\r\n", " ", "\n", "=", a(80), "\xC3\xA9 \r\nz\n", generated_text(4),
  };
  for (const std::string& first : before) {
    for (const std::string& second : after) {
      SCOPED_TRACE(testing::Message() << first.size() << "+" << second.size());
      EXPECT_EQ(message::encode_quoted_printable(first + second),
                message::encode_quoted_printable(first) + message::encode_quoted_printable(second));
    }
  }
  const struct {
    std::string_view name;
    std::string first, second;
  } no_restart[] = {
      {"a bare LF", "a\n", "b"},
      {"a bare CR", "a\r", "\nb"},
      {"a blank before the cut", "a ", "\r\n"},
  };
  for (const auto& c : no_restart) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(
        message::encode_quoted_printable(c.first + c.second),
        message::encode_quoted_printable(c.first) + message::encode_quoted_printable(c.second));
  }
}

}  // namespace

namespace {

TEST(QpEncoder, LfOnlyLineEnds) {
  // Hard and soft breaks alike are bare LFs; the text's CR LF is the hard one.
  EXPECT_EQ(message::encode_quoted_printable(std::string(80, 'a') + "\r\nb \r\n", "\n"),
            std::string(75, 'a') + "=\naaaaa\nb=20\n");
  EXPECT_EQ(message::encode_quoted_printable("a\nb", "\n"), "a=0Ab");
}

}  // namespace
