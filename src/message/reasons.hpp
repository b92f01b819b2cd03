// The fixed reason texts that say why a copy is written without a footer.
// They are part of the program's interface: the log shows them verbatim, so
// the run and the tests refer to these constants, never to copies.
#pragma once

#include <string_view>

namespace message {

// classify_message, in the order its checks run.
inline constexpr std::string_view kReasonNotConfigured =
    "hmac_secret or gateway_url not configured";
inline constexpr std::string_view kReasonHeadersNotUtf8 = "headers not UTF-8";
// The dash is U+2014 EM DASH, spelled as its UTF-8 bytes so that no
// compiler's execution character set can change it.
inline constexpr std::string_view kReasonAlreadyInjected =
    "already injected \xE2\x80\x94 pass through";
inline constexpr std::string_view kReasonNotListMessage = "not a list-distributed message";
inline constexpr std::string_view kReasonAmbiguousListIdentity = "ambiguous list identity";
inline constexpr std::string_view kReasonNoListIdentity = "no usable List-ID / List-Post";
inline constexpr std::string_view kReasonListNotHosted = "list not hosted here";

// walk_body, in the order its checks run.
inline constexpr std::string_view kReasonNoBoundary = "multipart without boundary";
// Followed by the folded media type, without its parameters.
inline constexpr std::string_view kReasonUnsupportedMimePrefix = "unsupported top-level MIME: ";
// The body would come back unchanged: no text part could take the footer
// (undecodable base64, signed content, attachments, no text part at all).
inline constexpr std::string_view kReasonNoFooterPlaced = "no text part took a footer";

}  // namespace message
