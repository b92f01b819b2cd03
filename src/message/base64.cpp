#include "message/base64.hpp"

#include <array>

namespace message {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLineLength = 76;
constexpr unsigned char kNotAlphabet = 0xFF;

constexpr std::array<unsigned char, 256> make_values() {
  std::array<unsigned char, 256> values{};
  for (auto& v : values) v = kNotAlphabet;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  }
  return values;
}
constexpr std::array<unsigned char, 256> kValues = make_values();

bool is_blank(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  char group[4];
  std::size_t filled = 0;
  bool padded = false;  // a group with "=" ended the data; only blanks may follow
  for (const char c : text) {
    if (is_blank(c)) continue;
    if (padded) return std::nullopt;
    group[filled++] = c;
    if (filled < 4) continue;
    filled = 0;

    const unsigned a = kValues[static_cast<unsigned char>(group[0])];
    const unsigned b = kValues[static_cast<unsigned char>(group[1])];
    if (a == kNotAlphabet || b == kNotAlphabet) return std::nullopt;
    out.push_back(static_cast<char>((a << 2) | (b >> 4)));
    if (group[2] == '=') {
      if (group[3] != '=' || (b & 0x0F) != 0) return std::nullopt;
      padded = true;
      continue;
    }
    const unsigned c3 = kValues[static_cast<unsigned char>(group[2])];
    if (c3 == kNotAlphabet) return std::nullopt;
    out.push_back(static_cast<char>(((b & 0x0F) << 4) | (c3 >> 2)));
    if (group[3] == '=') {
      if ((c3 & 0x03) != 0) return std::nullopt;
      padded = true;
      continue;
    }
    const unsigned d = kValues[static_cast<unsigned char>(group[3])];
    if (d == kNotAlphabet) return std::nullopt;
    out.push_back(static_cast<char>(((c3 & 0x03) << 6) | d));
  }
  if (filled != 0) return std::nullopt;
  return out;
}

void Base64Encoder::put(char c) {
  out_.push_back(c);
  if (++column_ == kLineLength) {
    out_.append("\r\n");
    column_ = 0;
  }
}

void Base64Encoder::feed(std::string_view bytes) {
  std::size_t i = 0;
  unsigned char group[3];
  while (i < bytes.size()) {
    std::size_t n = 0;
    for (; n < carried_; ++n) group[n] = carry_[n];
    for (; n < 3 && i < bytes.size(); ++n) group[n] = static_cast<unsigned char>(bytes[i++]);
    if (n < 3) {
      for (std::size_t k = 0; k < n; ++k) carry_[k] = group[k];
      carried_ = n;
      return;
    }
    carried_ = 0;
    put(kAlphabet[group[0] >> 2]);
    put(kAlphabet[((group[0] & 0x03) << 4) | (group[1] >> 4)]);
    put(kAlphabet[((group[1] & 0x0F) << 2) | (group[2] >> 6)]);
    put(kAlphabet[group[2] & 0x3F]);
  }
}

void Base64Encoder::finish() {
  if (carried_ == 1) {
    put(kAlphabet[carry_[0] >> 2]);
    put(kAlphabet[(carry_[0] & 0x03) << 4]);
    put('=');
    put('=');
  } else if (carried_ == 2) {
    put(kAlphabet[carry_[0] >> 2]);
    put(kAlphabet[((carry_[0] & 0x03) << 4) | (carry_[1] >> 4)]);
    put(kAlphabet[(carry_[1] & 0x0F) << 2]);
    put('=');
  }
  carried_ = 0;
  if (column_ != 0) {
    out_.append("\r\n");
    column_ = 0;
  }
}

std::string encode_base64(std::string_view bytes) {
  std::string out;
  const std::size_t chars = (bytes.size() + 2) / 3 * 4;
  out.reserve(chars + (chars / kLineLength + 1) * 2);
  Base64Encoder encoder(out);
  encoder.feed(bytes);
  encoder.finish();
  return out;
}

}  // namespace message
