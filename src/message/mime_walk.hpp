// The one walk over a message's MIME structure: the content type of the
// message and of each part, boundaries, nesting, dispositions, file names,
// charsets and signed content. It decides, here alone, which text parts take
// a footer and in which form (plain or HTML, which transfer encoding, which
// charset), and cuts the body into pieces: stretches copied as they stand
// and text parts that take a footer. A footer ends each view of the message
// as it is displayed: every alternative of a multipart/alternative gets one,
// every other multipart one, in the last of its parts that can take it.
// The reference copy (copy.hpp) and the plan (plan.hpp) are both emitted from
// these pieces, so they cannot disagree about the footer policy.
//
// Failures: walk_body declines a top-level media type that cannot take a
// footer (multipart without boundary, anything but text and multipart), and
// a body in which no text part takes the footer. Inside a multipart body
// nothing is reported: a part we cannot or must not rewrite is a piece copied
// as it stands while the others still take their footers.
//
// Limits: kMaxMultipartDepth nested multipart levels; deeper ones are copied
// unchanged. The walk is linear in the message; the pieces hold the decoded
// text of each encoded text part that takes a footer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "message/charset.hpp"
#include "message/raw.hpp"
#include "message/relabel.hpp"
#include "message/text_part.hpp"

namespace message {

// Each nested multipart level costs one recursion; crafted mail must not run
// the stack out.
inline constexpr std::size_t kMaxMultipartDepth = 64;

// What the walk needs to know of one header block (valid UTF-8).
struct PartFacts {
  ContentType type;
  bool has_type;         // the header has a Content-Type field
  std::string encoding;  // folded; "7bit" when the field is absent
  // The part is a file: its Content-Disposition type is "attachment", or the
  // Content-Disposition has a "filename" parameter or the Content-Type a
  // "name" parameter, of any value (also empty) and in their RFC 2231 forms
  // ("filename*", "name*0*", ...). A file is never altered.
  bool file;
  PartCharset charset;  // classify_charset of the Content-Type's "charset"
};

// The Content-Type, transfer encoding, disposition and charset of
// `header_text`, as the walk reads them for the message and for each part.
// Never fails: missing fields give an empty media type, "7bit", no file and
// the UTF-8 class.
PartFacts read_part_facts(std::string_view header_text);

// Whether a parameter map (parse_content_type's) holds a parameter called
// `name` (folded), plainly or in an RFC 2231 form: "name*", "name*0",
// "name*0*", ...
bool has_parameter(const ContentType& type, std::string_view name);

// Whether `type` is multipart/signed: any change inside signed content breaks
// the signature for every recipient, so such a body is copied unchanged.
bool is_signed(const ContentType& type);

// One stretch of a body, in order; the pieces' bytes, joined, are the body.
struct BodyPiece {
  enum class Kind { kStatic, kHeader, kText };
  Kind kind;
  // kStatic: bytes every copy carries as they stand. kText: the body of a text
  // part that takes the footer, as it came. kHeader: the header block and
  // separator of the part whose kText piece follows it, as it came.
  std::string_view bytes;
  // kHeader: the edits of `bytes` (relabel.hpp); kText of the message's own
  // body: the edits of the message's header block. Made in a copy only when
  // the footer written into the text holds a byte of 0x80 or more.
  std::vector<HeaderEdit> edits{};
  // kText: the footer's form, the codec the part is written in and the
  // charset its footer must be written in (never one of kNoFooter).
  TextKind text_kind = TextKind::kPlain;
  Codec codec = Codec::kNone;
  PartCharset charset{};
  // kText with base64 or quoted-printable: the decoded body, and the line end
  // of its encoded form (encoded_line_end).
  std::string decoded{};
  std::string_view encoded_line_end = "\r\n";

  // What the footer goes into: the decoded body, or the body itself for kNone.
  std::string_view text() const { return codec == Codec::kNone ? bytes : decoded; }
};

// The pieces of a message's body, `header_text` being its header block (valid
// UTF-8) as classify_message returned it; the views point into `body`. A
// message without Content-Type is text/plain, and so is a part without one
// (RFC 2046), except a part of a multipart/digest (a message) and a part whose
// body is only white space; a part whose first line is empty has an empty
// header. Media types are tested by their beginning: "text/plain",
// "text/html", "multipart/". Signed content and a body that is a file
// (PartFacts::file) are never altered.
//
// The charset a footer is written in: the part's own, except that text/plain
// labelled US-ASCII or without a charset whose text is valid UTF-8 takes it in
// UTF-8 (the part is then relabelled utf-8), and with "?" for non-ASCII
// characters when its text is not; text/html in US-ASCII or without a charset
// takes character references. A part in 7bit (or without a transfer
// encoding) that gets bytes of 0x80 or more says 8bit.
//
// A part "can take" a footer when it is text/plain or text/html, not a file,
// not inside signed content, its header block is UTF-8, its charset is not
// one of kNoFooter (UTF-16, UTF-32, UTF-7) and, in base64, it decodes; a
// multipart part can when one of its parts can, up to kMaxMultipartDepth
// levels. Of the parts of a multipart/alternative, each one that can take a
// footer gets it: each alternative is a view of its own. Of the parts of any
// other multipart (mixed, related, digest, unknown), only the last one that
// can take a footer gets it, and inside a multipart part the same rule
// decides again. Preamble, delimiter lines (the delimiter is "--" and the
// boundary on a line of its own, find_delimiters), part headers and epilogue are
// copied as they stand. Declines with kReasonNoBoundary,
// kReasonUnsupportedMimePrefix followed by the folded media type, or
// kReasonNoFooterPlaced when no piece takes a footer.
[[nodiscard]] base::Result<std::vector<BodyPiece>> walk_body(std::string_view header_text,
                                                             std::string_view body);

}  // namespace message
