// Turns a classified list message into the copy for one recipient: the
// content dispatch and multipart walk that give every text part its footer,
// and the finishing of the header with the recipient and our marker.
//
// Failures: inject_footer declines a top-level media type that cannot take a
// footer (multipart without boundary, anything but text and multipart), and
// a body that would come back unchanged because no text part took the footer.
// Inside a multipart body nothing is reported: a part we cannot or must not
// rewrite is copied byte for byte while the others are still rewritten.
//
// Limits: kMaxMultipartDepth nested multipart levels; deeper ones are copied
// unchanged. Everything else is linear in the message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "message/raw.hpp"
#include "platform/platform.hpp"

namespace message {

// Each nested multipart level costs one recursion; crafted mail must not run
// the stack out.
inline constexpr std::size_t kMaxMultipartDepth = 64;

// What the content dispatch needs to know of one header block (valid UTF-8).
struct PartFacts {
  ContentType type;
  std::string encoding;  // folded; "7bit" when the field is absent
  bool attachment;       // the Content-Disposition type is "attachment"
};

// The Content-Type, transfer encoding and disposition of `header_text`, as
// inject_footer and rewrite_multipart read them for the message and for each
// part. Never fails: missing fields give an empty media type and "7bit".
PartFacts read_part_facts(std::string_view header_text);

// Whether `type` is multipart/signed: any change inside signed content breaks
// the signature for every recipient, so such a body is copied unchanged.
bool is_signed(const ContentType& type);

// The new body for a message whose header text (valid UTF-8) and body
// classify_message returned. A message without Content-Type is text/plain;
// the media type is tested by its beginning: "text/plain", "multipart/",
// "text/html". Signed content and a body whose Content-Disposition is
// "attachment" are never altered. Declines with kReasonNoBoundary,
// kReasonUnsupportedMimePrefix followed by the folded media type, or
// kReasonNoFooterPlaced when the new body would equal `body`.
[[nodiscard]] base::Result<std::string> inject_footer(std::string_view header_text,
                                                      std::string_view body,
                                                      std::string_view recipient,
                                                      std::string_view list_identity,
                                                      std::string_view link);

// Rewrites every text/plain and text/html part of a multipart body, at every
// depth up to kMaxMultipartDepth, with the footer for its kind and transfer
// encoding. The delimiter is "--" followed by `boundary`, found anywhere in
// the body. Preamble, delimiter lines, part headers, epilogue and every part
// that is not text (or is an attachment, or is signed content, or has a
// header block that is not UTF-8) are copied byte for byte. A body without a
// delimiter comes back unchanged.
std::string rewrite_multipart(std::string_view body, std::string_view boundary,
                              std::string_view recipient, std::string_view list_identity,
                              std::string_view link);

// The header block of the copy: every To: field (continuation lines
// included) becomes "To: " recipient CR LF, every Envelope-To: field is left
// out, the rest is copied as it stands, and the block ends with a line end (CR
// LF is added when it has none). `header_block` need not be valid UTF-8; then
// only ASCII white space is trimmed from field names.
std::string finish_header(std::string_view header_block, std::string_view recipient);

// The copy: the finished header, "Envelope-To: " recipient CR LF (the server
// then delivers the file to this one recipient and ignores To:, Cc: and
// Bcc:), the marker "X-Quill-Injected: 1" CR LF that keeps the server rule
// from matching our own copies, a CR LF that ends the header, and the body.
std::string assemble_copy(std::string_view finished_header, std::string_view recipient,
                          std::string_view body);

}  // namespace message
