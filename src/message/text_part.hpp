// Adds the footer to one text body in its transfer encoding: base64 and
// quoted-printable bodies are decoded, given the footer and encoded again in
// the same encoding; bodies in any other encoding get the footer appended to
// their bytes as they stand. The part's header fields are never touched, and
// the body's charset is not converted: the caller hands in the footer already
// written in it (charset.hpp). Where the footer goes in a text is decided
// here alone, for the reference copy and the plan alike.
//
// Failures: a base64 body that does not decode is returned unchanged, without
// footer; nothing else can fail.
//
// Limits: none; decoding, placing and encoding are each one pass.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace message {

enum class TextKind { kPlain, kHtml };

// How a text part's body is written: its bytes as they stand (kNone), or in
// one of the two transfer encodings that are decoded, given the footer and
// encoded again.
enum class Codec { kNone, kBase64, kQuotedPrintable };

// The codec for a transfer-encoding name, already trimmed and ASCII-folded:
// "base64" and "quoted-printable" exactly; every other name (7bit, 8bit,
// binary, x-uuencode, a name with a blank left in it) is kNone.
Codec codec_for(std::string_view encoding);

// The decoded text of a body in `codec`, which must not be kNone (that body
// is its own text). Nothing when a base64 body does not decode; a
// quoted-printable body always decodes.
[[nodiscard]] std::optional<std::string> decode_text(std::string_view body, Codec codec);

// Where the footer goes in a text (the decoded text, or for kNone the body as
// it stands). Plain: at the end, after a line break when the text lacks one
// and an empty line. HTML: at find_html_footer_place (before the closing
// body tag that ends the document, outside comments and quoted originals),
// or at the end when it finds none; a text whose footer goes before a tag
// and that ends without a line break gets one after its end.
struct FooterPlace {
  std::size_t offset;         // the footer goes before text[offset]
  std::size_t breaks_before;  // line breaks between text[0, offset) and the footer
  bool break_after;           // one line break after the text's last byte
};
FooterPlace footer_place(std::string_view text, TextKind kind);

// Appends `text` with `footer` (the footer for `kind`, rendered and written
// in the part's charset, its lines ended by LF) at footer_place, written in
// `codec`: for base64 and quoted-printable `text` is the decoded text, for
// kNone the body. Every line end added (the footer's and the breaks around
// it) is line_end_of(text), so a quoted-printable footer has hard line
// breaks; the encoders end their own lines with `encoded_line_end`
// (encoded_line_end of the part's encoded body).
void append_with_footer(std::string_view text, TextKind kind, Codec codec, std::string_view footer,
                        std::string& out, std::string_view encoded_line_end = "\r\n");

// Above this much decoded text between the last hard line break before the
// footer and the footer, a quoted-printable copy goes on from one of the
// body's own soft line breaks (qp_restart): every copy encodes the text
// after its restart point again, into memory of its own, and a part without
// hard line breaks would otherwise make each copy in flight as large as the
// part.
inline constexpr std::size_t kMaxReencoded = 64 * 1024;

// A point where a copy may go on from a quoted-printable body's own bytes:
// body[0, encoded) decodes to exactly text[0, text), and ends with a soft
// line break, after which a fresh encoder may go on.
struct QpRestart {
  std::size_t text = 0;
  std::size_t encoded = 0;
};
// For the quoted-printable `body` whose decoded text is `text` and whose
// footer goes at `at`: the last soft line break that decodes to more than
// `from` and less than at.offset bytes, when the footer lies more than
// kMaxReencoded bytes after `from` (the last restart point a hard line break
// gives). Nothing otherwise: the copy is encoded as a whole. One pass.
std::optional<QpRestart> qp_restart(std::string_view body, std::size_t from, FooterPlace at);

// append_with_footer for an encoded body, given as it came (`body`) and
// decoded (`text`): a quoted-printable body's own bytes up to its qp_restart
// point, then the rest encoded with the footer; otherwise
// append_with_footer(text, ..., encoded_line_end(body)). The added lines end
// as line_end_of(text) says: of the whole text, also when the copy goes on
// from a restart point. The plan writes the same bytes.
void append_body_with_footer(std::string_view body, std::string_view text, TextKind kind,
                             Codec codec, std::string_view footer, std::string& out);

// The new body with `footer` (as append_with_footer takes it). `encoding` is
// the part's transfer-encoding name, already trimmed and ASCII-folded
// ("7bit" when the part names none); only "base64" and "quoted-printable"
// are decoded (codec_for).
//
// Plain: the text gets a line break if it lacks one, an empty line, and the
// footer. HTML: the footer goes where footer_place says; the text then ends
// with a line break. Every line end added is CR LF, or LF when the (decoded)
// text's last line break is a bare LF, so a CR LF text never gains bare line
// feeds. A re-encoded body ends its lines as encoded_line_end(body) says.
std::string rewrite_text_part(std::string_view body, TextKind kind, std::string_view encoding,
                              std::string_view footer);

// The line end every line added to a text uses: that of the text's last line
// break, CR LF when it has none. The view points at a literal.
std::string_view line_end_of(std::string_view text);

// The line end of a re-encoded (base64 or quoted-printable) body, its hard
// and soft line breaks alike: LF when the part's encoded `body` has line
// breaks and every one is a bare LF (LF-only mail), CR LF otherwise. The view
// points at a literal.
std::string_view encoded_line_end(std::string_view body);

}  // namespace message
