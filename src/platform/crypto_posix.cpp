// The platform's crypto on POSIX systems, from OpenSSL's libcrypto:
// HMAC-SHA256 for the links.
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "platform/platform.hpp"

namespace platform {

using base::Result;

namespace {

// The MAC and a context keyed with the run's secret are made once per
// thread: a run signs one link per recipient with the same secret, and
// fetching and keying afresh each time costs more than the signature itself.
struct HmacState {
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* keyed = nullptr;
  std::string key;

  HmacState() = default;
  HmacState(const HmacState&) = delete;
  HmacState& operator=(const HmacState&) = delete;
  ~HmacState() {
    EVP_MAC_CTX_free(keyed);
    EVP_MAC_free(mac);
  }
};

EVP_MAC_CTX* keyed_context(std::string_view key) {
  // One per thread: the writer threads sign their recipients' links at once.
  thread_local HmacState state;
  if (state.mac == nullptr) {
    // Only the built-in provider is needed; reading the system's OpenSSL
    // configuration would cost every run a file read and parse.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    state.mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (state.mac == nullptr) return nullptr;
  }
  if (state.keyed != nullptr && state.key == key) return state.keyed;
  EVP_MAC_CTX_free(state.keyed);
  state.keyed = EVP_MAC_CTX_new(state.mac);
  if (state.keyed == nullptr) return nullptr;
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  // OpenSSL refuses a null key pointer even for an empty key.
  static const unsigned char kEmpty[1] = {0};
  const auto* key_bytes = key.empty() ? kEmpty : reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_MAC_init(state.keyed, key_bytes, key.size(), params) != 1) {
    EVP_MAC_CTX_free(state.keyed);
    state.keyed = nullptr;
    return nullptr;
  }
  state.key.assign(key);
  return state.keyed;
}

}  // namespace

Result<std::array<std::uint8_t, 32>> hmac_sha256(std::string_view key,
                                                 std::span<const std::string_view> pieces) {
  std::array<std::uint8_t, 32> out{};
  EVP_MAC_CTX* keyed = keyed_context(key);
  EVP_MAC_CTX* ctx = keyed ? EVP_MAC_CTX_dup(keyed) : nullptr;
  bool good = ctx != nullptr;
  for (std::string_view p : pieces) {
    if (!good) break;
    if (p.empty()) continue;
    good = EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(p.data()), p.size()) == 1;
  }
  std::size_t len = 0;
  if (good) good = EVP_MAC_final(ctx, out.data(), &len, out.size()) == 1 && len == out.size();
  EVP_MAC_CTX_free(ctx);
  // libcrypto without HMAC or SHA-256 (or without memory) is a broken
  // installation, not an input; the caller still writes the copy.
  if (!good) return Result<std::array<std::uint8_t, 32>>::failure(std::string(kHmacUnavailable));
  return out;
}

}  // namespace platform
