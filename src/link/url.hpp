// The per-recipient unsubscribe link: the gateway's base address without its
// trailing "/", then "?list=", the percent-encoded list identity, "&email=",
// the percent-encoded subscriber address, "&sig=" and the signature of the
// pair (link/signature.hpp). The layout is what the gateway parses, so it is
// fixed byte for byte.
//
// Failures: every input yields a link, unless the system's crypto library
// cannot sign (see link/signature.hpp). The caller decides beforehand
// whether a link is wanted at all (an empty secret or gateway means none).
//
// Limits: none. The base is not checked for a scheme, a query or a fragment;
// a base that already holds a query gets a second "?".
//
// Namespace: see link/signature.hpp for why link sits in an inline namespace.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

inline namespace quire {
namespace link {

// The bytes of `value` with every byte other than 'A'..'Z', 'a'..'z',
// '0'..'9', '-', '.', '_' and '~' written as "%" and two upper-case
// hexadecimal digits (a space is "%20", never "+"; each byte of a multi-byte
// UTF-8 character gets its own triple). A value with nothing to escape comes
// back unchanged.
std::string percent_encode(std::string_view value);

// The unsubscribe link for one recipient: gateway_url with every trailing "/"
// removed (nothing else is trimmed), "?list=", percent_encode(list),
// "&email=", percent_encode(email), "&sig=", sign_link(secret, list, email).
// list and email keep their case in the link; only the signature folds them.
// An empty list or email still writes its key and "=". Declines only when
// sign_link does, with its reason.
[[nodiscard]] base::Result<std::string> build_unsub_url(std::string_view gateway_url,
                                                        std::string_view secret,
                                                        std::string_view list,
                                                        std::string_view email);

}  // namespace link
}  // namespace quire
