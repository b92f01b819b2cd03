// The platform's crypto on POSIX systems, from OpenSSL's libcrypto:
// HMAC-SHA256 for the links, SHA-256 and the keys that sign copies (RSA
// PKCS#1 v1.5 and Ed25519). Only the built-in provider is used; the system's
// OpenSSL configuration is never read, so the static program behaves as the
// dynamic one.
//
// Failures: a result with a fixed text; libcrypto's own error queue (which
// may describe a key) is cleared, never shown.
#include <new>
#include <utility>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "platform/platform.hpp"

namespace platform {

using base::failure;
using base::Result;
using base::Status;
using base::success;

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
  // libcrypto without HMAC or SHA-256 is a broken installation, not an
  // input; it reports a lack of memory the same way, so the caller tells the
  // two apart (a library that signed before lacks only memory).
  if (!good) {
    return Result<std::array<std::uint8_t, 32>>::failure(std::string(kHmacUnavailable),
                                                         base::Code::kUnavailable);
  }
  return out;
}

namespace {

void init_crypto() {
  // Only the built-in provider is needed; reading the system's OpenSSL
  // configuration would cost every run a file read and parse.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
}

EVP_MD_CTX* ctx_of(void* state) {
  return static_cast<EVP_MD_CTX*>(state);
}

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

EVP_PKEY* pkey_of(void* handle) {
  return static_cast<EVP_PKEY*>(handle);
}

// Owns an EVP_PKEY_CTX for one operation.
struct PkeyCtx {
  EVP_PKEY_CTX* ctx = nullptr;
  explicit PkeyCtx(EVP_PKEY* key) : ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)) {}
  PkeyCtx(const PkeyCtx&) = delete;
  PkeyCtx& operator=(const PkeyCtx&) = delete;
  ~PkeyCtx() { EVP_PKEY_CTX_free(ctx); }
};

// Owns an EVP_MD_CTX for one Ed25519 operation.
struct MdCtx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  MdCtx() = default;
  MdCtx(const MdCtx&) = delete;
  MdCtx& operator=(const MdCtx&) = delete;
  ~MdCtx() { EVP_MD_CTX_free(ctx); }
};

// Owns the pieces EVP_PKEY_fromdata takes; frees the numbers cleared.
struct RsaParams {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  std::vector<BIGNUM*> numbers;
  RsaParams() = default;
  RsaParams(const RsaParams&) = delete;
  RsaParams& operator=(const RsaParams&) = delete;
  ~RsaParams() {
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    for (BIGNUM* n : numbers) BN_clear_free(n);
  }
};

// An RSA key from its numbers; null when the library refuses them.
EVP_PKEY* rsa_from_numbers(const RsaPrivateNumbers& k) {
  RsaParams p;
  if (p.bld == nullptr) return nullptr;
  const std::pair<const char*, const std::string*> fields[] = {
      {OSSL_PKEY_PARAM_RSA_N, &k.n},          {OSSL_PKEY_PARAM_RSA_E, &k.e},
      {OSSL_PKEY_PARAM_RSA_D, &k.d},          {OSSL_PKEY_PARAM_RSA_FACTOR1, &k.p},
      {OSSL_PKEY_PARAM_RSA_FACTOR2, &k.q},    {OSSL_PKEY_PARAM_RSA_EXPONENT1, &k.dp},
      {OSSL_PKEY_PARAM_RSA_EXPONENT2, &k.dq}, {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &k.qinv},
  };
  for (const auto& [name, value] : fields) {
    BIGNUM* n = BN_bin2bn(bytes_of(*value), static_cast<int>(value->size()), nullptr);
    if (n == nullptr) return nullptr;
    p.numbers.push_back(n);
    if (OSSL_PARAM_BLD_push_BN(p.bld, name, n) != 1) return nullptr;
  }
  p.params = OSSL_PARAM_BLD_to_param(p.bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* pkey = nullptr;
  if (ctx == nullptr || p.params == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
      EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, p.params) != 1) {
    pkey = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  return pkey;
}

}  // namespace

// ---- SHA-256 ----

Sha256::Sha256() {
  init_crypto();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    ctx = nullptr;
  }
  state_ = ctx;
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(ctx_of(state_));
}

Sha256::Sha256(const Sha256& other) : out_of_memory_(other.out_of_memory_) {
  if (other.state_ == nullptr) return;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_MD_CTX_copy_ex(ctx, ctx_of(other.state_)) != 1) {
    EVP_MD_CTX_free(ctx);
    out_of_memory_ = true;  // libcrypto copies fail only for want of memory
    return;
  }
  state_ = ctx;
}

Sha256& Sha256::operator=(const Sha256& other) {
  if (this != &other) *this = Sha256(other);
  return *this;
}

Sha256::Sha256(Sha256&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), out_of_memory_(other.out_of_memory_) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(ctx_of(state_));
    state_ = std::exchange(other.state_, nullptr);
    out_of_memory_ = other.out_of_memory_;
  }
  return *this;
}

void Sha256::update(std::string_view bytes) {
  if (state_ == nullptr || bytes.empty()) return;
  if (EVP_DigestUpdate(ctx_of(state_), bytes.data(), bytes.size()) != 1) {
    EVP_MD_CTX_free(ctx_of(state_));
    state_ = nullptr;
  }
}

Result<Sha256Digest> Sha256::finish() {
  Sha256Digest out{};
  unsigned int len = 0;
  const bool good = state_ != nullptr &&
                    EVP_DigestFinal_ex(ctx_of(state_), out.data(), &len) == 1 && len == out.size();
  EVP_MD_CTX_free(ctx_of(state_));
  state_ = nullptr;
  if (!good) {
    return Result<Sha256Digest>::failure(
        std::string(kSha256Unavailable),
        out_of_memory_ ? base::Code::kOutOfMemory : base::Code::kUnavailable);
  }
  return out;
}

// ---- Private keys ----

const bool kSignsEd25519 = true;

PrivateKey::~PrivateKey() {
  EVP_PKEY_free(pkey_of(handle_));
}

PrivateKey::PrivateKey(PrivateKey&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      algorithm_(other.algorithm_),
      bits_(other.bits_) {}

PrivateKey& PrivateKey::operator=(PrivateKey&& other) noexcept {
  if (this != &other) {
    EVP_PKEY_free(pkey_of(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
    algorithm_ = other.algorithm_;
    bits_ = other.bits_;
  }
  return *this;
}

Result<PrivateKey> PrivateKey::load_pem(std::string_view pem) {
  using R = Result<PrivateKey>;
  init_crypto();
  Result<PemPrivateKey> decoded = decode_pem_private_key(pem);
  if (!decoded) return R::failure(decoded.reason());
  const PemPrivateKey& der = decoded.value();
  // The key is made from its numbers, as on Windows: OpenSSL's own DER
  // decoders cost a one-copy run more than the rest of its start-up.
  EVP_PKEY* pkey = nullptr;
  if (der.algorithm == KeyAlgorithm::kEd25519) {
    pkey =
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes_of(der.key), der.key.size());
  } else {
    RsaPrivateNumbers numbers;
    if (Status s = parse_rsa_private_key(der.key, numbers); !s) return R::failure(s.reason());
    pkey = rsa_from_numbers(numbers);
  }
  // The library's error queue may describe the key: drop it unread.
  ERR_clear_error();
  if (pkey == nullptr) return R::failure("the system's crypto library refused the key");
  PrivateKey key;
  key.handle_ = pkey;
  const int id = EVP_PKEY_get_base_id(pkey);
  if (id == EVP_PKEY_ED25519) {
    key.algorithm_ = KeyAlgorithm::kEd25519;
    key.bits_ = 256;
    return key;
  }
  if (id != EVP_PKEY_RSA) return R::failure("not an RSA or Ed25519 key");
  key.algorithm_ = KeyAlgorithm::kRsa;
  key.bits_ = static_cast<unsigned>(EVP_PKEY_get_bits(pkey));
  if (Status s = check_rsa_bits(key.bits_); !s) return R::failure(s.reason());
  return key;
}

Result<std::string> PrivateKey::public_key_bytes() const {
  using R = Result<std::string>;
  EVP_PKEY* pkey = pkey_of(handle_);
  if (pkey == nullptr) return R::failure("no key");
  if (algorithm_ == KeyAlgorithm::kEd25519) {
    std::string raw(32, '\0');
    std::size_t len = raw.size();
    if (EVP_PKEY_get_raw_public_key(pkey, reinterpret_cast<unsigned char*>(raw.data()), &len) !=
            1 ||
        len != raw.size()) {
      ERR_clear_error();
      return R::failure("the system's crypto library cannot export the public key");
    }
    return raw;
  }
  const int len = i2d_PUBKEY(pkey, nullptr);
  std::string der(len > 0 ? static_cast<std::size_t>(len) : 0, '\0');
  unsigned char* out = reinterpret_cast<unsigned char*>(der.data());
  if (len <= 0 || i2d_PUBKEY(pkey, &out) != len) {
    ERR_clear_error();
    return R::failure("the system's crypto library cannot export the public key");
  }
  return der;
}

Result<std::string> PrivateKey::sign_digest(const Sha256Digest& digest) const {
  using R = Result<std::string>;
  EVP_PKEY* pkey = pkey_of(handle_);
  if (pkey == nullptr) return R::failure("no key");
  std::string sig(static_cast<std::size_t>(EVP_PKEY_get_size(pkey)), '\0');
  std::size_t len = sig.size();
  bool good = false;
  if (algorithm_ == KeyAlgorithm::kEd25519) {
    // Ed25519 signs the digest as its message (ed25519-sha256).
    MdCtx md;
    good = md.ctx != nullptr &&
           EVP_DigestSignInit_ex(md.ctx, nullptr, nullptr, nullptr, nullptr, pkey, nullptr) == 1 &&
           EVP_DigestSign(md.ctx, reinterpret_cast<unsigned char*>(sig.data()), &len, digest.data(),
                          digest.size()) == 1;
  } else {
    PkeyCtx pc(pkey);
    good = pc.ctx != nullptr && EVP_PKEY_sign_init(pc.ctx) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(pc.ctx, RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_CTX_set_signature_md(pc.ctx, EVP_sha256()) == 1 &&
           EVP_PKEY_sign(pc.ctx, reinterpret_cast<unsigned char*>(sig.data()), &len, digest.data(),
                         digest.size()) == 1;
  }
  ERR_clear_error();
  if (!good) return R::failure("signing failed in the system's crypto library");
  sig.resize(len);
  return sig;
}

Status PrivateKey::verify_digest(const Sha256Digest& digest, std::string_view signature) const {
  EVP_PKEY* pkey = pkey_of(handle_);
  bool good = false;
  if (pkey != nullptr && algorithm_ == KeyAlgorithm::kEd25519) {
    MdCtx md;
    good =
        md.ctx != nullptr &&
        EVP_DigestVerifyInit_ex(md.ctx, nullptr, nullptr, nullptr, nullptr, pkey, nullptr) == 1 &&
        EVP_DigestVerify(md.ctx, bytes_of(signature), signature.size(), digest.data(),
                         digest.size()) == 1;
  } else if (pkey != nullptr) {
    PkeyCtx pc(pkey);
    good = pc.ctx != nullptr && EVP_PKEY_verify_init(pc.ctx) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(pc.ctx, RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_CTX_set_signature_md(pc.ctx, EVP_sha256()) == 1 &&
           EVP_PKEY_verify(pc.ctx, bytes_of(signature), signature.size(), digest.data(),
                           digest.size()) == 1;
  }
  ERR_clear_error();
  if (!good) return failure("the signature does not verify");
  return success();
}

}  // namespace platform
