// The signature of an unsubscribe link: HMAC-SHA256, keyed with the
// configured secret, over the ASCII-folded list identity, "|" and the
// ASCII-folded subscriber address, cut to its first 16 bytes and written as
// 32 lower-case hexadecimal digits. The gateway that receives a link
// recomputes it from the link's own values, so every byte of this rule is
// binding: changing it orphans every link already mailed out.
//
// Failures: every input, empty ones included, yields a signature. The MAC
// comes from the system's crypto library through the platform layer, and
// only that library's own failure (platform::kHmacUnavailable) is passed on,
// with its code (base::Code::kOutOfMemory where the system says memory ran
// out). What a failure means for a run is the run's to decide.
//
// Limits: none on the lengths of secret, list or address.
//
// Namespace: callers write link::sign_link. The inline namespace around it
// keeps that name usable in files that also see the POSIX function link()
// from <unistd.h> (GoogleTest and libstdc++'s <memory> bring it in): a
// namespace named link directly at global scope would clash with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

inline namespace quire {
namespace link {

// Length of every signature sign_link returns.
inline constexpr std::size_t kSignatureLength = 32;

// The 32 lower-case hexadecimal digits of the first 16 bytes of
// HMAC-SHA256(secret, fold(list) + "|" + fold(email)), where fold turns
// 'A'..'Z' into small letters and leaves every other byte alone (no Unicode
// case mapping, no trimming). The secret is used as given: not folded, not
// decoded. Pass list and email exactly as the link shows them; folding here
// is what lets a receiver that folds the same way match a link whatever case
// it carries. A "|" inside a value is not escaped, so ("a|b", "c") and
// ("a", "b|c") sign alike.
// Declines only with the crypto library's failure, text and code (see
// above).
[[nodiscard]] base::Result<std::string> sign_link(std::string_view secret, std::string_view list,
                                                  std::string_view email);

}  // namespace link
}  // namespace quire
