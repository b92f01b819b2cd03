#include "message/text_part.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "message/base64.hpp"
#include "message/quoted_printable.hpp"

namespace {

using message::TextKind;

// The footers for recipient r@x, list l@x and link https://g/u?a=1&b=2, with
// LF and with CR LF line ends.
const std::string kPlainLf =
    "-- \nYou're receiving this message because r@x is subscribed to l@x.\n"
    "To unsubscribe: https://g/u?a=1&b=2\n";
const std::string kPlainCrLf =
    "-- \r\nYou're receiving this message because r@x is subscribed to l@x.\r\n"
    "To unsubscribe: https://g/u?a=1&b=2\r\n";
std::string html_footer(std::string_view line_end) {
  std::string out;
  for (const std::string_view line :
       {"<hr style=\"border:0;border-top:1px solid #ccc;margin:24px 0\">",
        "<p style=\"color:#666;font-size:12px;font-family:sans-serif;line-height:1.5;margin:0\">",
        "You're receiving this email because <strong>r@x</strong> is subscribed to "
        "<strong>l@x</strong>.<br>",
        "<a href=\"https://g/u?a=1&amp;b=2\" style=\"color:#666;text-decoration:underline\">"
        "Unsubscribe from this list</a>",
        "</p>"}) {
    out.append(line);
    out.append(line_end);
  }
  return out;
}
const std::string kHtmlLf = html_footer("\n");
const std::string kHtmlCrLf = html_footer("\r\n");

struct Case {
  std::string_view name;
  TextKind kind;
  std::string_view encoding;
  std::string body, want;
};

std::string rewrite(const Case& c) {
  return message::rewrite_text_part(c.body, c.kind, c.encoding,
                                    c.kind == TextKind::kPlain ? kPlainLf : kHtmlLf);
}

TEST(RewriteTextPart, Unencoded) {
  const Case cases[] = {
      // Plain: every line end we add follows the body's last line break, CR LF
      // when it has none.
      {"no line break", TextKind::kPlain, "7bit", "Hi", "Hi\r\n\r\n" + kPlainCrLf},
      {"ends with CR LF", TextKind::kPlain, "7bit", "Hi\r\n", "Hi\r\n\r\n" + kPlainCrLf},
      {"LF only", TextKind::kPlain, "7bit", "Hi\nthere\n", "Hi\nthere\n\n" + kPlainLf},
      {"last break decides: CR LF", TextKind::kPlain, "7bit", "a\nb\r\nc",
       "a\nb\r\nc\r\n\r\n" + kPlainCrLf},
      {"last break decides: LF", TextKind::kPlain, "8bit", "a\r\nb\nc", "a\r\nb\nc\n\n" + kPlainLf},
      {"empty", TextKind::kPlain, "7bit", "", "\r\n\r\n" + kPlainCrLf},
      {"a CR alone is no line break", TextKind::kPlain, "7bit", "Hi\r",
       "Hi\r\r\n\r\n" + kPlainCrLf},
      {"unknown encodings are not decoded", TextKind::kPlain, "x-uuencode", "begin 644 a\n",
       "begin 644 a\n\n" + kPlainLf},
      {"the caller folds: Base64 is another name", TextKind::kPlain, "Base64",
       "SGk=", "SGk=\r\n\r\n" + kPlainCrLf},
      {"names match exactly", TextKind::kPlain, "base64 ", "SGk=\n", "SGk=\n\n" + kPlainLf},

      // HTML: before the last closing body tag, whatever its case.
      {"before </body>", TextKind::kHtml, "7bit", "<html><body>x</body></html>\r\n",
       "<html><body>x" + kHtmlCrLf + "</body></html>\r\n"},
      {"tag in mixed case", TextKind::kHtml, "7bit", "<BODY>x</BoDy>\r\n",
       "<BODY>x" + kHtmlCrLf + "</BoDy>\r\n"},
      {"two tags: before the second", TextKind::kHtml, "7bit", "a</body>b</body>\n",
       "a</body>b" + kHtmlLf + "</body>\n"},
      {"no tag: at the end", TextKind::kHtml, "7bit", "<p>x</p>\r\n", "<p>x</p>\r\n" + kHtmlCrLf},
      {"no tag, no line break", TextKind::kHtml, "7bit", "<p>x</p>", "<p>x</p>" + kHtmlCrLf},
      {"shorter than the tag", TextKind::kHtml, "7bit", "<b>", "<b>" + kHtmlCrLf},
      {"the tag alone", TextKind::kHtml, "7bit", "</body>", kHtmlCrLf + "</body>\r\n"},
      {"ends with </html> and no line break", TextKind::kHtml, "7bit", "<body>\nx\n</body></html>",
       "<body>\nx\n" + kHtmlLf + "</body></html>\n"},
      {"empty", TextKind::kHtml, "7bit", "", kHtmlCrLf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewrite(c), c.want);
  }
}

TEST(RewriteTextPart, Base64) {
  const Case cases[] = {
      // The lines added end as the decoded text's last line break (CR LF
      // when it has none); the encoded lines end in LF only when every line
      // break of the encoded body was a bare LF.
      {"CR LF wrapped, no line break decoded", TextKind::kPlain, "base64", "SGVs\r\nbG8=\r\n",
       message::encode_base64("Hello\r\n\r\n" + kPlainCrLf)},
      {"LF wrapped, LF decoded", TextKind::kPlain, "base64", "SGVsbG8K\n",
       message::encode_base64("Hello\n\n" + kPlainLf, "\n")},
      {"LF wrapped, CR LF decoded", TextKind::kPlain, "base64", "SGkNCg==\n",
       message::encode_base64("Hi\r\n\r\n" + kPlainCrLf, "\n")},
      {"one CR LF among LFs: CR LF", TextKind::kPlain, "base64", "SGVs\nbG8K\r\n",
       message::encode_base64("Hello\n\n" + kPlainLf)},
      {"line breaks only: the footer alone", TextKind::kPlain, "base64", "\r\n\r\n",
       message::encode_base64("\r\n\r\n" + kPlainCrLf)},
      {"HTML", TextKind::kHtml, "base64", message::encode_base64("<body>x</body>"),
       message::encode_base64("<body>x" + kHtmlCrLf + "</body>\r\n")},
      // Undecodable bodies come back exactly as they came.
      {"no padding", TextKind::kPlain, "base64", "SGk", "SGk"},
      {"vertical tab", TextKind::kPlain, "base64", "SG\vk=", "SG\vk="},
      {"two blocks joined", TextKind::kHtml, "base64", "SGk=SGk=\r\n", "SGk=SGk=\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewrite(c), c.want);
  }
}

TEST(RewriteTextPart, QuotedPrintable) {
  const Case cases[] = {
      // Laid out byte for byte: decoded quoted-printable lines end in CR LF,
      // so the added empty line and the footer's lines are hard line breaks.
      {"plain, exact layout", TextKind::kPlain, "quoted-printable", "Hi=\r\n there \r\n",
       "Hi there\r\n\r\n--=20\r\n"
       "You're receiving this message because r@x is subscribed to l@x.\r\n"
       "To unsubscribe: https://g/u?a=3D1&b=3D2\r\n"},
      {"LF-only lines: every line break of the copy a bare LF", TextKind::kPlain,
       "quoted-printable", "caf=c3=a9 =\nau lait\n",
       "caf=C3=A9 au lait\n\n--=20\n"
       "You're receiving this message because r@x is subscribed to l@x.\n"
       "To unsubscribe: https://g/u?a=3D1&b=3D2\n"},
      {"LF-only soft breaks laid out afresh", TextKind::kPlain, "quoted-printable",
       std::string(70, 'a') + "=\n" + std::string(70, 'b') + "\n",
       message::encode_quoted_printable(
           std::string(70, 'a') + std::string(70, 'b') + "\r\n\r\n" + kPlainCrLf, "\n")},
      {"raw 8-bit byte kept and escaped", TextKind::kPlain, "quoted-printable", "caf\xE9\r\n",
       "caf=E9\r\n" + message::encode_quoted_printable("\r\n" + kPlainCrLf)},
      {"= ending the last line", TextKind::kPlain, "quoted-printable",
       "Hi=", message::encode_quoted_printable("Hi\r\n\r\n" + kPlainCrLf)},
      {"HTML", TextKind::kHtml, "quoted-printable", "<body>x</body>=\r\n",
       message::encode_quoted_printable("<body>x" + kHtmlCrLf + "</body>\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewrite(c), c.want);
  }
}

// A long text without hard line breaks keeps the body's own bytes up to its
// last soft line break before the footer, and still decodes to the text and
// the footer.
TEST(RewriteTextPart, QuotedPrintableGoesOnFromItsOwnSoftBreak) {
  struct LongCase {
    std::string_view name;
    TextKind kind;
    std::string text, footer, want;
  };
  const std::string run(message::kMaxReencoded + 300, 'a');
  const LongCase cases[] = {
      // A text without line breaks gets CR LF line ends, however long.
      {"plain", TextKind::kPlain, run, kPlainLf, run + "\r\n\r\n" + kPlainCrLf},
      {"html", TextKind::kHtml, "<p>" + run + "</body>", kHtmlLf,
       "<p>" + run + kHtmlCrLf + "</body>\r\n"},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = message::encode_quoted_printable(c.text);
    const std::string got = message::rewrite_text_part(body, c.kind, "quoted-printable", c.footer);
    EXPECT_EQ(message::decode_quoted_printable(got), c.want);
    const std::size_t last_soft = body.rfind("=\r\n");
    ASSERT_NE(last_soft, std::string::npos);
    // Up to the last soft break whose text lies before the footer's place.
    EXPECT_EQ(got.substr(0, last_soft - 80), body.substr(0, last_soft - 80));
  }
}

TEST(EncodedLineEnd, BareLfOnlyWhenEveryBreakIsOne) {
  const struct {
    std::string_view body, want;
  } cases[] = {
      {"a\nb\n", "\n"}, {"a\r\nb\n", "\r\n"}, {"a\nb\r\n", "\r\n"},
      {"ab", "\r\n"},   {"", "\r\n"},         {"\n", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(message::encoded_line_end(c.body), c.want);
  }
}

TEST(FooterPlace, Table) {
  const struct {
    std::string_view name;
    TextKind kind;
    std::string_view text;
    message::FooterPlace want;
  } cases[] = {
      {"plain ending with a line break: one break more", TextKind::kPlain, "Hi\r\n", {4, 1, false}},
      {"plain without one: two", TextKind::kPlain, "Hi", {2, 2, false}},
      {"plain, empty", TextKind::kPlain, "", {0, 2, false}},
      {"HTML: before the last tag, a break after",
       TextKind::kHtml,
       "a</body>b</BODY></html>",
       {9, 0, true}},
      {"HTML with text after the last tag: at the end",
       TextKind::kHtml,
       "a</body>b</BODY>c",
       {17, 0, false}},
      {"HTML: a body tag in a trailing comment is not the place",
       TextKind::kHtml,
       "<body>x</body>\n<!-- </body> -->\n",
       {7, 0, false}},
      {"HTML ending with a line break", TextKind::kHtml, "<body>x</body>\n", {7, 0, false}},
      {"HTML without the tag: at the end", TextKind::kHtml, "<p>x</p>", {8, 0, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const message::FooterPlace got = message::footer_place(c.text, c.kind);
    EXPECT_EQ(got.offset, c.want.offset);
    EXPECT_EQ(got.breaks_before, c.want.breaks_before);
    EXPECT_EQ(got.break_after, c.want.break_after);
  }
}

TEST(CodecFor, OnlyTheTwoEncodedNamesAreDecoded) {
  const struct {
    std::string_view encoding;
    message::Codec want;
  } cases[] = {
      {"base64", message::Codec::kBase64}, {"quoted-printable", message::Codec::kQuotedPrintable},
      {"7bit", message::Codec::kNone},     {"8bit", message::Codec::kNone},
      {"binary", message::Codec::kNone},   {"x-uuencode", message::Codec::kNone},
      {"Base64", message::Codec::kNone},   {"base64 ", message::Codec::kNone},
      {"", message::Codec::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    EXPECT_EQ(message::codec_for(c.encoding), c.want);
  }
}

}  // namespace
