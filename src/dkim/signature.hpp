// The DKIM-Signature field of a copy (RFC 6376 3.5, 3.7 and 5; RFC 8463):
// v=1, a=rsa-sha256 or ed25519-sha256, c=relaxed/relaxed, d=, s=, t= (the
// signing time), h=, bh= over the whole canonical body, b=; no l= and no x=.
// h= lists each field of kSignedFields that the header holds, once per
// instance and once more, so that no field of those names can be added after
// signing without breaking the signature; an absent name is not listed. The
// fields the server consumes or reads itself (Return-Path, Envelope-To, the
// marker) are not among them. The field is folded at 78 columns with the
// copy's own line ends.
//
// Failures: signature_field declines when the system's crypto does
// (hashing or signing); no text carries key material.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/platform.hpp"

namespace dkim {

// The fields a signature covers, in the order h= lists them.
inline constexpr std::string_view kSignedFields[] = {"From",
                                                     "Reply-To",
                                                     "To",
                                                     "Cc",
                                                     "Subject",
                                                     "Date",
                                                     "Message-ID",
                                                     "In-Reply-To",
                                                     "References",
                                                     "MIME-Version",
                                                     "Content-Type",
                                                     "Content-Transfer-Encoding",
                                                     "Sender",
                                                     "Precedence",
                                                     "List-ID",
                                                     "List-Unsubscribe",
                                                     "List-Unsubscribe-Post",
                                                     "List-Post",
                                                     "List-Help",
                                                     "List-Subscribe",
                                                     "List-Owner",
                                                     "List-Archive"};

// Who signs: the key, its domain (d=) and selector (s=). The key must
// outlive the object.
struct Signer {
  std::string_view domain;
  std::string_view selector;
  const platform::PrivateKey* key = nullptr;
};

// The base64 of `bytes` on one line, as a tag value (bh=, b=, p=) takes it.
std::string base64_value(std::string_view bytes);

// The header fields of `header` (a message's header, with or without the
// blank line that ends it, or a whole message: reading stops at the blank
// line), each with its line end. The views point into `header`.
std::vector<std::string_view> header_fields(std::string_view header);

// Where the body of `message` begins: after its header fields and the blank
// line (CR LF or LF) that ends them; the end when there is no body.
std::size_t body_offset(std::string_view message);

// The DKIM-Signature field to add to a copy whose header is `header` (the
// whole header the copy will have, apart from this field) and whose body's
// hash is `body_hash` (BodyHash over the whole body), signed at
// `signing_time` (seconds since 1970). Ends with the copy's line end: CR LF,
// or LF when the header's first line ends with a bare LF. Where in the header
// the field goes does not change the signature. Declines with the platform's
// reason when hashing or signing fails.
[[nodiscard]] base::Result<std::string> signature_field(const Signer& signer,
                                                        std::string_view header,
                                                        const platform::Sha256Digest& body_hash,
                                                        std::uint64_t signing_time);

// The field for a whole message (header and body), for a single copy (the
// check's sample, the preview): BodyHash over the body, then
// signature_field. The field goes at the top of the message, or wherever the
// caller's header order puts it.
[[nodiscard]] base::Result<std::string> sign_message(const Signer& signer, std::string_view message,
                                                     std::uint64_t signing_time);

}  // namespace dkim
