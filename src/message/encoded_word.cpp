#include "message/encoded_word.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "message/base64.hpp"
#include "message/charset.hpp"
#include "message/charset_tables.hpp"

namespace message {

namespace {

std::optional<std::string> decode_q(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out.push_back(' ');
    } else if (c == '=') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = base::hex_digit_value(text[i + 1]);
      const int lo = base::hex_digit_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The bytes of a single-byte charset in UTF-8; nothing for a byte the
// charset leaves undefined.
std::optional<std::string> single_byte_to_utf8(std::string_view bytes, std::uint8_t table) {
  const SingleByteTable& t = single_byte_tables()[table];
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out.push_back(c);
      continue;
    }
    const char16_t cp = t.high[u - 0x80];
    if (cp == 0) return std::nullopt;
    base::append_utf8(out, cp);
  }
  return out;
}

bool is_ascii_text(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> decode_encoded_word(std::string_view word) {
  if (word.size() < 8 || word.substr(0, 2) != "=?" || word.substr(word.size() - 2) != "?=") {
    return std::nullopt;
  }
  const std::string_view inner = word.substr(2, word.size() - 4);
  const std::size_t q1 = inner.find('?');
  if (q1 == std::string_view::npos || q1 + 2 >= inner.size() || inner[q1 + 2] != '?') {
    return std::nullopt;
  }
  std::string_view charset = inner.substr(0, q1);
  charset = charset.substr(0, charset.find('*'));
  const char encoding = base::ascii_lower(inner[q1 + 1]);
  const std::string_view text = inner.substr(q1 + 3);
  if (text.find('?') != std::string_view::npos) return std::nullopt;
  std::optional<std::string> bytes;
  if (encoding == 'b') {
    bytes = decode_base64(text);
  } else if (encoding == 'q') {
    bytes = decode_q(text);
  }
  if (!bytes) return std::nullopt;
  const std::string key = normalize_charset_name(charset);
  if (key == "us_ascii" || key == "ascii") {
    if (!is_ascii_text(*bytes)) return std::nullopt;
    return bytes;
  }
  const PartCharset cls = classify_charset(charset);
  if (cls.cls == CharsetClass::kSingleByte) return single_byte_to_utf8(*bytes, cls.table);
  if (cls.cls == CharsetClass::kUtf8Compatible && !key.empty() && base::is_valid_utf8(*bytes)) {
    return bytes;
  }
  return std::nullopt;
}

std::vector<std::string> encode_phrase_words(std::string_view text, std::size_t max_word) {
  static constexpr std::string_view kOpen = "=?utf-8?q?";
  static constexpr std::string_view kClose = "?=";
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::size_t room = std::min(max_word, kMaxEncodedWord) - kOpen.size() - kClose.size();
  std::vector<std::string> words;
  std::string word;
  std::size_t used = 0;
  const auto flush = [&] {
    if (used == 0) return;
    word += kClose;
    words.push_back(std::move(word));
    word.clear();
    used = 0;
  };
  while (!text.empty()) {
    char32_t cp = 0;
    std::size_t len = base::decode_utf8(text, cp);
    if (len == 0) len = 1;  // a stray byte is written as it is, "=XX"
    std::string piece;
    for (std::size_t i = 0; i < len; ++i) {
      const char c = text[i];
      const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') ||
                         std::string_view("!*+-/").find(c) != std::string_view::npos;
      if (plain) {
        piece.push_back(c);
      } else if (c == ' ') {
        piece.push_back('_');
      } else {
        const auto u = static_cast<unsigned char>(c);
        piece.push_back('=');
        piece.push_back(kHex[u >> 4]);
        piece.push_back(kHex[u & 15]);
      }
    }
    if (used + piece.size() > room) flush();
    if (used == 0) word += kOpen;
    word += piece;
    used += piece.size();
    text.remove_prefix(len);
  }
  flush();
  return words;
}

}  // namespace message
