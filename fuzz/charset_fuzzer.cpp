// Fuzzes the footer's transcoding into each charset class: the first byte of
// the input picks a charset name, the rest is the footer (any bytes, mostly
// UTF-8 after mutation of the seeds).
//
// Invariants: a pure-ASCII footer comes out as it went in; outside the
// UTF-8 class every ASCII byte of the footer comes out in order (stateless
// charsets keep them where they were among the others); HTML footers
// outside the UTF-8 class are all ASCII; an ISO-2022-JP footer is 7-bit
// and, unless it holds escape bytes of its own, selects ASCII before every
// line break and ends in ASCII; no output is
// longer than 8 bytes per footer byte plus the escape sequences.
//
// Limits: kMaxInput bytes of input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "message/charset.hpp"

#include "fuzz_support.hpp"

namespace {

constexpr std::size_t kMaxInput = 1 << 12;

constexpr std::string_view kNames[] = {
    "utf-8",   "iso-2022-jp", "shift_jis", "windows-31j",    "euc-jp", "gb2312",       "gbk",
    "gb18030", "big5",        "euc-kr",    "ks_c_5601-1987", "koi8-r", "iso-8859-8-i", "x-unknown",
};

bool ascii_only(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Whether `s` starts with one of the escape sequences ISO-2022-JP text
// selects its character sets with.
bool starts_with_escape(std::string_view s) {
  return s.starts_with("\x1B(B") || s.starts_with("\x1B(J") || s.starts_with("\x1B$B");
}

// The ASCII bytes of `s`, less those of ISO-2022-JP escape sequences when
// `iso2022` (the footer may hold such bytes of its own: they are read alike
// on both sides).
std::string ascii_of(std::string_view s, bool iso2022) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (iso2022 && starts_with_escape(s.substr(i))) {
      i += 2;
      continue;
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) out.push_back(s[i]);
  }
  return out;
}

// Whether the ISO-2022-JP text is in ASCII at each LF and at its end.
bool ascii_at_line_ends(std::string_view s) {
  bool ascii = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (starts_with_escape(s.substr(i))) {
      ascii = s.substr(i).starts_with("\x1B(B");
      i += 2;
    } else if (s[i] == '\n' && !ascii) {
      return false;
    }
  }
  return ascii;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  const std::string_view name = kNames[data[0] % std::size(kNames)];
  const bool html = (data[0] / std::size(kNames)) % 2 == 1;
  const fuzz_support::ExactBytes footer(
      std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  const message::PartCharset charset = message::classify_charset(name);
  const message::TextKind kind = html ? message::TextKind::kHtml : message::TextKind::kPlain;
  const std::string out = message::footer_in_charset(footer.view(), kind, charset);
  const std::string_view in = footer.view();
  if (ascii_only(in)) fuzz_support::require(out == in, "an ASCII footer is unchanged");
  if (charset.cls == message::CharsetClass::kUtf8Compatible) {
    fuzz_support::require(out == in, "UTF-8 keeps the footer's bytes");
    return 0;
  }
  const bool iso2022 = name == "iso-2022-jp" && !html;
  if (html) fuzz_support::require(ascii_only(out), "HTML footers are ASCII outside UTF-8");
  if (!html) {
    // Every ASCII byte of the footer is there, in order; transcoding only
    // adds ASCII where a character becomes "?" or, in ISO-2022-JP, a code.
    const std::string kept = ascii_of(out, iso2022);
    const std::string want = ascii_of(in, iso2022);
    std::size_t at = 0;
    for (const char c : want) {
      at = kept.find(c, at);
      fuzz_support::require(at != std::string::npos, "the footer's ASCII is kept in order");
      ++at;
    }
  }
  if (iso2022) {
    fuzz_support::require(ascii_only(out), "ISO-2022-JP is 7-bit");
    // (An escape byte of the footer's own passes through as ASCII does.)
    if (in.find('\x1B') == std::string_view::npos) {
      fuzz_support::require(ascii_at_line_ends(out), "ISO-2022-JP is ASCII at each line end");
    }
  }
  fuzz_support::require(out.size() <= 8 * in.size() + 3 * (in.size() + 1) * (iso2022 ? 2 : 0),
                        "bounded growth");
  return 0;
}
