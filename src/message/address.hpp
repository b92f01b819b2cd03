// Whether a recipient argument may be given a copy. The address goes into
// the copy's To: and Envelope-To: lines, so anything but one mail address
// there would let a crafted argument add header fields or recipients of its
// own ("bob@y.org, evil@attacker.example").
//
// A recipient is accepted when it is one mailbox as SMTP writes it, with
// UTF-8 allowed: a dot-atom or a quoted string, "@", and a domain or an
// address literal ([192.0.2.1], [IPv6:2001:db8::1], [tag:text]; the text of
// a general literal holds none of @ , ; < > ( ) and ", which a header reader
// that does not know literals would take for a second address). The text
// must be well-formed UTF-8 and hold no control character (U+0000..U+001F,
// U+007F, U+0080..U+009F) and no U+2028 or U+2029. Lengths are not limited:
// the server decides what it delivers.
//
// Failures: none; a refusal is a value.
#pragma once

#include <optional>
#include <string_view>

namespace message {

// The text of the ERROR line's refusal (after "[address] ") when
// `recipient` must get no copy: "recipient refused: address holds a line
// break" for a CR or LF, "recipient refused: not a single mail address" for
// anything else that is not one mailbox; nothing when it may get one. The
// view points into static storage.
std::optional<std::string_view> recipient_refusal(std::string_view recipient);

}  // namespace message
