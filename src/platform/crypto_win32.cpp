// The platform's crypto on Windows, from the system's CNG provider
// (bcrypt.dll): HMAC-SHA256 for the links, SHA-256, and RSA keys that sign
// copies (PKCS#1 v1.5 over SHA-256). A PEM key's numbers (key_der.cpp) are
// imported as a BCRYPT_RSAFULLPRIVATE_BLOB. CNG signs no Ed25519.
//
// Failures: a result with a fixed text; running out of memory while a hash
// state is copied leaves a copy whose finish() says so (kOutOfMemory).
#include <algorithm>
#include <mutex>
#include <new>
#include <utility>

#include <windows.h>

#include <bcrypt.h>

#include "platform/platform.hpp"

namespace platform {

using base::failure;
using base::Result;
using base::Status;
using base::success;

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
  // Out of memory is said as such: the caller stops rather than write a
  // copy whose subscriber has no link to leave by.
  if (status == kNoMemory) {
    return Result<std::array<std::uint8_t, 32>>::failure(std::string(kHmacUnavailable),
                                                         base::Code::kOutOfMemory);
  }
  // A Windows without SHA-256 HMAC in CNG is a broken installation, not an
  // input; the caller still writes the copy.
  if (!succeeded(status)) {
    return Result<std::array<std::uint8_t, 32>>::failure(std::string(kHmacUnavailable),
                                                         base::Code::kUnavailable);
  }
  return out;
}

// ---- SHA-256 ----

namespace {

// Opened once per process; CNG providers may be shared by threads.
BCRYPT_ALG_HANDLE provider(const wchar_t* algorithm) {
  struct Providers {
    AlgorithmProvider sha256, rsa;
    NTSTATUS sha256_status, rsa_status;
    Providers() {
      sha256_status =
          BCryptOpenAlgorithmProvider(sha256.out(), BCRYPT_SHA256_ALGORITHM, nullptr, 0);
      rsa_status = BCryptOpenAlgorithmProvider(rsa.out(), BCRYPT_RSA_ALGORITHM, nullptr, 0);
    }
  };
  static const Providers providers;
  if (std::wstring_view(algorithm) == BCRYPT_RSA_ALGORITHM) {
    return succeeded(providers.rsa_status) ? providers.rsa.get() : nullptr;
  }
  return succeeded(providers.sha256_status) ? providers.sha256.get() : nullptr;
}

BCRYPT_HASH_HANDLE hash_of(void* state) {
  return static_cast<BCRYPT_HASH_HANDLE>(state);
}

void destroy_hash(void* state) {
  if (state != nullptr) BCryptDestroyHash(hash_of(state));
}

}  // namespace

Sha256::Sha256() {
  BCRYPT_ALG_HANDLE alg = provider(BCRYPT_SHA256_ALGORITHM);
  BCRYPT_HASH_HANDLE h = nullptr;
  if (alg != nullptr && succeeded(BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0))) state_ = h;
}

Sha256::~Sha256() {
  destroy_hash(state_);
}

Sha256::Sha256(const Sha256& other) : out_of_memory_(other.out_of_memory_) {
  if (other.state_ == nullptr) return;
  BCRYPT_HASH_HANDLE h = nullptr;
  // The writer threads copy one shared hash at once; CNG documents no
  // thread safety for a hash object, so the copies take turns.
  static std::mutex duplicating;
  const std::lock_guard<std::mutex> hold(duplicating);
  const NTSTATUS status = BCryptDuplicateHash(hash_of(other.state_), &h, nullptr, 0, 0);
  out_of_memory_ = status == kNoMemory;
  if (succeeded(status)) state_ = h;
}

Sha256& Sha256::operator=(const Sha256& other) {
  if (this != &other) *this = Sha256(other);
  return *this;
}

Sha256::Sha256(Sha256&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), out_of_memory_(other.out_of_memory_) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    destroy_hash(state_);
    state_ = std::exchange(other.state_, nullptr);
    out_of_memory_ = other.out_of_memory_;
  }
  return *this;
}

void Sha256::update(std::string_view bytes) {
  while (state_ != nullptr && !bytes.empty()) {
    const auto n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), kMaxIo));
    if (!succeeded(BCryptHashData(hash_of(state_), input_bytes(bytes.data()), n, 0))) {
      destroy_hash(state_);
      state_ = nullptr;
    }
    bytes.remove_prefix(n);
  }
}

Result<Sha256Digest> Sha256::finish() {
  Sha256Digest out{};
  const bool good =
      state_ != nullptr &&
      succeeded(BCryptFinishHash(hash_of(state_), out.data(), static_cast<ULONG>(out.size()), 0));
  destroy_hash(state_);
  state_ = nullptr;
  if (!good) {
    return Result<Sha256Digest>::failure(
        std::string(kSha256Unavailable),
        out_of_memory_ ? base::Code::kOutOfMemory : base::Code::kUnavailable);
  }
  return out;
}

// ---- Private keys ----

const bool kSignsEd25519 = false;

namespace {

BCRYPT_KEY_HANDLE key_of(void* handle) {
  return static_cast<BCRYPT_KEY_HANDLE>(handle);
}

void destroy_key(void* handle) {
  if (handle != nullptr) BCryptDestroyKey(key_of(handle));
}

// `number` (big-endian) left-padded with zeros to `size` bytes.
void append_padded(std::string& out, std::string_view number, std::size_t size) {
  if (number.size() < size) out.append(size - number.size(), '\0');
  out.append(number);
}

// What the signing calls take to pad with PKCS#1 v1.5 over SHA-256.
BCRYPT_PKCS1_PADDING_INFO* sha256_padding() {
  static BCRYPT_PKCS1_PADDING_INFO info{BCRYPT_SHA256_ALGORITHM};
  return &info;
}

// CNG documents no thread safety for a key object, so the calls that use a
// key take turns. A run holds one key per list domain; signing is short.
std::mutex& key_lock() {
  static std::mutex lock;
  return lock;
}

PUCHAR digest_bytes(const Sha256Digest& digest) {
  return const_cast<PUCHAR>(digest.data());
}

}  // namespace

PrivateKey::~PrivateKey() {
  destroy_key(handle_);
}

PrivateKey::PrivateKey(PrivateKey&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      algorithm_(other.algorithm_),
      bits_(other.bits_) {}

PrivateKey& PrivateKey::operator=(PrivateKey&& other) noexcept {
  if (this != &other) {
    destroy_key(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    algorithm_ = other.algorithm_;
    bits_ = other.bits_;
  }
  return *this;
}

Result<PrivateKey> PrivateKey::load_pem(std::string_view pem) {
  using R = Result<PrivateKey>;
  Result<PemPrivateKey> decoded = decode_pem_private_key(pem);
  if (!decoded) return R::failure(decoded.reason());
  if (decoded.value().algorithm == KeyAlgorithm::kEd25519) {
    return R::failure(std::string(kEd25519Unsupported));
  }
  RsaPrivateNumbers k;
  if (Status s = parse_rsa_private_key(decoded.value().key, k); !s) return R::failure(s.reason());
  unsigned bits = static_cast<unsigned>(k.n.size()) * 8;
  for (auto top = static_cast<unsigned char>(k.n[0]); (top & 0x80) == 0 && bits > 0; top <<= 1) {
    --bits;
  }
  if (Status s = check_rsa_bits(bits); !s) return R::failure(s.reason());
  const std::size_t modulus = k.n.size();
  const std::size_t prime1 = k.p.size();
  const std::size_t prime2 = k.q.size();
  BCRYPT_RSAKEY_BLOB header{};
  header.Magic = BCRYPT_RSAFULLPRIVATE_MAGIC;
  header.BitLength = bits;
  header.cbPublicExp = static_cast<ULONG>(k.e.size());
  header.cbModulus = static_cast<ULONG>(modulus);
  header.cbPrime1 = static_cast<ULONG>(prime1);
  header.cbPrime2 = static_cast<ULONG>(prime2);
  std::string blob(reinterpret_cast<const char*>(&header), sizeof header);
  blob.reserve(sizeof header + k.e.size() + 2 * modulus + 3 * prime1 + 2 * prime2);
  blob.append(k.e);
  append_padded(blob, k.n, modulus);
  append_padded(blob, k.p, prime1);
  append_padded(blob, k.q, prime2);
  append_padded(blob, k.dp, prime1);
  append_padded(blob, k.dq, prime2);
  append_padded(blob, k.qinv, prime1);
  append_padded(blob, k.d, modulus);
  BCRYPT_ALG_HANDLE alg = provider(BCRYPT_RSA_ALGORITHM);
  BCRYPT_KEY_HANDLE handle = nullptr;
  const NTSTATUS status = alg == nullptr
                              ? kInvalidParameter
                              : BCryptImportKeyPair(alg, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB,
                                                    &handle, reinterpret_cast<PUCHAR>(blob.data()),
                                                    static_cast<ULONG>(blob.size()), 0);
  wipe_secret(blob);
  if (!succeeded(status)) return R::failure("the system's crypto library refused the key");
  PrivateKey key;
  key.handle_ = handle;
  key.algorithm_ = KeyAlgorithm::kRsa;
  key.bits_ = bits;
  return key;
}

Result<std::string> PrivateKey::public_key_bytes() const {
  using R = Result<std::string>;
  constexpr std::string_view kCannotExport =
      "the system's crypto library cannot export the public key";
  if (handle_ == nullptr) return R::failure("no key");
  ULONG size = 0;
  if (!succeeded(
          BCryptExportKey(key_of(handle_), nullptr, BCRYPT_RSAPUBLIC_BLOB, nullptr, 0, &size, 0))) {
    return R::failure(std::string(kCannotExport));
  }
  std::string blob(size, '\0');
  if (!succeeded(BCryptExportKey(key_of(handle_), nullptr, BCRYPT_RSAPUBLIC_BLOB,
                                 reinterpret_cast<PUCHAR>(blob.data()), size, &size, 0)) ||
      size < sizeof(BCRYPT_RSAKEY_BLOB)) {
    return R::failure(std::string(kCannotExport));
  }
  BCRYPT_RSAKEY_BLOB header{};
  std::copy_n(blob.data(), sizeof header, reinterpret_cast<char*>(&header));
  const std::string_view rest = std::string_view(blob).substr(sizeof header);
  if (rest.size() < std::size_t{header.cbPublicExp} + header.cbModulus) {
    return R::failure(std::string(kCannotExport));
  }
  return rsa_public_key_info(rest.substr(header.cbPublicExp, header.cbModulus),
                             rest.substr(0, header.cbPublicExp));
}

Result<std::string> PrivateKey::sign_digest(const Sha256Digest& digest) const {
  using R = Result<std::string>;
  if (handle_ == nullptr) return R::failure("no key");
  const std::lock_guard<std::mutex> hold(key_lock());
  ULONG size = 0;
  NTSTATUS status =
      BCryptSignHash(key_of(handle_), sha256_padding(), digest_bytes(digest),
                     static_cast<ULONG>(digest.size()), nullptr, 0, &size, BCRYPT_PAD_PKCS1);
  std::string sig(size, '\0');
  if (succeeded(status)) {
    status = BCryptSignHash(key_of(handle_), sha256_padding(), digest_bytes(digest),
                            static_cast<ULONG>(digest.size()), reinterpret_cast<PUCHAR>(sig.data()),
                            size, &size, BCRYPT_PAD_PKCS1);
  }
  if (status == kNoMemory) {
    return R::failure("signing failed in the system's crypto library", base::Code::kOutOfMemory);
  }
  if (!succeeded(status)) return R::failure("signing failed in the system's crypto library");
  sig.resize(size);
  return sig;
}

Status PrivateKey::verify_digest(const Sha256Digest& digest, std::string_view signature) const {
  const std::lock_guard<std::mutex> hold(key_lock());
  const bool good =
      handle_ != nullptr && succeeded(BCryptVerifySignature(
                                key_of(handle_), sha256_padding(), digest_bytes(digest),
                                static_cast<ULONG>(digest.size()), input_bytes(signature.data()),
                                static_cast<ULONG>(signature.size()), BCRYPT_PAD_PKCS1));
  if (!good) return failure("the signature does not verify");
  return success();
}

}  // namespace platform
