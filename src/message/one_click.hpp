// What the one-click unsubscribe pair may carry. The List-Unsubscribe-Post
// field makes the one HTTPS URI of List-Unsubscribe the one a mail client
// posts to, so our field holds our link as its only HTTPS URI: a vendor's
// own HTTPS URI would act on the list address's subscription, not the
// reader's. The message's own mailto: URIs stay after it, and no pair is
// written at all when our link is not an https: URL.
//
// Failures: none. Limits: none; each test is one pass over its input.
#pragma once

#include <string_view>

namespace message {

// Whether links made from `gateway_url` are https: URLs ("https://" in any
// case, then at least one byte), so that the one-click pair may be written.
bool one_click_gateway(std::string_view gateway_url);

// Whether a URI of the message's own List-Unsubscribe fields (white space
// already removed) goes into our field after our link: a "mailto:" URI (the
// scheme in any case) without a control character (below 0x20, or 0x7F).
bool carries_unsubscribe_uri(std::string_view uri);

}  // namespace message
