#include "message/text_part.hpp"

#include <optional>

#include "base/text.hpp"
#include "message/base64.hpp"
#include "message/footer.hpp"
#include "message/quoted_printable.hpp"

namespace message {

namespace {

constexpr std::string_view kBodyClose = "</body>";

}  // namespace

std::size_t find_last_body_close(std::string_view text) {
  if (text.size() < kBodyClose.size()) return std::string_view::npos;
  for (std::size_t i = text.size() - kBodyClose.size() + 1; i-- > 0;) {
    if (text[i] == '<' && base::ascii_iequals(text.substr(i, kBodyClose.size()), kBodyClose))
      return i;
  }
  return std::string_view::npos;
}

std::string_view line_end_of(std::string_view text) {
  const std::size_t lf = text.rfind('\n');
  if (lf == std::string_view::npos || (lf > 0 && text[lf - 1] == '\r')) return "\r\n";
  return "\n";
}

namespace {

// Receives the text with its footer in pieces and writes it in the part's
// transfer encoding.
class Sink {
 public:
  enum class Encoding { kNone, kBase64, kQuotedPrintable };
  Sink(Encoding encoding, std::string& out)
      : encoding_(encoding), base64_(out), qp_(out), out_(out) {}

  void put(std::string_view bytes) {
    switch (encoding_) {
      case Encoding::kNone:
        out_.append(bytes);
        break;
      case Encoding::kBase64:
        base64_.feed(bytes);
        break;
      case Encoding::kQuotedPrintable:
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
    switch (encoding_) {
      case Encoding::kNone:
        break;
      case Encoding::kBase64:
        base64_.finish();
        break;
      case Encoding::kQuotedPrintable:
        qp_.finish();
        break;
    }
  }

 private:
  Encoding encoding_;
  Base64Encoder base64_;
  QpEncoder qp_;
  std::string& out_;
};

void place_footer(std::string_view text, TextKind kind, std::string_view line_end,
                  std::string_view recipient, std::string_view list_identity, std::string_view link,
                  Sink& sink) {
  if (kind == TextKind::kPlain) {
    sink.put(text);
    if (text.empty() || text.back() != '\n') sink.put(line_end);
    sink.put(line_end);
    sink.put_lines(render_text_footer(recipient, list_identity, link), line_end);
    return;
  }
  const std::string footer = render_html_footer(recipient, list_identity, link);
  const std::size_t close = find_last_body_close(text);
  char last = '\n';  // the footer's own last byte
  if (close == std::string_view::npos) {
    sink.put(text);
    sink.put_lines(footer, line_end);
  } else {
    sink.put(text.substr(0, close));
    sink.put_lines(footer, line_end);
    sink.put(text.substr(close));
    last = text.back();
  }
  if (last != '\n') sink.put(line_end);
}

}  // namespace

std::string rewrite_text_part(std::string_view body, TextKind kind, std::string_view encoding,
                              std::string_view recipient, std::string_view list_identity,
                              std::string_view link) {
  std::string out;
  const std::size_t footer_room = 600 + 2 * (recipient.size() + list_identity.size() + link.size());
  if (encoding == "base64") {
    const std::optional<std::string> text = decode_base64(body);
    if (!text.has_value()) return std::string(body);
    out.reserve(body.size() + footer_room * 2);
    Sink sink(Sink::Encoding::kBase64, out);
    place_footer(*text, kind, "\n", recipient, list_identity, link, sink);
    sink.finish();
  } else if (encoding == "quoted-printable") {
    const std::string text = decode_quoted_printable(body);
    out.reserve(body.size() + body.size() / 16 + footer_room * 2);
    Sink sink(Sink::Encoding::kQuotedPrintable, out);
    place_footer(text, kind, "\n", recipient, list_identity, link, sink);
    sink.finish();
  } else {
    out.reserve(body.size() + footer_room);
    Sink sink(Sink::Encoding::kNone, out);
    place_footer(body, kind, line_end_of(body), recipient, list_identity, link, sink);
  }
  return out;
}

}  // namespace message
