#include "link/signature.hpp"

#include <array>
#include <cstdint>

#include "base/text.hpp"
#include "platform/platform.hpp"

inline namespace quire {
namespace link {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
// Only the first half of the MAC goes into the link; the rest is dropped.
constexpr std::size_t kSignatureBytes = kSignatureLength / 2;

}  // namespace

base::Result<std::string> sign_link(std::string_view secret, std::string_view list,
                                    std::string_view email) {
  const std::string folded_list = base::ascii_fold(list);
  const std::string folded_email = base::ascii_fold(email);
  const std::array<std::string_view, 3> pieces = {folded_list, "|", folded_email};
  const auto computed = platform::hmac_sha256(secret, pieces);
  if (!computed.ok()) return base::Result<std::string>::failure_of(computed);
  const std::array<std::uint8_t, 32>& mac = computed.value();

  std::string signature;
  signature.reserve(kSignatureLength);
  for (std::size_t i = 0; i < kSignatureBytes; ++i) {
    signature.push_back(kHexDigits[mac[i] >> 4]);
    signature.push_back(kHexDigits[mac[i] & 0x0F]);
  }
  return signature;
}

}  // namespace link
}  // namespace quire
