// The body hash of a DKIM signature (bh=): SHA-256 over the relaxed
// canonical body, fed in pieces. Copyable, so the hash of the bytes every
// copy of a run shares is computed once and each copy continues a copy of it
// with its own pieces.
//
// Failures: finish() declines when the system's SHA-256 fails
// (platform::kSha256Unavailable), with base::Code::kOutOfMemory when this
// hash is a copy for which the system had no memory. Nothing throws.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "dkim/canon.hpp"
#include "platform/platform.hpp"

namespace dkim {

class BodyHash {
 public:
  // Canonicalises and hashes the next piece of the body, in order.
  void update(std::string_view piece);
  // The digest of the whole canonical body fed so far. Once only.
  [[nodiscard]] base::Result<platform::Sha256Digest> finish();

 private:
  RelaxedBody canon_;
  platform::Sha256 sha_;
};

}  // namespace dkim
