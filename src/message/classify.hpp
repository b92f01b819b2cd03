// List detection: decides whether a message is list traffic that may get a
// footer, and which list it came from (the list identity that the footer
// names and the unsubscribe link carries).
//
// Failures: a reason text from reasons.hpp, one per check, in the order the
// checks run: settings missing, header block not UTF-8, our own marker
// already present, no "Precedence: list", no usable List-ID or List-Post.
//
// Limits: none; a constant number of header walks over the message.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace message {

struct Classified {
  std::string list_identity;     // local part "@" domain, in the message's own case
  std::string_view header_text;  // the message's header block, valid UTF-8
  std::string_view body;         // the message's body
};

// Classifies `message`. On success the two views point into `message`, which
// must outlive them. Declines with exactly one of kReasonNotConfigured (an
// empty secret or gateway, tested before anything else), kReasonHeadersNotUtf8,
// kReasonAlreadyInjected (an X-Quill-Injected field of any value),
// kReasonNotListMessage, kReasonNoListIdentity.
[[nodiscard]] base::Result<Classified> classify_message(std::string_view message,
                                                        std::string_view hmac_secret,
                                                        std::string_view gateway_url);

}  // namespace message
