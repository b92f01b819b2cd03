// Fuzzes the base64 and quoted-printable codecs on their own.
//
// Invariants: base64 output is lines of exactly 76 characters (the last one
// shorter) of the alphabet and padding, each ending in CR LF, and decodes to
// the bytes encoded; the strict decoder accepts only what the encoder writes,
// so a text it accepts, encoded again, gives back the same characters less
// the blanks. Quoted-printable output is lines of at most 76 printable ASCII
// characters or tabs, with CR LF as the only line end, no blank before a line
// end, and "=" only in "=XX" (upper-case hex) or a soft break; it decodes to
// the bytes encoded (a text ending in LF, as the rewriter's texts do), with
// the final LF as CR LF. The decoder keeps every
// byte: a text without "=", CR or trailing blanks decodes to itself with CR LF for each LF; nothing
// decodes longer than the text plus one byte per LF.
//
// Limits: kMaxInput bytes of input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "message/base64.hpp"
#include "message/quoted_printable.hpp"

#include "fuzz_support.hpp"

namespace {

using fuzz_support::check_base64_layout;
using fuzz_support::check_qp_layout;
using fuzz_support::ExactBytes;
using fuzz_support::final_crlf;
using fuzz_support::require;

// Both codecs are one pass; 32 KiB gives hundreds of encoded lines.
constexpr std::size_t kMaxInput = 32768;

std::string without_blanks(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return -1;
  const ExactBytes exact(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view bytes = exact.view();

  // Base64: encode, check the layout, decode again.
  const std::string b64 = message::encode_base64(bytes);
  require(bytes.empty() == b64.empty(), "only empty input encodes to nothing");
  check_base64_layout(b64);
  const ExactBytes b64_exact(b64);
  const std::optional<std::string> b64_back = message::decode_base64(b64_exact.view());
  require(b64_back.has_value() && *b64_back == bytes, "base64 decodes to what was encoded");

  // The strict decoder on any text: what it accepts is canonical.
  if (const std::optional<std::string> decoded = message::decode_base64(bytes)) {
    require(without_blanks(message::encode_base64(*decoded)) == without_blanks(bytes),
            "strict base64: an accepted text is the encoder's own form");
  }

  // Quoted-printable: encode, check the layout, decode again. The round trip
  // is taken on a text that ends with LF, as every text the rewriter encodes
  // does: without a final hard break nothing protects blanks that end the
  // last line, and decoding drops them.
  const std::string qp = message::encode_quoted_printable(bytes);
  check_qp_layout(qp);
  require(qp.ends_with("\r\n") == bytes.ends_with('\n'), "a text ending in LF ends in CR LF");
  std::string text(bytes);
  if (!text.ends_with('\n')) text.push_back('\n');
  const ExactBytes qp_exact(message::encode_quoted_printable(text));
  check_qp_layout(qp_exact.view());
  require(message::decode_quoted_printable(qp_exact.view()) == final_crlf(text),
          "quoted-printable decodes to what was encoded");

  // The tolerant decoder on any text keeps every byte it does not decode.
  const std::string qp_decoded = message::decode_quoted_printable(bytes);
  std::size_t lfs = 0;
  for (const char c : bytes) lfs += c == '\n';
  require(qp_decoded.size() <= bytes.size() + lfs, "decoding never adds more than CR per LF");
  if (bytes.find_first_of("=\r") == std::string_view::npos) {
    std::string want;
    std::size_t pos = 0;
    bool plain = true;
    while (pos <= bytes.size()) {
      const std::size_t lf = std::min(bytes.find('\n', pos), bytes.size());
      const std::string_view line = bytes.substr(pos, lf - pos);
      if (line.ends_with(' ') || line.ends_with('\t')) plain = false;
      want.append(line);
      if (lf < bytes.size()) want.append("\r\n");
      pos = lf + 1;
    }
    if (plain) {
      require(qp_decoded == want, "decoding keeps every byte of a text without escapes");
    }
  }
  return 0;
}
