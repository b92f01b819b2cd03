#include "message/mime_walk.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "message/charset.hpp"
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
    if (p.kind == BodyPiece::Kind::kHeader) {
      out.push_back('H');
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

// The parts that take a footer, in order: the form, the charset when it is
// not of the UTF-8 class, and the part's text (its line end cut off).
std::string takers(const std::vector<BodyPiece>& pieces) {
  std::string out;
  for (const BodyPiece& p : pieces) {
    if (p.kind != BodyPiece::Kind::kText) continue;
    if (!out.empty()) out.push_back(' ');
    out.append(p.text_kind == message::TextKind::kPlain ? "plain" : "html");
    if (p.charset.cls == message::CharsetClass::kSingleByte) {
      out.push_back('/');
      out.append(message::single_byte_charset_name(p.charset.table));
    } else if (p.charset.cls != message::CharsetClass::kUtf8Compatible) {
      out.append("/other");
    }
    out.push_back(':');
    std::string_view text = p.text();
    while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
    out.append(text);
  }
  return out;
}

// A part: its header lines (each ended here) and its body.
std::string part(std::string_view header, std::string_view body) {
  std::string out(header);
  out.append("\r\n\r\n");
  out.append(body);
  out.append("\r\n");
  return out;
}
std::string text(std::string_view type, std::string_view body) {
  return part("Content-Type: " + std::string(type), body);
}
// A multipart part of `subtype` whose parts are `parts`; the boundary is
// made from `name`, which must differ between the levels of one message.
std::string multipart(std::string_view subtype, std::string_view name,
                      std::initializer_list<std::string> parts) {
  std::string body;
  for (const std::string& p : parts) body += "--" + std::string(name) + "\r\n" + p;
  body += "--" + std::string(name) + "--";
  return part("Content-Type: multipart/" + std::string(subtype) + "; boundary=\"" +
                  std::string(name) + "\"",
              body);
}

TEST(WalkBody, OneFooterPerView) {
  const std::string image = part(
      "Content-Type: image/jpeg\r\nContent-Disposition: inline\r\nContent-Transfer-Encoding: "
      "base64",
      "/9j/4AAQ");
  const struct {
    std::string_view name;
    std::string message;  // a part as the message's whole: header, blank line, body
    std::string_view want;
  } cases[] = {
      {"alternative: each view",
       multipart("alternative", "a", {text("text/plain", "A"), text("text/html", "B")}),
       "plain:A html/other:B"},
      {"Apple Mail's fragments: the plain view, and the last HTML of the mixed view",
       multipart(
           "alternative", "a",
           {text("text/plain", "A"),
            multipart("mixed", "m", {text("text/html", "B"), image, text("text/html", "C")})}),
       "plain:A html/other:C"},
      {"mixed: only the last text part",
       multipart("mixed", "m", {text("text/plain", "A"), image, text("text/plain", "B")}),
       "plain:B"},
      {"mixed with a text attachment named by filename",
       multipart("mixed", "m",
                 {text("text/plain", "A"),
                  part("Content-Type: text/plain\r\nContent-Disposition: attachment; "
                       "filename=\"minutes.txt\"",
                       "1. Welcome")}),
       "plain:A"},
      {"a Content-Type name makes a file",
       multipart("mixed", "m",
                 {text("text/plain", "A"), text("text/plain; name=figures.csv", "1,2")}),
       "plain:A"},
      {"an inline part with a filename is a file",
       multipart(
           "mixed", "m",
           {text("text/plain", "A"),
            part("Content-Type: text/plain\r\nContent-Disposition: inline; filename=fix.patch",
                 "--- a")}),
       "plain:A"},
      {"file parameters of any value and in RFC 2231 form",
       multipart(
           "alternative", "a",
           {text("text/plain", "A"), text("text/plain; NAME=\"\"", "B"),
            text("text/plain; name*=UTF-8''r%C3%A9sum%C3%A9.txt", "C"),
            text("text/plain; Name*0*=UTF-8''a; name*1=b.txt", "D"),
            part("Content-Type: text/html\r\nContent-Disposition: inline; filename*0=\"a\"", "E"),
            part("Content-Type: text/html\r\nContent-Disposition: inline; filename=", "F"),
            text("text/html; charset=utf-8; names=x; filenames=y", "G")}),
       "plain:A html:G"},
      {"digest: only the last part",
       multipart("digest", "d",
                 {text("text/plain", "A"), text("text/plain", "B"), text("text/plain", "C")}),
       "plain:C"},
      {"a list digest: the masthead and the messages before the list's last part",
       multipart("mixed", "m",
                 {text("text/plain", "A"),
                  multipart("digest", "d",
                            {part("", "From: x@y\r\n\r\nmessage one"),
                             part("", "From: z@y\r\n\r\nmessage two")}),
                  text("text/plain", "B")}),
       "plain:B"},
      {"related: the HTML, not the image after it",
       multipart("related", "r", {text("text/html", "A"), image}), "html/other:A"},
      {"nested alternative inside mixed, an attachment after it",
       multipart(
           "mixed", "m",
           {multipart("alternative", "a", {text("text/plain", "A"), text("text/html", "B")}),
            part("Content-Type: application/pdf\r\nContent-Disposition: attachment", "%PDF")}),
       "plain:A html/other:B"},
      {"nested alternative inside mixed, a text part after it",
       multipart("mixed", "m",
                 {multipart("alternative", "a", {text("text/plain", "A"), text("text/html", "B")}),
                  text("text/plain", "C")}),
       "plain:C"},
      {"an undecodable last part hands the footer to the part before it",
       multipart("mixed", "m",
                 {text("text/plain", "A"),
                  part("Content-Type: text/plain\r\nContent-Transfer-Encoding: base64", "SGk")}),
       "plain:A"},
      {"a last part in UTF-16 hands it on too",
       multipart("mixed", "m",
                 {text("text/plain; charset=koi8-r", "A"),
                  text("text/plain; charset=\"UTF-16LE\"", "B")}),
       "plain/KOI8-R:A"},
      {"signed content last: the part before it",
       multipart("mixed", "m",
                 {text("text/html; charset=Shift_JIS", "A"),
                  multipart("signed", "s", {text("text/plain", "B"), part("", "sig")})}),
       "html/other:A"},
      {"a nested multipart without a text part does not count",
       multipart("mixed", "m", {text("text/plain", "A"), multipart("mixed", "n", {image})}),
       "plain:A"},
      {"a part header that is not UTF-8 does not count",
       multipart("mixed", "m", {text("text/plain", "A"), text("text/plain; x=caf\xE9", "B")}),
       "plain:A"},
      {"an unknown subtype is shown part after part",
       multipart("x-unknown", "u", {text("text/plain", "A"), text("text/plain", "B")}), "plain:B"},
      {"an inner boundary that begins with the outer one splits nothing of it",
       multipart(
           "mixed", "b",
           {multipart("alternative", "b-1", {text("text/plain", "A"), text("text/html", "B")})}),
       "plain:A html/other:B"},
      {"a boundary with a comment after it, a charset in RFC 2231 form",
       part("Content-Type: multipart/mixed; boundary=\"m\" (comment)",
            "--m\r\n" + text("text/plain; charset*=utf-8''KOI8-R", "A") + "--m--"),
       "plain/KOI8-R:A"},
      {"a boundary in RFC 2231 continued form, a quoted ; in a file name",
       part("Content-Type: multipart/mixed; boundary*0=\"m\"; boundary*1*=%2D1",
            "--m-1\r\n" + text("text/plain", "A") + "--m-1\r\n" +
                text("text/plain; name=\"a;b.txt\"", "B") + "--m-1--"),
       "plain:A"},
      {"parts without a Content-Type are text/plain; an empty first line is an empty header",
       multipart("mixed", "m",
                 {text("text/plain", "A"), part("Subject: no type", "B"), "\r\nC, no header\r\n"}),
       "plain:C, no header"},
      {"a part without a Content-Type takes the footer of the view",
       multipart("alternative", "a", {part("X-Note: no type", "A"), text("text/html", "B")}),
       "plain:A html/other:B"},
      {"in a digest a part without a Content-Type is a message",
       multipart("digest", "d", {text("text/plain", "A"), "\r\nFrom: x@y\r\n\r\nB\r\n"}),
       "plain:A"},
      {"a tail of white space after a last delimiter without its closing --",
       part("Content-Type: multipart/mixed; boundary=m",
            "--m\r\n" + text("text/plain", "A") + "--m\r\n\r\n \t\r\n"),
       "plain:A"},
      {"the subtype folded",
       multipart("ALTERNATIVE", "a", {text("text/plain", "A"), text("text/html", "B")}),
       "plain:A html/other:B"},
      {"nothing but files", multipart("mixed", "m", {text("text/plain; name=a.txt", "A")}),
       message::kReasonNoFooterPlaced},
      // The message's own body.
      {"a top-level text that is a file", text("text/plain; name=\"data.csv\"", "1,2"),
       message::kReasonNoFooterPlaced},
      {"a top-level inline text with a filename",
       part("Content-Disposition: inline; filename=\"notes.txt\"", "notes"),
       message::kReasonNoFooterPlaced},
      {"a top-level text in UTF-16", text("text/plain; charset=utf-16", "\xFF\xFEH\0i\0"),
       message::kReasonNoFooterPlaced},
      {"a top-level text in windows-1251", text("text/plain; charset=cp1251", "A"),
       "plain/windows-1251:A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t blank = c.message.find("\r\n\r\n");
    const std::string_view header = std::string_view(c.message).substr(0, blank);
    const std::string_view body = std::string_view(c.message).substr(blank + 4);
    const auto got = message::walk_body(header, body);
    if (!got.ok()) {
      EXPECT_EQ(got.reason(), c.want);
      continue;
    }
    EXPECT_EQ(takers(got.value()), c.want);
    EXPECT_EQ(joined(got.value()), body) << "every byte of the body in one piece, in order";
  }
}

TEST(HasParameter, PlainAndRfc2231Forms) {
  const struct {
    std::string_view value;
    bool want;
  } cases[] = {
      {"text/plain; name=a", true},
      {"text/plain; NAME = \"\"", true},
      {"text/plain; name=", true},
      {"text/plain; name*=utf-8''a", true},
      {"text/plain; name*0*=utf-8''a", true},
      {"text/plain; name*1=b", true},
      {"text/plain; names=a", false},
      {"text/plain; filename=a", false},
      {"text/plain; x-name=a", false},
      {"text/plain; name", false},
      {"text/plain", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(message::has_parameter(message::parse_content_type(c.value), "name"), c.want);
  }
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
       "--b\r\n" + plain + "--b\r\n" + html_qp + "--b--\r\n", "S H plain/none S html/qp S"},
      {"what must stay as it is, beside one text part", "Content-Type: multipart/mixed; boundary=b",
       "pre\r\n--b\r\n" + plain +
           "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nfile\r\n"
           "--b\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n"
           "--b\r\nContent-Type: multipart/signed; boundary=s\r\n\r\n--s\r\n" +
           plain + "--s--\r\n--b\r\nContent-Type: text/plain; name=caf\xE9\r\n\r\nx\r\n--b--\r\n",
       "S H plain/none S"},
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
  // "H": the header of a charset-less plain part, which a footer with 8-bit
  // bytes relabels.
  ASSERT_EQ(shape(got.value()), "S H plain/base64 S html/qp S H plain/none S");
  EXPECT_EQ(got.value()[2].text(), "Hi");
  EXPECT_EQ(got.value()[4].text(), "caf\xC3\xA9!\r\n");
  EXPECT_EQ(got.value()[7].text(), "raw\r\n");
}

}  // namespace
