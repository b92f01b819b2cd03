// PEM and DER of private keys, the same on every platform: which kind of
// PEM block a key file holds (so a certificate or a passphrase-protected key
// is named as such before any library sees it), the PKCS#8 wrapper, the
// numbers of a PKCS#1 RSA key (CNG imports them as a key blob) and the DER of
// an RSA public key (DKIM's p=). Encoding only: no arithmetic on keys.
//
// Failures: a result with a short reason that never quotes the key.
//
// Limits: DER lengths of at most four bytes; nesting is fixed by the formats
// (no recursion on input).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace platform {

using base::failure;
using base::Result;
using base::Status;
using base::success;

namespace {

constexpr std::string_view kMalformedPem = "malformed PEM";
constexpr std::string_view kMalformedDer = "malformed DER";
constexpr std::string_view kNotRsaOrEd25519 = "not an RSA or Ed25519 key";

// 1.2.840.113549.1.1.1 and 1.3.101.112, as DER object identifier contents.
constexpr std::string_view kRsaEncryptionOid = "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01";
constexpr std::string_view kEd25519Oid = "\x2B\x65\x70";

constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kBitString = 0x03;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kNull = 0x05;
constexpr std::uint8_t kOid = 0x06;
constexpr std::uint8_t kSequence = 0x30;

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 with line breaks and padding; false on any other byte.
bool decode_base64(std::string_view text, std::string& out) {
  std::uint32_t bits = 0;
  int count = 0;
  bool padded = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    const int v = base64_value(c);
    if (v < 0 || padded) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return true;
}

// Reads DER elements off the front of a view.
class DerReader {
 public:
  explicit DerReader(std::string_view der) : rest_(der) {}

  bool empty() const { return rest_.empty(); }

  // The contents of the next element when its tag is `tag`.
  bool read(std::uint8_t tag, std::string_view& contents) {
    if (rest_.size() < 2 || static_cast<std::uint8_t>(rest_[0]) != tag) return false;
    std::size_t length = static_cast<std::uint8_t>(rest_[1]);
    std::size_t header = 2;
    if (length & 0x80) {
      const std::size_t count = length & 0x7F;
      if (count == 0 || count > 4 || rest_.size() < 2 + count) return false;
      length = 0;
      for (std::size_t i = 0; i < count; ++i) {
        length = (length << 8) | static_cast<std::uint8_t>(rest_[2 + i]);
      }
      header += count;
    }
    if (rest_.size() - header < length) return false;
    contents = rest_.substr(header, length);
    rest_.remove_prefix(header + length);
    return true;
  }

  // A non-negative INTEGER, its leading zeros dropped.
  bool read_unsigned(std::string& out) {
    std::string_view v;
    if (!read(kInteger, v) || v.empty() || (static_cast<std::uint8_t>(v[0]) & 0x80)) return false;
    while (v.size() > 1 && v[0] == '\0') v.remove_prefix(1);
    out.assign(v);
    return true;
  }

 private:
  std::string_view rest_;
};

Status malformed_der() {
  return failure(std::string(kMalformedDer));
}

// PKCS#8 PrivateKeyInfo (RFC 5208, RFC 8410 for Ed25519).
Status unwrap_pkcs8(PemPrivateKey& key) {
  DerReader outer(key.der);
  std::string_view info, version, algorithm, oid, wrapped;
  if (!outer.read(kSequence, info) || !outer.empty()) return malformed_der();
  DerReader fields(info);
  if (!fields.read(kInteger, version) || !fields.read(kSequence, algorithm) ||
      !fields.read(kOctetString, wrapped)) {
    return malformed_der();
  }
  DerReader alg(algorithm);
  if (!alg.read(kOid, oid)) return malformed_der();
  if (oid == kRsaEncryptionOid) {
    key.algorithm = KeyAlgorithm::kRsa;
    key.key.assign(wrapped);
    return success();
  }
  if (oid == kEd25519Oid) {
    DerReader inner(wrapped);
    std::string_view seed;
    if (!inner.read(kOctetString, seed) || seed.size() != 32) return malformed_der();
    key.algorithm = KeyAlgorithm::kEd25519;
    key.key.assign(seed);
    return success();
  }
  return failure(std::string(kNotRsaOrEd25519));
}

void append_der(std::string& out, std::uint8_t tag, std::string_view contents) {
  out.push_back(static_cast<char>(tag));
  const std::size_t n = contents.size();
  if (n < 0x80) {
    out.push_back(static_cast<char>(n));
  } else {
    int bytes = 0;
    for (std::size_t v = n; v != 0; v >>= 8) ++bytes;
    out.push_back(static_cast<char>(0x80 | bytes));
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  }
  out.append(contents);
}

void append_unsigned(std::string& out, std::string_view big_endian) {
  while (big_endian.size() > 1 && big_endian[0] == '\0') big_endian.remove_prefix(1);
  std::string v;
  if (big_endian.empty() || (static_cast<std::uint8_t>(big_endian[0]) & 0x80)) v.push_back('\0');
  v.append(big_endian);
  append_der(out, kInteger, v);
}

// The next line of `text` from `pos` (without its line end).
std::string_view next_line(std::string_view text, std::size_t& pos) {
  const std::size_t end = text.find('\n', pos);
  std::string_view line =
      text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
  pos = end == std::string_view::npos ? text.size() : end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

PemPrivateKey::~PemPrivateKey() {
  wipe_secret(der);
  wipe_secret(key);
}

RsaPrivateNumbers::~RsaPrivateNumbers() {
  for (std::string* s : {&n, &e, &d, &p, &q, &dp, &dq, &qinv}) wipe_secret(*s);
}

Status check_rsa_bits(unsigned bits) {
  if (bits < kMinRsaBits) {
    return failure("too short: an RSA key of " + std::to_string(bits) + " bits, at least " +
                   std::to_string(kMinRsaBits) + " are needed");
  }
  if (bits > kMaxRsaBits) {
    return failure("too long: an RSA key of " + std::to_string(bits) + " bits, at most " +
                   std::to_string(kMaxRsaBits) + " are used");
  }
  return success();
}

void wipe_secret(std::string& bytes) {
  // Through a volatile pointer, so the stores are not dropped as dead.
  volatile char* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
  bytes.clear();
}

Result<PemPrivateKey> decode_pem_private_key(std::string_view text) {
  using R = Result<PemPrivateKey>;
  constexpr std::string_view kBegin = "-----BEGIN ";
  bool saw_certificate = false;
  bool saw_public_key = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::string_view line = next_line(text, pos);
    if (line.substr(0, kBegin.size()) != kBegin || line.size() < kBegin.size() + 5 ||
        line.substr(line.size() - 5) != "-----") {
      continue;
    }
    const std::string_view label = line.substr(kBegin.size(), line.size() - kBegin.size() - 5);
    if (label == "CERTIFICATE" || label == "TRUSTED CERTIFICATE" || label == "X509 CERTIFICATE") {
      saw_certificate = true;
      continue;
    }
    if (label == "PUBLIC KEY" || label == "RSA PUBLIC KEY") {
      saw_public_key = true;
      continue;
    }
    if (label == "ENCRYPTED PRIVATE KEY") return R::failure("protected by a passphrase");
    if (label != "PRIVATE KEY" && label != "RSA PRIVATE KEY") {
      if (label.size() > 12 && label.substr(label.size() - 12) == " PRIVATE KEY") {
        return R::failure(std::string(kNotRsaOrEd25519));
      }
      continue;
    }
    // The block's lines up to its END line; RFC 1421 header lines (a
    // traditional key's encryption) hold a colon.
    const std::string end_line = "-----END " + std::string(label) + "-----";
    std::string base64;
    bool ended = false;
    while (pos < text.size()) {
      const std::string_view body = next_line(text, pos);
      if (body == end_line) {
        ended = true;
        break;
      }
      if (body.find(':') != std::string_view::npos) {
        if (body.substr(0, 10) == "Proc-Type:" &&
            body.find("ENCRYPTED") != std::string_view::npos) {
          wipe_secret(base64);
          return R::failure("protected by a passphrase");
        }
        continue;
      }
      base64.append(body);
    }
    PemPrivateKey key;
    const bool decoded = ended && decode_base64(base64, key.der);
    wipe_secret(base64);
    if (!decoded || key.der.empty()) return R::failure(std::string(kMalformedPem));
    if (label == "RSA PRIVATE KEY") {
      key.algorithm = KeyAlgorithm::kRsa;
      key.key = key.der;
    } else if (Status s = unwrap_pkcs8(key); !s) {
      return R::failure(s.reason());
    }
    return key;
  }
  if (saw_certificate) return R::failure("a certificate, not a private key");
  if (saw_public_key) return R::failure("a public key, not a private key");
  return R::failure("not a PEM private key");
}

Status parse_rsa_private_key(std::string_view der, RsaPrivateNumbers& out) {
  DerReader outer(der);
  std::string_view seq;
  if (!outer.read(kSequence, seq) || !outer.empty()) return malformed_der();
  DerReader f(seq);
  std::string version;
  // Version 0 is the two-prime form; 1 (multi-prime) is not used for mail.
  if (!f.read_unsigned(version) || version != std::string(1, '\0')) return malformed_der();
  for (std::string* s : {&out.n, &out.e, &out.d, &out.p, &out.q, &out.dp, &out.dq, &out.qinv}) {
    if (!f.read_unsigned(*s)) return malformed_der();
  }
  if (!f.empty()) return malformed_der();
  return success();
}

std::string rsa_public_key_info(std::string_view n, std::string_view e) {
  std::string numbers;
  append_unsigned(numbers, n);
  append_unsigned(numbers, e);
  std::string rsa_key;
  append_der(rsa_key, kSequence, numbers);
  std::string algorithm;
  append_der(algorithm, kOid, kRsaEncryptionOid);
  append_der(algorithm, kNull, {});
  std::string bits(1, '\0');  // no unused bits
  bits.append(rsa_key);
  std::string info;
  append_der(info, kSequence, algorithm);
  append_der(info, kBitString, bits);
  std::string out;
  append_der(out, kSequence, info);
  return out;
}

}  // namespace platform
