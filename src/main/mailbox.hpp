// Whether a recipient argument may be given a copy. The address goes into
// the copy's To: and Envelope-To: lines, so anything but one plain mail
// address there would let a crafted argument add header fields or
// recipients of its own.
//
// Failures: none; a refusal is a value.
#pragma once

#include <optional>
#include <string_view>

namespace driver {

// The text of the ERROR line's refusal (after "[address] ") when
// `recipient` must get no copy; nothing when it may get one.
std::optional<std::string_view> recipient_refusal(std::string_view recipient);

}  // namespace driver
