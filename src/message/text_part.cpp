#include "message/text_part.hpp"

#include "base/text.hpp"
#include "message/base64.hpp"
#include "message/html_place.hpp"
#include "message/quoted_printable.hpp"

namespace message {

Codec codec_for(std::string_view encoding) {
  if (encoding == "base64") return Codec::kBase64;
  if (encoding == "quoted-printable") return Codec::kQuotedPrintable;
  return Codec::kNone;
}

std::optional<std::string> decode_text(std::string_view body, Codec codec) {
  if (codec == Codec::kBase64) return decode_base64(body);
  return decode_quoted_printable(body);
}

std::string_view line_end_of(std::string_view text) {
  const std::size_t lf = text.rfind('\n');
  if (lf == std::string_view::npos || (lf > 0 && text[lf - 1] == '\r')) return "\r\n";
  return "\n";
}

std::string_view encoded_line_end(std::string_view body) {
  bool any = false;
  for (std::size_t lf = body.find('\n'); lf != std::string_view::npos;
       lf = body.find('\n', lf + 1)) {
    if (lf > 0 && body[lf - 1] == '\r') return "\r\n";
    any = true;
  }
  return any ? "\n" : "\r\n";
}

FooterPlace footer_place(std::string_view text, TextKind kind) {
  if (kind == TextKind::kPlain) {
    return {text.size(), text.empty() || text.back() != '\n' ? std::size_t{2} : std::size_t{1},
            false};
  }
  const std::size_t close = find_html_footer_place(text);
  // At the end the text ends with the footer's own last line feed.
  if (close == std::string_view::npos) return {text.size(), 0, false};
  return {close, 0, text.back() != '\n'};
}

namespace {

// Receives the text with its footer in pieces and writes it in the part's
// transfer encoding.
class Sink {
 public:
  Sink(Codec codec, std::string& out, std::string_view encoded_line_end)
      : codec_(codec), base64_(out, encoded_line_end), qp_(out, encoded_line_end), out_(out) {}

  void put(std::string_view bytes) {
    switch (codec_) {
      case Codec::kNone:
        out_.append(bytes);
        break;
      case Codec::kBase64:
        base64_.feed(bytes);
        break;
      case Codec::kQuotedPrintable:
        qp_.feed(bytes);
        break;
    }
  }
  // The footer as rendered, with each LF written as `line_end`.
  void put_lines(std::string_view footer, std::string_view line_end) {
    std::size_t pos = 0;
    while (pos < footer.size()) {
      const std::size_t lf = footer.find('\n', pos);
      if (lf == std::string_view::npos) {
        put(footer.substr(pos));
        return;
      }
      put(footer.substr(pos, lf - pos));
      put(line_end);
      pos = lf + 1;
    }
  }
  void finish() {
    switch (codec_) {
      case Codec::kNone:
        break;
      case Codec::kBase64:
        base64_.finish();
        break;
      case Codec::kQuotedPrintable:
        qp_.finish();
        break;
    }
  }

 private:
  Codec codec_;
  Base64Encoder base64_;
  QpEncoder qp_;
  std::string& out_;
};

// append_with_footer with the place and the added lines' line end already
// known.
void append_at(std::string_view text, FooterPlace at, std::string_view line_end, Codec codec,
               std::string_view footer, std::string& out, std::string_view encoded_line_end) {
  Sink sink(codec, out, encoded_line_end);
  sink.put(text.substr(0, at.offset));
  for (std::size_t k = 0; k < at.breaks_before; ++k) sink.put(line_end);
  sink.put_lines(footer, line_end);
  sink.put(text.substr(at.offset));
  if (at.break_after) sink.put(line_end);
  sink.finish();
}

}  // namespace

void append_with_footer(std::string_view text, TextKind kind, Codec codec, std::string_view footer,
                        std::string& out, std::string_view encoded_line_end) {
  append_at(text, footer_place(text, kind), line_end_of(text), codec, footer, out,
            encoded_line_end);
}

std::optional<QpRestart> qp_restart(std::string_view body, std::size_t from, FooterPlace at) {
  if (at.offset - from <= kMaxReencoded) return std::nullopt;
  std::optional<QpRestart> best;
  std::size_t text = 0;
  for (std::size_t pos = 0; pos < body.size() && text < at.offset;) {
    const std::size_t lf = body.find('\n', pos);
    if (lf == std::string_view::npos) break;  // a last line ends in no line break
    // Line by line, the decoder gives what it gives for the whole body.
    const std::string_view line = body.substr(pos, lf + 1 - pos);
    text += decode_quoted_printable(line).size();
    std::string_view bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r' || bare.back() == ' ' ||
                             bare.back() == '\t')) {
      bare.remove_suffix(1);
    }
    if (bare.ends_with('=') && text > from && text < at.offset) best = QpRestart{text, lf + 1};
    pos = lf + 1;
  }
  return best;
}

void append_body_with_footer(std::string_view body, std::string_view text, TextKind kind,
                             Codec codec, std::string_view footer, std::string& out) {
  const FooterPlace at = footer_place(text, kind);
  const std::string_view line_end = line_end_of(text);  // of the whole text, not its tail
  const std::string_view eol = encoded_line_end(body);
  if (codec == Codec::kQuotedPrintable) {
    const std::size_t crlf = text.substr(0, at.offset).rfind("\r\n");
    const std::size_t from = crlf == std::string_view::npos ? 0 : crlf + 2;
    if (const std::optional<QpRestart> r = qp_restart(body, from, at)) {
      out.append(body.substr(0, r->encoded));
      const FooterPlace rest{at.offset - r->text, at.breaks_before, at.break_after};
      append_at(text.substr(r->text), rest, line_end, codec, footer, out, eol);
      return;
    }
  }
  append_at(text, at, line_end, codec, footer, out, eol);
}

std::string rewrite_text_part(std::string_view body, TextKind kind, std::string_view encoding,
                              std::string_view footer) {
  std::string out;
  const std::size_t footer_room = 2 * footer.size() + 16;
  const Codec codec = codec_for(encoding);
  if (codec == Codec::kNone) {
    out.reserve(body.size() + footer_room);
    append_with_footer(body, kind, codec, footer, out);
    return out;
  }
  const std::optional<std::string> text = decode_text(body, codec);
  if (!text.has_value()) return std::string(body);
  out.reserve(body.size() + body.size() / 16 + footer_room * 2);
  append_body_with_footer(body, *text, kind, codec, footer, out);
  return out;
}

}  // namespace message
