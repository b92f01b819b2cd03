// Checks a copy's DKIM signature against the public half of the key that
// made it: what `check` does with a sample copy before it calls a key good,
// so that a key the system's crypto loads but signs wrongly with is found
// before any subscriber's copy carries it. Not a verifier for mail from
// elsewhere: no DNS, no tag beyond what signature_field writes.
//
// Failures: a result naming the first thing that does not hold.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "platform/platform.hpp"

namespace dkim {

// Verifies the first DKIM-Signature field of `message` (header and body)
// with `key`: the body hash (bh=) against the relaxed body, then the
// signature (b=) over the fields h= names, chosen from the bottom up, and the
// field itself without its b= value. Declines with "no DKIM-Signature
// field", "the field lacks h=, bh= or b=", "the body hash does not match", "b= is not base64"
// or the key's "the signature does not verify".
[[nodiscard]] base::Status verify_own_signature(const platform::PrivateKey& key,
                                                std::string_view message);

}  // namespace dkim
