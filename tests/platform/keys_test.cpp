// The platform's SHA-256 and signing keys (OpenSSL on POSIX, CNG on
// Windows): the key files of tests/dkim/keys loaded or refused with their
// reasons, their public halves against what openssl printed for them, and
// signatures that verify only for what was signed.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace {

std::string key_file(std::string_view name) {
  auto r = platform::read_file(platform::join_path(QS_TEST_DATA "/dkim/keys", name));
  EXPECT_TRUE(r.ok()) << name;
  return r.ok() ? r.take() : std::string();
}

std::string hex(const platform::Sha256Digest& d) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : d) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string base64(std::string_view bytes) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

TEST(Sha256, KnownDigestsAndCopiesThatContinue) {
  platform::Sha256 whole;
  whole.update("abc");
  auto d = whole.finish();
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(hex(d.value()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // One shared prefix, continued by two copies and by the original.
  platform::Sha256 shared;
  shared.update("shared bytes, ");
  platform::Sha256 first = shared;
  platform::Sha256 second = shared;
  first.update("then the first");
  second.update("then the second");
  shared.update("then the first");
  auto a = first.finish();
  auto b = second.finish();
  auto c = shared.finish();
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(a.value(), c.value());
  EXPECT_NE(a.value(), b.value());
  platform::Sha256 again;
  again.update("shared bytes, then the second");
  auto e = again.finish();
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(b.value(), e.value());
  // Used up once finished.
  EXPECT_EQ(shared.finish().reason(), platform::kSha256Unavailable);
}

struct KeyCase {
  std::string_view name;
  std::string_view file;
  std::string_view want_reason;  // empty: the key loads
  unsigned bits;
  std::string_view public_file;  // base64 of p= as openssl printed it
};

const KeyCase kKeys[] = {
    {"RSA 2048, PKCS#8", "rsa2048-pkcs8.pem", "", 2048, "rsa2048-pkcs8.p"},
    {"RSA 2048, PKCS#1", "rsa2048-pkcs1.pem", "", 2048, "rsa2048-pkcs1.p"},
    {"RSA 4096, PKCS#8", "rsa4096-pkcs8.pem", "", 4096, "rsa4096-pkcs8.p"},
    {"Ed25519", "ed25519.pem", platform::kSignsEd25519 ? "" : platform::kEd25519Unsupported, 256,
     "ed25519.p"},
    {"RSA 1024 is too short", "rsa1024.pem",
     "too short: an RSA key of 1024 bits, at least 2048 are needed", 0, ""},
    {"a certificate", "certificate.pem", "a certificate, not a private key", 0, ""},
    {"PKCS#8 with a passphrase", "passphrase.pem", "protected by a passphrase", 0, ""},
    {"PKCS#1 with a passphrase", "passphrase-pkcs1.pem", "protected by a passphrase", 0, ""},
    {"an EC key", "ec-p256.pem", "not an RSA or Ed25519 key", 0, ""},
    {"garbage", "garbage.pem", "not a PEM private key", 0, ""},
    {"a cut-off key", "truncated.pem", "malformed DER", 0, ""},
};

TEST(PrivateKey, LoadsOrNamesWhyNot) {
  for (const KeyCase& c : kKeys) {
    SCOPED_TRACE(c.name);
    const std::string pem = key_file(c.file);
    auto key = platform::PrivateKey::load_pem(pem);
    if (!c.want_reason.empty()) {
      ASSERT_FALSE(key.ok());
      EXPECT_EQ(key.reason(), c.want_reason);
      continue;
    }
    ASSERT_TRUE(key.ok()) << key.reason();
    const platform::PrivateKey& k = key.value();
    EXPECT_EQ(k.bits(), c.bits);
    EXPECT_EQ(k.algorithm(),
              c.bits == 256 ? platform::KeyAlgorithm::kEd25519 : platform::KeyAlgorithm::kRsa);
    auto pub = k.public_key_bytes();
    ASSERT_TRUE(pub.ok()) << pub.reason();
    EXPECT_EQ(base64(pub.value()), key_file(c.public_file));

    platform::Sha256 h;
    h.update("a header to sign");
    auto digest = h.finish();
    ASSERT_TRUE(digest.ok());
    auto sig = k.sign_digest(digest.value());
    ASSERT_TRUE(sig.ok()) << sig.reason();
    EXPECT_EQ(sig.value().size(), c.bits == 256 ? 64u : c.bits / 8);
    EXPECT_TRUE(k.verify_digest(digest.value(), sig.value()).ok());
    platform::Sha256Digest other = digest.value();
    other[0] ^= 1;
    EXPECT_EQ(k.verify_digest(other, sig.value()).reason(), "the signature does not verify");
    std::string bent = sig.value();
    bent[bent.size() / 2] ^= 0x40;
    EXPECT_FALSE(k.verify_digest(digest.value(), bent).ok());
  }
}

TEST(PrivateKey, NoReasonQuotesTheKey) {
  // A key with a damaged body is refused without a word of its base64.
  std::string pem = key_file("rsa2048-pkcs8.pem");
  const std::size_t middle = pem.size() / 2;
  pem[middle] = '*';
  auto key = platform::PrivateKey::load_pem(pem);
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.reason(), "malformed PEM");
}

TEST(KeyDer, RsaNumbersRebuildThePublicKey) {
  // The pure DER code both platforms share, checked against openssl's output.
  auto pem = platform::decode_pem_private_key(key_file("rsa2048-pkcs8.pem"));
  ASSERT_TRUE(pem.ok());
  platform::RsaPrivateNumbers k;
  ASSERT_TRUE(platform::parse_rsa_private_key(pem.value().key, k).ok());
  EXPECT_EQ(k.n.size(), 256u);
  EXPECT_EQ(k.e, std::string("\x01\x00\x01", 3));
  EXPECT_EQ(base64(platform::rsa_public_key_info(k.n, k.e)), key_file("rsa2048-pkcs8.p"));
  EXPECT_EQ(platform::parse_rsa_private_key(pem.value().der, k).reason(), "malformed DER");
}

}  // namespace
