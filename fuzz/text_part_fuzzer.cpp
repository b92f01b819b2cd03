// Fuzzes rewrite_text_part for each transfer encoding and both kinds, with
// plain and awkward footer values.
//
// Invariants. base64: a body the strict decoder declines comes back
// unchanged; otherwise every line written is 1..76 characters of the
// alphabet ending in the body's encoded line end (only the last one short),
// and it decodes to the old text with the footer placed as the rules say.
// quoted-printable: every line written is at most 76 characters, the encoded
// line end the only line end and no blank before it, the body ends with that
// line end, and it decodes to the old (decoded) text with the footer placed,
// the final LF as CR LF; an encoded body with LF line ends decodes as the
// same body with CR LF. In both, the lines added end as the decoded text's
// last line break (CR LF when it has none), and the encoded line end is LF
// when the original body has line breaks and every one is a bare LF, CR LF
// otherwise. Any other encoding: the body's bytes stay as they are, the
// footer is placed with the body's own line end (CR LF unless its last line
// break is a bare LF), and a body without bare LFs gains none.
//
// Limits: kMaxInput bytes of input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "message/base64.hpp"
#include "message/footer.hpp"
#include "message/html_place.hpp"
#include "message/quoted_printable.hpp"
#include "message/text_part.hpp"

#include "fuzz_support.hpp"

namespace {

using fuzz_support::ExactBytes;
using fuzz_support::final_crlf;
using fuzz_support::require;

// Decoding, placing and encoding are each one pass; 32 KiB is hundreds of
// encoded lines, enough for every layout rule to meet every other.
constexpr std::size_t kMaxInput = 32768;

struct FooterValues {
  std::string_view recipient, list_identity, link;
};

// Ordinary values, and values full of what escaping and encoding must
// handle: markup, quotes, "=", blanks at the ends, non-ASCII letters.
constexpr FooterValues kValues[] = {
    {"ann@example.org", "announce@lists.example.org",
     "https://lists.example.org/unsub?list=announce%40lists.example.org&email=ann%40example.org"
     "&sig=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
    {"\"J&o\" o'neil+x=y@ex\xC3\xA4mple.org\t", "l</body>@x=y ",
     "https://g.example/u?list=l%3C&email=a&sig=ff== "},
};

enum class Mode { kBase64, kBase64Made, kQp, kQpMade, kOther };

constexpr std::string_view kOtherNames[] = {"7bit", "8bit", "binary", "x-uuencode"};

std::string replace_lf(std::string_view text, std::string_view line_end) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out.append(line_end);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Where the footer goes and what line ends are added, as the rules say.
std::string place(std::string_view text, message::TextKind kind, std::string_view line_end,
                  const FooterValues& v) {
  std::string out;
  if (kind == message::TextKind::kPlain) {
    out.append(text);
    if (text.empty() || text.back() != '\n') out.append(line_end);
    out.append(line_end);
    out.append(
        replace_lf(message::render_text_footer(v.recipient, v.list_identity, v.link), line_end));
    return out;
  }
  const std::string footer =
      replace_lf(message::render_html_footer(v.recipient, v.list_identity, v.link), line_end);
  // Which closing tag is the place is find_html_footer_place's rule, fuzzed
  // and tested on its own; here the footer must be put right there.
  const std::size_t close = message::find_html_footer_place(text);
  if (close == std::string_view::npos) {
    out.append(text);
    out.append(footer);
  } else {
    out.append(text.substr(0, close));
    out.append(footer);
    out.append(text.substr(close));
  }
  if (out.empty() || out.back() != '\n') out.append(line_end);
  return out;
}

std::size_t bare_lfs(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) n += s[i] == '\n' && (i == 0 || s[i - 1] != '\r');
  return n;
}

// The line end a text's added lines use: that of its last line break.
std::string_view own_line_end(std::string_view body) {
  const std::size_t lf = body.rfind('\n');
  return (lf == std::string_view::npos || (lf > 0 && body[lf - 1] == '\r')) ? "\r\n" : "\n";
}

// The line end a re-encoded body's lines use: LF for an encoded body that
// has line feeds, none of them after a CR.
std::string_view reencoded_line_end(std::string_view body) {
  const bool has_lf = body.find('\n') != std::string_view::npos;
  return has_lf && body.find("\r\n") == std::string_view::npos ? "\n" : "\r\n";
}

// An encoded body written with `eol`, as the CR LF layout checks read it:
// with LF, no CR may stand in it (neither alphabet writes one literally).
std::string as_crlf(std::string_view out, std::string_view eol) {
  if (eol == "\r\n") return std::string(out);
  require(out.find('\r') == std::string_view::npos, "an LF-only encoded body holds no CR");
  return replace_lf(out, "\r\n");
}

// Base64 of `text` wrapped as a sender might: 76 columns with CR LF or LF,
// one long line, or 4 columns.
std::string made_base64(std::string_view text, unsigned wrap) {
  std::string flat;
  for (const char c : message::encode_base64(text)) {
    if (c != '\r' && c != '\n') flat.push_back(c);
  }
  const std::size_t width = wrap == 3 ? 4 : wrap == 2 ? flat.size() + 1 : 76;
  const std::string_view end = wrap == 1 ? "\n" : "\r\n";
  std::string out;
  for (std::size_t i = 0; i < flat.size(); i += width) {
    out.append(flat.substr(i, width));
    out.append(end);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return -1;
  // First byte: bits 0-2 the encoding, bit 3 HTML, bit 4 the footer values,
  // bits 5-6 how a made body is wrapped.
  const unsigned select = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const unsigned which = select & 7;
  const Mode mode = which == 0   ? Mode::kBase64
                    : which == 1 ? Mode::kBase64Made
                    : which == 2 ? Mode::kQp
                    : which == 3 ? Mode::kQpMade
                                 : Mode::kOther;
  const message::TextKind kind =
      (select & 8) ? message::TextKind::kHtml : message::TextKind::kPlain;
  const FooterValues& v = kValues[(select >> 4) & 1];
  const unsigned wrap = (select >> 5) & 3;

  std::string body(rest);
  if (mode == Mode::kBase64Made) body = made_base64(rest, wrap);
  // A made quoted-printable body ends with a line break, as a sender's does;
  // without one, blanks ending its last line could not survive decoding.
  std::string made(rest);
  if (!made.ends_with('\n')) made.push_back('\n');
  if (mode == Mode::kQpMade) {
    body = message::encode_quoted_printable(made);
    if (wrap & 1) {
      // An LF-only sender: every CR LF of the encoded form written as LF (the
      // encoder writes no other CR).
      std::string lf_only;
      for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
        lf_only.push_back(body[i]);
      }
      body = std::move(lf_only);
    }
  }
  const std::string_view encoding = mode == Mode::kBase64 || mode == Mode::kBase64Made ? "base64"
                                    : mode == Mode::kQp || mode == Mode::kQpMade
                                        ? "quoted-printable"
                                        : kOtherNames[which - 4];

  const std::string plain_footer =
      message::render_text_footer(v.recipient, v.list_identity, v.link);
  const std::string html_footer = message::render_html_footer(v.recipient, v.list_identity, v.link);
  const std::string& footer = kind == message::TextKind::kPlain ? plain_footer : html_footer;
  const ExactBytes exact(body);
  const std::string out = message::rewrite_text_part(exact.view(), kind, encoding, footer);

  const std::string_view eol = reencoded_line_end(body);
  if (encoding == "base64") {
    const std::optional<std::string> text = message::decode_base64(body);
    require(text.has_value() || mode != Mode::kBase64Made, "the encoder's base64 decodes");
    if (!text) {
      require(out == body, "an undecodable base64 body comes back unchanged");
      return 0;
    }
    require(out.ends_with(eol), "a base64 body ends in its encoded line end");
    fuzz_support::check_base64_layout(as_crlf(out, eol));
    const std::string_view added = own_line_end(*text);
    const std::optional<std::string> back = message::decode_base64(out);
    require(back.has_value(), "the base64 written decodes again");
    require(back->find(replace_lf(footer, added)) != std::string::npos,
            "the decoded text holds the footer");
    require(*back == place(*text, kind, added, v), "the decoded text is the old one with footer");
    return 0;
  }

  if (encoding == "quoted-printable") {
    const std::string text = message::decode_quoted_printable(body);
    if (mode == Mode::kQpMade) {
      require(text == final_crlf(made), "an encoded body decodes to its text, any line ends");
    }
    require(out.ends_with(eol), "a quoted-printable body ends in its encoded line end");
    fuzz_support::check_qp_layout(as_crlf(out, eol));
    const std::string_view added = own_line_end(text);
    const std::string back = message::decode_quoted_printable(out);
    require(back.find(replace_lf(std::string_view(footer).substr(0, footer.size() - 1), added)) !=
                std::string::npos,
            "the decoded text holds the footer");
    require(back == final_crlf(place(text, kind, added, v)),
            "the decoded text is the old one with footer");
    return 0;
  }

  const std::string_view line_end = own_line_end(body);
  require(out == place(body, kind, line_end, v), "the footer placed with the body's line end");
  if (line_end == "\r\n") require(bare_lfs(out) == bare_lfs(body), "no bare LF is added");
  return 0;
}
