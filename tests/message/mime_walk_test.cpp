#include "message/mime_walk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "message/reasons.hpp"

namespace {

using message::BodyPiece;

// The pieces in a few letters: "S" for bytes copied as they stand, else the
// footer's form and the part's codec.
std::string shape(const std::vector<BodyPiece>& pieces) {
  std::string out;
  for (const BodyPiece& p : pieces) {
    if (!out.empty()) out.push_back(' ');
    if (p.kind == BodyPiece::Kind::kStatic) {
      out.push_back('S');
      continue;
    }
    out.append(p.text_kind == message::TextKind::kPlain ? "plain/" : "html/");
    switch (p.codec) {
      case message::Codec::kNone:
        out.append("none");
        break;
      case message::Codec::kBase64:
        out.append("base64");
        break;
      case message::Codec::kQuotedPrintable:
        out.append("qp");
        break;
    }
  }
  return out;
}

std::string joined(const std::vector<BodyPiece>& pieces) {
  std::string out;
  for (const BodyPiece& p : pieces) out.append(p.bytes);
  return out;
}

struct Case {
  std::string_view name;
  std::string header, body;
  std::string_view want;  // the shape, or the reason
};

TEST(WalkBody, DecidesWhichPartsTakeAFooter) {
  const std::string plain = "Content-Type: text/plain\r\n\r\nHi\r\n";
  const std::string html_qp =
      "Content-Type: text/html\r\nContent-Transfer-Encoding: "
      "quoted-printable\r\n\r\n<b>=3D</b>\r\n";
  const Case cases[] = {
      {"no Content-Type: plain, as it stands", "Subject: s", "Hi\r\n", "plain/none"},
      {"HTML in base64", "Content-Type: text/html\r\nContent-Transfer-Encoding: base64", "PGI+\r\n",
       "html/base64"},
      {"alternative: both views", "Content-Type: multipart/alternative; boundary=b",
       "--b\r\n" + plain + "--b\r\n" + html_qp + "--b--\r\n", "S plain/none S html/qp S"},
      {"what must stay as it is, beside one text part", "Content-Type: multipart/mixed; boundary=b",
       "pre\r\n--b\r\n" + plain +
           "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nfile\r\n"
           "--b\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n"
           "--b\r\nContent-Type: multipart/signed; boundary=s\r\n\r\n--s\r\n" +
           plain + "--s--\r\n--b\r\nContent-Type: text/plain; name=caf\xE9\r\n\r\nx\r\n--b--\r\n",
       "S plain/none S"},
      {"base64 that does not decode", "Content-Transfer-Encoding: base64", "SGk",
       message::kReasonNoFooterPlaced},
      {"multipart without boundary", "Content-Type: multipart/mixed", plain,
       message::kReasonNoBoundary},
      {"a top-level media type that takes none", "Content-Type: image/png", "PNG",
       "unsupported top-level MIME: image/png"},
      {"signed content", "Content-Type: multipart/signed; boundary=b",
       "--b\r\n" + plain + "--b--\r\n", message::kReasonNoFooterPlaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = message::walk_body(c.header, c.body);
    if (!got.ok()) {
      EXPECT_EQ(got.reason(), c.want);
      continue;
    }
    EXPECT_EQ(shape(got.value()), c.want);
    EXPECT_EQ(joined(got.value()), c.body) << "every byte of the body in one piece, in order";
  }
}

TEST(WalkBody, EncodedPartsCarryTheirDecodedText) {
  const auto got = message::walk_body(
      "Content-Type: multipart/alternative; boundary=b",
      "--b\r\nContent-Transfer-Encoding: base64\r\nContent-Type: text/plain\r\n\r\nSGk=\r\n"
      "--b\r\nContent-Transfer-Encoding: Quoted-Printable\r\nContent-Type: text/html\r\n\r\n"
      "caf=C3=A9=\r\n!\r\n--b\r\nContent-Type: text/plain\r\n\r\nraw\r\n--b--\r\n");
  ASSERT_TRUE(got.ok()) << got.reason();
  ASSERT_EQ(shape(got.value()), "S plain/base64 S html/qp S plain/none S");
  EXPECT_EQ(got.value()[1].text(), "Hi");
  EXPECT_EQ(got.value()[3].text(), "caf\xC3\xA9!\r\n");
  EXPECT_EQ(got.value()[5].text(), "raw\r\n");
}

}  // namespace
