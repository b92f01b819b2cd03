// Helpers shared by the fuzz targets: stopping on a broken invariant,
// handing the code under test an exact-size copy of its input, the settings
// the copy targets run with, and the layout checks of base64 and
// quoted-printable bodies that the codec and text-part targets share.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace fuzz_support {

// The run's settings for the targets that make copies, and list fields that
// can be put in front of an input so that it is list mail.
inline constexpr std::string_view kSecret = "fuzz-secret";
inline constexpr std::string_view kGateway = "https://lists.example.org/unsubscribe/";
inline constexpr std::string_view kListHeader =
    "Precedence: list\r\nList-ID: Announcements <announce.lists.example.org>\r\n";

// Stops the run naming the broken invariant; libFuzzer keeps the input.
inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// A copy in a heap block of exactly its size, so that AddressSanitizer sees
// any read past the end of the bytes handed to the code under test.
class ExactBytes {
 public:
  explicit ExactBytes(std::string_view bytes) : data_(new char[bytes.size()]), size_(bytes.size()) {
    if (size_ != 0) std::memcpy(data_.get(), bytes.data(), size_);
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
};

// The longest encoded line, CR LF not counted.
inline constexpr std::size_t kLineLength = 76;

inline bool is_hex_upper(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The text as a quoted-printable round trip gives it back: the final LF as
// CR LF.
inline std::string final_crlf(std::string_view text) {
  std::string out(text);
  if (out.ends_with('\n') && !out.ends_with("\r\n")) out.insert(out.size() - 1, "\r");
  return out;
}

// Base64 as the encoder writes it: lines of exactly kLineLength characters
// of the alphabet and padding (the last one shorter), each ending in CR LF.
inline void check_base64_layout(std::string_view b64) {
  std::size_t pos = 0;
  while (pos < b64.size()) {
    const std::size_t crlf = b64.find("\r\n", pos);
    require(crlf != std::string_view::npos, "every base64 line ends in CR LF");
    const std::string_view line = b64.substr(pos, crlf - pos);
    require(!line.empty() && line.size() <= kLineLength, "base64 lines hold 1..76 characters");
    require(line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                   "0123456789+/=") == std::string_view::npos,
            "base64 lines hold the alphabet and padding only");
    pos = crlf + 2;
    require(pos == b64.size() || line.size() == kLineLength, "only the last line is short");
  }
}

// Quoted-printable as the encoder writes it: lines of at most kLineLength
// printable ASCII characters or tabs, CR LF the only line end, no literal
// blank before a line break, "=" only in an upper-case "=XX" or a soft break
// that another line follows. The last line may lack its CR LF.
inline void check_qp_layout(std::string_view qp) {
  std::size_t pos = 0;
  while (pos < qp.size()) {
    std::size_t end = qp.find("\r\n", pos);
    const bool last = end == std::string_view::npos;
    if (last) end = qp.size();
    const std::string_view line = qp.substr(pos, end - pos);
    require(line.size() <= kLineLength, "quoted-printable lines hold at most 76 characters");
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      require(c == '\t' || (c >= 0x20 && c <= 0x7E), "only printable ASCII and tab are literal");
      if (c != '=') continue;
      if (i + 1 == line.size()) {
        require(!last, "a soft break is followed by a line");
        continue;
      }
      require(i + 2 < line.size() && is_hex_upper(line[i + 1]) && is_hex_upper(line[i + 2]),
              "= starts an upper-case =XX escape");
      i += 2;
    }
    require(last || line.empty() || (line.back() != ' ' && line.back() != '\t'),
            "no line ends in a literal blank before a line break");
    pos = last ? qp.size() : end + 2;
  }
}

}  // namespace fuzz_support
