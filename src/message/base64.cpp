#include "message/base64.hpp"

#include <algorithm>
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
    out_.append(line_end_);
    column_ = 0;
  }
}

void Base64Encoder::feed(std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  // A group begun by an earlier feed is completed first.
  if (carried_ > 0) {
    unsigned char group[3] = {carry_[0], carry_[1], 0};
    std::size_t have = carried_;
    while (have < 3 && left > 0) {
      group[have++] = *in++;
      --left;
    }
    if (have < 3) {
      carry_[0] = group[0];
      carry_[1] = group[1];
      carried_ = have;
      return;
    }
    carried_ = 0;
    put(kAlphabet[group[0] >> 2]);
    put(kAlphabet[((group[0] & 0x03) << 4) | (group[1] >> 4)]);
    put(kAlphabet[((group[1] & 0x0F) << 2) | (group[2] >> 6)]);
    put(kAlphabet[group[2] & 0x3F]);
  }
  // Whole groups, up to a line at a time: every line holds whole groups, so
  // the column is always a multiple of four here.
  char line[kLineLength + 2];
  while (left >= 3) {
    const std::size_t groups = std::min((kLineLength - column_) / 4, left / 3);
    std::size_t len = 0;
    for (std::size_t g = 0; g < groups; ++g, in += 3) {
      line[len++] = kAlphabet[in[0] >> 2];
      line[len++] = kAlphabet[((in[0] & 0x03) << 4) | (in[1] >> 4)];
      line[len++] = kAlphabet[((in[1] & 0x0F) << 2) | (in[2] >> 6)];
      line[len++] = kAlphabet[in[2] & 0x3F];
    }
    left -= groups * 3;
    column_ += groups * 4;
    if (column_ == kLineLength) {
      for (const char c : line_end_) line[len++] = c;
      column_ = 0;
    }
    out_.append(line, len);
  }
  for (std::size_t k = 0; k < left; ++k) carry_[k] = in[k];
  carried_ = left;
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
    out_.append(line_end_);
    column_ = 0;
  }
}

std::string encode_base64(std::string_view bytes, std::string_view line_end) {
  std::string out;
  const std::size_t chars = (bytes.size() + 2) / 3 * 4;
  out.reserve(chars + (chars / kLineLength + 1) * 2);
  Base64Encoder encoder(out, line_end);
  encoder.feed(bytes);
  encoder.finish();
  return out;
}

}  // namespace message
