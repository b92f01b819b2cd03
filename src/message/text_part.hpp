// Adds the footer to one text body in its transfer encoding: base64 and
// quoted-printable bodies are decoded, given the footer and encoded again in
// the same encoding; bodies in any other encoding get the footer appended to
// their bytes as they stand. The part's header fields are never touched, and
// no charset is converted: the footer's UTF-8 bytes join whatever the body
// holds.
//
// Failures: a base64 body that does not decode is returned unchanged, without
// footer; nothing else can fail.
//
// Limits: none; decoding, placing and encoding are each one pass.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace message {

enum class TextKind { kPlain, kHtml };

// The new body. `encoding` is the part's transfer-encoding name, already
// trimmed and ASCII-folded ("7bit" when the part names none); only "base64"
// and "quoted-printable" are decoded.
//
// Plain: the text gets a line break if it lacks one, an empty line, and the
// plain footer. HTML: the HTML footer goes right before the last "</body>"
// (any case), or at the end when there is none; the text then ends with a
// line break. Base64 and quoted-printable write the footer's line ends as
// bare LFs of the decoded text, as the footer has them. In an undecoded body
// every line end added is CR LF, or LF when the body's last line break is a
// bare LF, so a CR LF message never gains bare line feeds.
std::string rewrite_text_part(std::string_view body, TextKind kind, std::string_view encoding,
                              std::string_view recipient, std::string_view list_identity,
                              std::string_view link);

// Where the HTML footer goes in a decoded text: the offset of its last
// "</body>" (compared under ASCII folding), or npos when there is none or the
// text is shorter than the tag.
std::size_t find_last_body_close(std::string_view text);

// The line end every line added to an undecoded body uses: that of the body's
// last line break, CR LF when it has none. The view points at a literal.
std::string_view line_end_of(std::string_view text);

}  // namespace message
