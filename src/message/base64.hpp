// Base64 with the standard alphabet: a strict decoder, and an encoder that
// writes lines of 76 characters, each ending in its line end (CR LF, or LF for
// a part of LF-only mail), the last one too.
//
// Failures: the decoder declines anything but canonical base64 once the
// blanks (tab, LF, CR, space) are dropped; a declined body is left for the
// caller to keep as it came.
//
// Limits: none; both are one pass. The encoder can be fed in pieces, so a text
// made of several slices is encoded without first joining them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace message {

// The bytes one full line of 76 characters encodes: the encoder's restart
// unit (see Base64Encoder).
inline constexpr std::size_t kBase64LineBytes = 57;

// The decoded bytes, or nothing when `text`, without its tabs, line feeds,
// carriage returns and spaces, is not strict base64: only alphabet
// characters and final padding, a length that is a multiple of four, "=" only
// as the last one or two characters where the data needs it, and zero bits in
// the unused low bits of the last data character. Any other byte (a vertical
// tab, a form feed) declines. Empty input (or blanks only) gives empty output.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text);

// Appends the base64 form of everything fed to `out`, which the caller owns
// and must keep alive until finish().
//
// Restart points, part of the contract: once a whole number of
// kBase64LineBytes groups has been fed, the encoder has just ended a full
// line of 76 characters and holds nothing back, so what it writes for the
// bytes that follow is what a fresh encoder writes for them. Hence, for every
// `a` whose length is a multiple of kBase64LineBytes, encode_base64(a + b) is
// encode_base64(a) + encode_base64(b). The copy plan relies on this to encode
// the text ahead of a footer once per run instead of once per recipient. No
// other length is a restart point.
class Base64Encoder {
 public:
  // `line_end` ends every line: "\r\n" or "\n" (a literal, or a view that
  // outlives the encoder).
  explicit Base64Encoder(std::string& out, std::string_view line_end = "\r\n")
      : out_(out), line_end_(line_end.substr(0, 2)) {}
  Base64Encoder(const Base64Encoder&) = delete;
  Base64Encoder& operator=(const Base64Encoder&) = delete;

  void feed(std::string_view bytes);
  // Pads the last group and ends the last line with the line end. Nothing is written
  // for empty input. Call once; feed() is not allowed afterwards.
  void finish();

 private:
  void put(char c);

  std::string& out_;
  std::string_view line_end_;
  unsigned char carry_[2] = {0, 0};
  std::size_t carried_ = 0;
  std::size_t column_ = 0;
};

// The base64 form of `bytes`, as Base64Encoder writes it.
std::string encode_base64(std::string_view bytes, std::string_view line_end = "\r\n");

}  // namespace message
