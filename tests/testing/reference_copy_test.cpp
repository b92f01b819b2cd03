#include "testing/reference_copy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "message/base64.hpp"
#include "message/classify.hpp"
#include "message/footer.hpp"
#include "message/quoted_printable.hpp"
#include "message/reasons.hpp"
#include "message/template.hpp"

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kRecipient = "r@x";
constexpr std::string_view kList = "l@x";
constexpr std::string_view kLink = "https://g/u?a=1&b=2";

std::string with_crlf(std::string_view lf_text) {
  std::string out;
  for (const char c : lf_text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

const std::string kPlainLf = message::render_text_footer(kRecipient, kList, kLink);
const std::string kPlainCrLf = with_crlf(kPlainLf);
const std::string kHtmlLf = message::render_html_footer(kRecipient, kList, kLink);
const std::string kHtmlCrLf = with_crlf(kHtmlLf);

std::string walk(std::string_view body, std::string_view boundary,
                 std::string_view media_type = "multipart/mixed") {
  return testing_support::rewrite_multipart(body, boundary, media_type, kRecipient, kList, kLink);
}

struct WalkCase {
  std::string_view name;
  std::string body, boundary, want;
  std::string_view media_type = "multipart/mixed";
};

TEST(RewriteMultipart, Walks) {
  const std::string text_part = "Content-Type: text/plain\r\n\r\n";
  const std::string html_part = "Content-Type: text/html\r\n\r\n";
  const WalkCase cases[] = {
      {"alternative: plain and HTML footers",
       "--b\r\n" + text_part + "Hi\r\n--b\r\n" + html_part + "<body>Hi</body>\r\n--b--\r\n", "b",
       "--b\r\n" + text_part + "Hi\r\n\r\n" + kPlainCrLf + "--b\r\n" + html_part + "<body>Hi" +
           kHtmlCrLf + "</body>\r\n--b--\r\n",
       "multipart/alternative"},
      {"nested alternative inside mixed; the PDF stays",
       "pre\r\n--m\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\n" +
           text_part + "Hi\r\n--a\r\n" + html_part +
           "<p>Hi</p>\r\n--a--\r\n\r\n--m\r\nContent-Type: application/pdf\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n--m--\r\n",
       "m",
       "pre\r\n--m\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\n" +
           text_part + "Hi\r\n\r\n" + kPlainCrLf + "--a\r\n" + html_part + "<p>Hi</p>\r\n" +
           kHtmlCrLf +
           "--a--\r\n\r\n--m\r\nContent-Type: application/pdf\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n--m--\r\n"},
      {"preamble and epilogue byte for byte, a part in the epilogue untouched",
       "\xFF pre -b\r\n\r\n--b\n" + std::string("Content-Type: text/plain\n\n") +
           "Hi\n--b--\n epi \xFF\r\n--b\r\n" + text_part + "not a part\r\n",
       "b",
       "\xFF pre -b\r\n\r\n--b\n" + std::string("Content-Type: text/plain\n\n") + "Hi\n\n" +
           kPlainLf + "--b--\n epi \xFF\r\n--b\r\n" + text_part + "not a part\r\n"},
      {"no closing delimiter: the last part runs to the end and takes the footer",
       "--b\r\n" + text_part + "Hi\r\n--b\r\n" + text_part + "last", "b",
       "--b\r\n" + text_part + "Hi\r\n--b\r\n" + text_part + "last\r\n\r\n" + kPlainCrLf},
      {"delimiter text inside a line, or with more after it, is content",
       "--b\r\n" + text_part + "Hi\r\nquoting --b\r\n--bx\r\nmore\r\n--b--\r\n", "b",
       "--b\r\n" + text_part + "Hi\r\nquoting --b\r\n--bx\r\nmore\r\n\r\n" + kPlainCrLf +
           "--b--\r\n"},
      {"empty boundary: the delimiter is --", "--\r\n" + text_part + "Hi\r\n----\r\n", "",
       "--\r\n" + text_part + "Hi\r\n\r\n" + kPlainCrLf + "----\r\n"},
      {"part header not UTF-8: copied, the next part still rewritten",
       "--b\r\nContent-Type: text/plain; name=\"caf\xE9.txt\"\r\n\r\nHi\r\n--b\r\n" + text_part +
           "Ho\r\n--b--\r\n",
       "b",
       "--b\r\nContent-Type: text/plain; name=\"caf\xE9.txt\"\r\n\r\nHi\r\n--b\r\n" + text_part +
           "Ho\r\n\r\n" + kPlainCrLf + "--b--\r\n"},
      {"quoted-printable part ends with CR LF before the next delimiter",
       "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: Quoted-Printable\r\n\r\n"
       "Hi=\r\n--b--\r\n",
       "b",
       "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: Quoted-Printable\r\n\r\n" +
           message::encode_quoted_printable("Hi\r\n\r\n" + kPlainCrLf) + "--b--\r\n"},
      {"LF-only part with a CR LF CR LF in its body splits at its LF LF",
       "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\nSGVs\nbG8=\r\n\r\n"
       "--b--\n",
       "b",
       "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" +
           message::encode_base64("Hello\r\n\r\n" + kPlainCrLf) + "--b--\n"},
      {"LF-only base64 part: its lines stay LF-only",
       "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\nSGVsbG8K\n--b--\n", "b",
       "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" +
           message::encode_base64("Hello\n\n" + kPlainLf, "\n") + "--b--\n"},
      {"boundary compared case-sensitively", "--B\r\n" + text_part + "Hi\r\n--B--\r\n", "b",
       "--B\r\n" + text_part + "Hi\r\n--B--\r\n"},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(walk(c.body, c.boundary, c.media_type), c.want);
  }
}

TEST(RewriteMultipart, PartsLeftAsTheyAre) {
  const std::string_view bodies[] = {
      "no delimiter at all\r\n",
      // A tail of white space after a last delimiter without its closing "--".
      "--b\r\nContent-Type: image/png\r\n\r\nPNG\r\n--b\r\n\r\n",
      "--b\r\nContent-Type: image/png\r\n\r\nPNG\r\n--b\r\n \t\r\n\r\n",
      "--b\r\nContent-Type: multipart/mixed\r\n\r\n--c\r\nContent-Type: text/plain\r\n\r\nHi\r\n"
      "--c--\r\n--b--\r\n",
      "--b\r\nContent-Type: image/png\r\n\r\nPNG\r\n--b--\r\n",
      "--b x--b--",
      "--b",
      // Signed content, at any depth, and everything inside it.
      "--b\r\nContent-Type: multipart/signed; boundary=s; protocol=\"application/pgp-signature\""
      "\r\n\r\n--s\r\nContent-Type: text/plain\r\n\r\nHi\r\n--s\r\n"
      "Content-Type: application/pgp-signature\r\n\r\nSIG\r\n--s--\r\n--b--\r\n",
      // Attachments, whatever their type.
      "--b\r\nContent-Type: text/plain; name=a.txt\r\nContent-Disposition:  Attachment ; "
      "filename=a.txt\r\n\r\nfile\r\n--b\r\nContent-Type: text/html\r\nContent-Disposition: "
      "attachment\r\n\r\n<body></body>\r\n--b\r\nContent-Type: multipart/mixed; boundary=c\r\n"
      "Content-Disposition: attachment\r\n\r\n--c\r\nContent-Type: text/plain\r\n\r\nx\r\n--c--"
      "\r\n--b--\r\n",
  };
  for (const std::string_view body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_EQ(walk(body, "b"), body);
  }
}

TEST(RewriteMultipart, SignedAndAttachedPartsBesideAFooteredBody) {
  const std::string signed_part =
      "--b\r\nContent-Type: multipart/signed; boundary=s\r\n\r\n--s\r\nContent-Type: text/plain"
      "\r\n\r\nsigned\r\n--s\r\nContent-Type: application/pgp-signature\r\n\r\nSIG\r\n--s--\r\n";
  const std::string attached_part =
      "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=p.patch\r\n"
      "\r\n--- a\r\n+++ b\r\n";
  const std::string inline_part =
      "--b\r\nContent-Type: text/plain\r\nContent-Disposition: inline\r\n\r\n";
  const std::string body = inline_part + "Hi\r\n" + signed_part + attached_part + "--b--\r\n";
  EXPECT_EQ(walk(body, "b"),
            inline_part + "Hi\r\n\r\n" + kPlainCrLf + signed_part + attached_part + "--b--\r\n");
}

// A multipart body `levels` deep (its own level counted) with a text part at
// the bottom; the boundaries are no prefixes of each other.
std::string nested_body(int levels) {
  auto boundary = [](int level) {
    std::string b = std::to_string(level);
    b.insert(b.begin(), 'q');
    b.push_back('q');
    return b;
  };
  std::string body = "--" + boundary(levels) + "\r\nContent-Type: text/plain\r\n\r\nHi\r\n--" +
                     boundary(levels) + "--\r\n";
  for (int level = levels - 1; level >= 1; --level) {
    body = "--" + boundary(level) +
           "\r\nContent-Type: multipart/mixed; boundary=" + boundary(level + 1) + "\r\n\r\n" +
           body + "--" + boundary(level) + "--\r\n";
  }
  return body;
}

TEST(RewriteMultipart, NestingIsBounded) {
  static_assert(message::kMaxMultipartDepth == 64);
  const std::string deepest_rewritten = nested_body(64);
  const std::string got = walk(deepest_rewritten, "q1q");
  const std::size_t hi = deepest_rewritten.find("Hi\r\n");
  EXPECT_EQ(got, deepest_rewritten.substr(0, hi) + "Hi\r\n\r\n" + kPlainCrLf +
                     deepest_rewritten.substr(hi + 4));

  const std::string too_deep = nested_body(65);
  EXPECT_EQ(walk(too_deep, "q1q"), too_deep);
}

struct InjectCase {
  std::string_view name;
  std::string header, body;
  bool ok;
  std::string want;  // the new body, or the reason
};

TEST(InjectFooter, Table) {
  const std::string text_part = "--b\r\nContent-Type: text/plain\r\n\r\nHi\r\n";
  const InjectCase cases[] = {
      {"no Content-Type is text/plain", "Subject: s", "Hi\r\n", true, "Hi\r\n\r\n" + kPlainCrLf},
      {"text/html in capitals with parameters", "Content-Type: TEXT/HTML; charset=utf-8",
       "<body>x</body>\r\n", true, "<body>x" + kHtmlCrLf + "</body>\r\n"},
      {"encoding name folded and trimmed",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding:  BASE64 ", "SGk=\r\n", true,
       message::encode_base64("Hi\r\n\r\n" + kPlainCrLf)},
      {"multipart with boundary; its own transfer encoding is not used",
       "Content-Type: multipart/alternative; boundary=\"b\"\r\nContent-Transfer-Encoding: base64",
       text_part + "--b--\r\n", true, text_part + "\r\n" + kPlainCrLf + "--b--\r\n"},
      {"multipart without boundary", "Content-Type: multipart/mixed", text_part, false,
       std::string(message::kReasonNoBoundary)},
      {"an application type, folded, without parameters",
       "Content-Type: Application/PDF; name=x.pdf", "%PDF", false,
       "unsupported top-level MIME: application/pdf"},
      // The body would come back as it came: no footer was placed.
      {"undecodable base64", "Content-Transfer-Encoding: base64", "SGk", false,
       std::string(message::kReasonNoFooterPlaced)},
      {"multipart without a text part", "Content-Type: multipart/mixed; boundary=b",
       "--b\r\nContent-Type: image/png\r\n\r\nPNG\r\n--b--\r\n", false,
       std::string(message::kReasonNoFooterPlaced)},
      {"multipart without delimiters", "Content-Type: multipart/mixed; boundary=b", "Hi\r\n", false,
       std::string(message::kReasonNoFooterPlaced)},
      {"signed message", "Content-Type: multipart/signed; boundary=b; micalg=pgp-sha256",
       text_part + "--b--\r\n", false, std::string(message::kReasonNoFooterPlaced)},
      {"text body attached", "Content-Type: text/plain\r\nContent-Disposition: attachment",
       "Hi\r\n", false, std::string(message::kReasonNoFooterPlaced)},
      {"text body inline", "Content-Type: text/plain\r\nContent-Disposition: inline; x=y", "Hi\r\n",
       true, "Hi\r\n\r\n" + kPlainCrLf},
  };
  for (const InjectCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = testing_support::inject_footer(c.header, c.body, kRecipient, kList, kLink);
    ASSERT_EQ(got.ok(), c.ok) << (got.ok() ? got.value() : got.reason());
    EXPECT_EQ(c.ok ? got.value() : got.reason(), c.want);
  }
}

TEST(InjectFooter, TemplatesWrittenInEachPartsCharset) {
  const message::FooterTemplate text(
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x80\x93 {link}",
      message::TextKind::kPlain);
  const message::FooterTemplate html("<p>\xC3\x9C {list}</p>", message::TextKind::kHtml);
  const std::string body =
      "--b\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n\r\nHi\r\n"
      "--b\r\nContent-Type: text/plain; charset=\"UTF-16\"\r\n\r\n\xFF\xFEH\0\r\n"
      "--b\r\nContent-Type: text/html; charset=windows-1251\r\n\r\n<body>x</body>\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nHo\r\n--b--\r\n";
  const auto got = testing_support::inject_footer("Content-Type: multipart/alternative; boundary=b",
                                                  body, kRecipient, kList, kLink, {&text, &html});
  ASSERT_TRUE(got.ok()) << got.reason();
  EXPECT_EQ(got.value(),
            "--b\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\nHi\r\n\r\n"
            "Gr\xFC\xDF"
            "e ? https://g/u?a=1&b=2\r\n"
            "--b\r\nContent-Type: text/plain; charset=\"UTF-16\"\r\n\r\n\xFF\xFEH\0\r\n"
            "--b\r\nContent-Type: text/html; charset=windows-1251\r\n\r\n<body>x"
            "<p>&#xDC; l@x</p>\r\n</body>\r\n"
            "--b\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n"
            "\r\nHo\r\n\r\nGr\xC3\xBC\xC3\x9F"
            "e \xE2\x80\x93 https://g/u?a=1&b=2\r\n--b--\r\n");
}

// The copy's header for "r@x" as copy_header writes it for a whole message
// (the body is "b"), with Envelope-To and the marker written as "<ours>" in
// the message's line ends.
struct HeaderCase {
  std::string_view name, message, want;
};

std::string expand(std::string_view want) {
  std::string out;
  const bool lf = want.find("\r\n") == std::string_view::npos && want.find('\n') != 0;
  for (std::size_t i = 0; i < want.size();) {
    if (want.substr(i, 6) == "<ours>") {
      out.append(lf ? "Envelope-To: r@x\nX-Quill-Injected: 1\n"
                    : "Envelope-To: r@x\r\nX-Quill-Injected: 1\r\n");
      i += 6;
    } else {
      out.push_back(want[i++]);
    }
  }
  return out;
}

const HeaderCase kHeaders[] = {
    {"our lines first, To: where it was", "From: a\r\nTo: x\r\nSubject: s\r\n\r\nb",
     "<ours>From: a\r\nTo: r@x\r\nSubject: s\r\n\r\n"},
    {"one To: for several", "From: a\r\nTo: x\r\nCc: c\r\nTO : y,\r\n z\r\nS: s\r\n\r\nb",
     "<ours>From: a\r\nTo: r@x\r\nCc: c\r\nS: s\r\n\r\n"},
    {"To: folded over three lines", "To: a,\r\n b,\r\n\tc\r\nSubject: s\r\n\r\nb",
     "<ours>To: r@x\r\nSubject: s\r\n\r\n"},
    {"Cc, Resent-To and look-alikes stay", "Cc: c\r\nResent-To: d\r\nX-To: e\r\nToo: f\r\n\r\nb",
     "<ours>Cc: c\r\nResent-To: d\r\nX-To: e\r\nToo: f\r\n\r\n"},
    {"a folded Subject reading like To: stays whole",
     "Subject: hello\r\n to: everyone\r\nTo: x\r\n\r\nb",
     "<ours>Subject: hello\r\n to: everyone\r\nTo: r@x\r\n\r\n"},
    {"a folded DKIM h= list stays whole",
     "DKIM-Signature: v=1; h=\r\n to:to:cc; bh=x;\r\n b=y\r\nTo: x\r\n\r\nb",
     "<ours>DKIM-Signature: v=1; h=\r\n to:to:cc; bh=x;\r\n b=y\r\nTo: r@x\r\n\r\n"},
    {"continuation lines first are left out, not unfolded into ours",
     " To: x\r\n\tEnvelope-To: y\r\nA: 1\r\n\r\nb", "<ours>A: 1\r\n\r\n"},
    {"Envelope-To fields removed, folded ones whole",
     "Envelope-To: a\r\n b\r\nTo: x\r\nENVELOPE-TO : z\r\nCc: c\r\n\r\nb",
     "<ours>To: r@x\r\nCc: c\r\n\r\n"},
    {"Return-Path stays without a return path", "Return-Path: <a@x>\r\nS: s\r\n\r\nb",
     "<ours>Return-Path: <a@x>\r\nS: s\r\n\r\n"},
    {"LF only: our lines in LF", "From: a\nTo: b\nSubject: s\n\nb",
     "<ours>From: a\nTo: r@x\nSubject: s\n\n"},
    {"LF lines and a CR LF blank line: CR LF", "From: a\nTo: b\r\n\r\nb",
     "<ours>From: a\nTo: r@x\r\n\r\n"},
    {"a CR before the LF LF blank line is a line end, not a byte", "From: a\r\nS: s\r\n\nb",
     "<ours>From: a\r\nS: s\r\n\r\n"},
    {"LF CR LF blank line: the header's own LF", "From: a\nS: s\n\r\nb", "<ours>From: a\nS: s\n\n"},
    {"a bare CR is a space", "Subject: x\rEnvelope-To: evil@e\r\nTo: y\r\n\r\nb",
     "<ours>Subject: x Envelope-To: evil@e\r\nTo: r@x\r\n\r\n"},
    {"a line starting with a bare CR is still a field", "\rTo: y\r\nS: s\r\n\r\nb",
     "<ours>To: r@x\r\nS: s\r\n\r\n"},
    {"no line break at all: CR LF", "Subject: s", "<ours>Subject: s\r\n\r\n"},
    {"no blank line, last line without line end", "From: a\nSubject: s",
     "<ours>From: a\nSubject: s\n\n"},
    {"a To: last", "From: a\r\nTo: b\r\n\r\nb", "<ours>From: a\r\nTo: r@x\r\n\r\n"},
    {"not UTF-8: bytes copied, To: still replaced",
     "Subject: caf\xE9\r\nTo: x\r\n \xE9\r\nCc: c\r\n\r\nb",
     "<ours>Subject: caf\xE9\r\nTo: r@x\r\nCc: c\r\n\r\n"},
    {"UTF-8: Unicode white space trimmed from the name", "\xC2\xA0To: x\r\n\r\nb",
     "<ours>To: r@x\r\n\r\n"},
    {"not UTF-8: Unicode white space, NBSP and NUL trimmed all the same",
     "\xC2\xA0To: x\r\nS: \xE9\r\nEnvelope-To\xA0: y\r\nEnvelope-To\0: z\r\n\r\nb"sv,
     "<ours>To: r@x\r\nS: \xE9\r\n\r\n"},
};

TEST(CopyHeader, Table) {
  for (const HeaderCase& c : kHeaders) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing_support::copy_header(c.message, kRecipient), expand(c.want));
  }
}

TEST(CopyHeader, ReturnPathFirstAndTheMessagesOwnLeftOut) {
  message::HeaderOptions options;
  options.return_path = "list-report@x";
  EXPECT_EQ(testing_support::copy_header("Return-Path: <author@y>\r\n\tz\r\nTo: t\r\n\r\nb", "r@x",
                                         options),
            "Return-Path: <list-report@x>\r\nEnvelope-To: r@x\r\nX-Quill-Injected: 1\r\n"
            "To: r@x\r\n\r\n");
  options.return_path = "";
  EXPECT_EQ(testing_support::copy_header("S: s\n\nb", "r@x", options),
            "Return-Path: <>\nEnvelope-To: r@x\nX-Quill-Injected: 1\nS: s\n\n");
}

TEST(CopyHeader, OneClickFields) {
  message::HeaderOptions options;
  options.one_click = true;
  const std::string link = "https://gw.example/unsub?list=l%40x&email=r%40x&sig=0123";
  // The message's own fields go; their mailto: URIs follow ours, and ours
  // is the only HTTPS URI.
  EXPECT_EQ(testing_support::copy_header("List-Unsubscribe: <mailto:l-off@x>,\r\n <https://x/u>\r\n"
                                         "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"
                                         "S: s\r\n\r\nb",
                                         "r@x", options, link),
            "Envelope-To: r@x\r\nX-Quill-Injected: 1\r\n"
            "List-Unsubscribe: <" +
                link +
                ">,\r\n <mailto:l-off@x>\r\n"
                "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\nS: s\r\n\r\n");
  // Without a field of the message's own, in its line ends.
  EXPECT_EQ(testing_support::copy_header("S: s\n\nb", "r@x", options, "https://g/u"),
            "Envelope-To: r@x\nX-Quill-Injected: 1\nList-Unsubscribe: <https://g/u>\n"
            "List-Unsubscribe-Post: List-Unsubscribe=One-Click\nS: s\n\n");
}

TEST(AppendOneClickFields, FoldsBetweenUrisAndNeverPasses998) {
  message::OneClickFields fields;
  fields.line_end = "\r\n";
  fields.original = "List-Unsubscribe: <mailto:own@x>\r\n";
  for (int k = 0; k < 6; ++k) fields.uris.push_back("mailto:list-" + std::to_string(k) + "@x.org");
  std::string out;
  message::append_one_click_fields(out, "https://g/u", fields);
  std::size_t longest = 0;
  std::size_t pos = 0;
  while (pos < out.size()) {
    const std::size_t end = out.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    longest = std::max(longest, end - pos);
    pos = end + 2;
  }
  EXPECT_LE(longest, 78u);
  EXPECT_NE(out.find(">,\r\n <mailto:"), std::string::npos);
  for (int k = 0; k < 6; ++k) {
    EXPECT_NE(out.find("<mailto:list-" + std::to_string(k) + "@x.org>"), std::string::npos);
  }
  // A link too long for any line: the message's own fields instead.
  out.clear();
  message::append_one_click_fields(out, std::string(990, 'a'), fields);
  EXPECT_EQ(out, fields.original);
}

// The per-recipient step: a footer when the message allows one, the message's
// own header block and body otherwise.
std::string make_copy(std::string_view message, std::string_view recipient) {
  return testing_support::make_reference_copy(message, {"secret", "https://g/u"}, recipient,
                                              [](std::string_view) { return std::string(kLink); })
      .bytes;
}

TEST(MessageCopy, EachCopyIsEnvelopedToItsOneRecipient) {
  const std::string header =
      "From: a@x\r\nTo: list@x\r\nCc: me@x\r\nEnvelope-To: list@x,\r\n me@x\r\n";
  // With footer, and without (not list traffic).
  const std::string copies[] = {
      make_copy(header + "Precedence: list\r\nList-ID: <l.x>\r\n\r\nHi\r\n", "r@x"),
      make_copy(header + "\r\nHi\r\n", "r@x"),
  };
  EXPECT_EQ(copies[0],
            "Envelope-To: r@x\r\nX-Quill-Injected: 1\r\nFrom: a@x\r\nTo: r@x\r\nCc: me@x\r\n"
            "Precedence: list\r\nList-ID: <l.x>\r\n\r\nHi\r\n\r\n" +
                kPlainCrLf);
  EXPECT_EQ(copies[1],
            "Envelope-To: r@x\r\nX-Quill-Injected: 1\r\nFrom: a@x\r\nTo: r@x\r\nCc: me@x\r\n\r\n"
            "Hi\r\n");
}

TEST(MessageCopy, LfOnlyMessageKeepsTheMarkerInItsHeader) {
  const std::string message =
      "To: list@x\nPrecedence: list\nList-ID: <l.x>\n\nquoted:\r\n\r\nmore\n";
  const std::string copy = make_copy(message, "r@x");
  EXPECT_EQ(copy,
            "Envelope-To: r@x\nX-Quill-Injected: 1\nTo: r@x\nPrecedence: list\nList-ID: <l.x>\n"
            "\nquoted:\r\n\r\nmore\n\n" +
                kPlainLf);
  // The copy coming round again is recognised as ours.
  const auto again = message::classify_message(copy, "secret", "https://g/u");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.reason(), message::kReasonAlreadyInjected);
}

TEST(MessageCopy, AMarkedMessageCarriesTheMarkerTwice) {
  const std::string copy =
      make_copy("X-Quill-Injected: 1\r\nPrecedence: list\r\nList-ID: <l.x>\r\n\r\nHi\r\n", "r@x");
  EXPECT_EQ(copy,
            "Envelope-To: r@x\r\nX-Quill-Injected: 1\r\nX-Quill-Injected: 1\r\n"
            "Precedence: list\r\nList-ID: <l.x>\r\n\r\nHi\r\n");
}

TEST(MakeReferenceCopy, ReasonsAndTheLink) {
  const std::string header = "To: list@x\r\nPrecedence: list\r\nList-ID: <l.x>\r\n";
  const struct {
    std::string_view name;
    std::string message;
    std::string_view secret;
    std::string_view reason;
    int links;  // how often the link is asked for
  } cases[] = {
      {"a footer", header + "\r\nHi\r\n", "secret", "", 1},
      {"not configured: no link asked for", header + "\r\nHi\r\n", "",
       message::kReasonNotConfigured, 0},
      {"no text part took a footer: no link asked for",
       header + "Content-Type: multipart/signed; boundary=b\r\n\r\n--b\r\n\r\nx\r\n--b--\r\n",
       "secret", message::kReasonNoFooterPlaced, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int links = 0;
    const testing_support::ReferenceCopy copy = testing_support::make_reference_copy(
        c.message, {c.secret, "https://g/u"}, "r@x", [&](std::string_view list) {
          EXPECT_EQ(list, "l@x");
          ++links;
          return std::string(kLink);
        });
    EXPECT_EQ(copy.reason, c.reason);
    EXPECT_EQ(links, c.links);
    const std::size_t blank = c.message.find("\r\n\r\n") + 4;
    const std::string passthrough =
        testing_support::copy_header(c.message, "r@x") + c.message.substr(blank);
    EXPECT_EQ(copy.bytes == passthrough, !c.reason.empty());
  }
}

}  // namespace
