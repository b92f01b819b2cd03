// The platform's crypto on Windows, from the system's CNG provider
// (bcrypt.dll): HMAC-SHA256 for the links.
#include <algorithm>
#include <new>

#include <windows.h>

#include <bcrypt.h>

#include "platform/platform.hpp"

namespace platform {

using base::Result;

namespace {

// CNG takes lengths as ULONG: longer input goes in slices of this size.
constexpr std::size_t kMaxIo = std::size_t{1} << 30;

}  // namespace

// ---- HMAC-SHA256 ----

namespace {

class AlgorithmProvider {
 public:
  AlgorithmProvider() = default;
  ~AlgorithmProvider() {
    if (h_ != nullptr) BCryptCloseAlgorithmProvider(h_, 0);
  }
  AlgorithmProvider(const AlgorithmProvider&) = delete;
  AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;

  BCRYPT_ALG_HANDLE* out() { return &h_; }
  BCRYPT_ALG_HANDLE get() const { return h_; }

 private:
  BCRYPT_ALG_HANDLE h_ = nullptr;
};

class HashObject {
 public:
  HashObject() = default;
  ~HashObject() {
    if (h_ != nullptr) BCryptDestroyHash(h_);
  }
  HashObject(const HashObject&) = delete;
  HashObject& operator=(const HashObject&) = delete;

  BCRYPT_HASH_HANDLE* out() { return &h_; }
  BCRYPT_HASH_HANDLE get() const { return h_; }

 private:
  BCRYPT_HASH_HANDLE h_ = nullptr;
};

bool succeeded(NTSTATUS status) {
  return status >= 0;
}

// NTSTATUS values, spelled here: ntstatus.h and windows.h clash.
const auto kNoMemory = static_cast<NTSTATUS>(0xC0000017L);
const auto kInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);

// CNG takes non-const pointers for input it only reads.
PUCHAR input_bytes(const char* data) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(data));
}

}  // namespace

Result<std::array<std::uint8_t, 32>> hmac_sha256(std::string_view key,
                                                 std::span<const std::string_view> pieces) {
  std::array<std::uint8_t, 32> out{};
  AlgorithmProvider alg;
  HashObject hash;
  // An empty key still needs a valid pointer for some CNG versions.
  static const char kEmpty[1] = {0};
  const char* key_bytes = key.empty() ? kEmpty : key.data();
  NTSTATUS status = key.size() <= kMaxIo ? 0 : kInvalidParameter;
  if (succeeded(status)) {
    status = BCryptOpenAlgorithmProvider(alg.out(), BCRYPT_SHA256_ALGORITHM, nullptr,
                                         BCRYPT_ALG_HANDLE_HMAC_FLAG);
  }
  if (succeeded(status)) {
    status = BCryptCreateHash(alg.get(), hash.out(), nullptr, 0, input_bytes(key_bytes),
                              static_cast<ULONG>(key.size()), 0);
  }
  for (std::string_view p : pieces) {
    while (succeeded(status) && !p.empty()) {
      const auto n = static_cast<ULONG>(std::min<std::size_t>(p.size(), kMaxIo));
      status = BCryptHashData(hash.get(), input_bytes(p.data()), n, 0);
      p.remove_prefix(n);
    }
  }
  if (succeeded(status)) {
    status = BCryptFinishHash(hash.get(), out.data(), static_cast<ULONG>(out.size()), 0);
  }
  // Out of memory, the run stops where it is, as for any allocation: a copy
  // written without its link would reach a subscriber with no way out.
  if (status == kNoMemory) throw std::bad_alloc();
  // A Windows without SHA-256 HMAC in CNG is a broken installation, not an
  // input; the caller still writes the copy.
  if (!succeeded(status)) {
    return Result<std::array<std::uint8_t, 32>>::failure(std::string(kHmacUnavailable));
  }
  return out;
}

}  // namespace platform
