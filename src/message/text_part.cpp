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

}  // namespace

void append_with_footer(std::string_view text, TextKind kind, Codec codec, std::string_view footer,
                        std::string& out, std::string_view encoded_line_end) {
  const std::string_view line_end = line_end_of(text);
  const FooterPlace at = footer_place(text, kind);
  Sink sink(codec, out, encoded_line_end);
  sink.put(text.substr(0, at.offset));
  for (std::size_t k = 0; k < at.breaks_before; ++k) sink.put(line_end);
  sink.put_lines(footer, line_end);
  sink.put(text.substr(at.offset));
  if (at.break_after) sink.put(line_end);
  sink.finish();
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
  append_with_footer(*text, kind, codec, footer, out, encoded_line_end(body));
  return out;
}

}  // namespace message
