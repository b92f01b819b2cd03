#include "message/template.hpp"

#include "message/footer.hpp"

namespace message {

namespace {

constexpr std::string_view kSignature = "\xEF\xBB\xBF";

// CR LF as LF, the signature dropped, exactly one LF at the end.
std::string normalize(std::string_view text) {
  if (text.starts_with(kSignature)) text.remove_prefix(kSignature.size());
  std::string out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  out.push_back('\n');
  return out;
}

}  // namespace

FooterTemplate::FooterTemplate(std::string_view text, TextKind kind)
    : kind_(kind), text_(normalize(text)) {
  static constexpr struct {
    std::string_view name;
    Slot slot;
  } kPlaceholders[] = {
      {"{recipient}", Slot::kRecipient},
      {"{list}", Slot::kList},
      {"{link}", Slot::kLink},
  };
  const std::string_view t = text_;
  std::size_t literal = 0;
  for (std::size_t pos = t.find('{'); pos != std::string_view::npos; pos = t.find('{', pos)) {
    Slot slot = Slot::kEnd;
    std::size_t length = 1;
    for (const auto& p : kPlaceholders) {
      if (t.substr(pos).starts_with(p.name)) {
        slot = p.slot;
        length = p.name.size();
        break;
      }
    }
    if (slot != Slot::kEnd) {
      pieces_.push_back({literal, pos - literal, slot});
      literal = pos + length;
    }
    pos += length;
  }
  pieces_.push_back({literal, t.size() - literal, Slot::kEnd});
}

bool FooterTemplate::has_link() const {
  for (const Piece& p : pieces_) {
    if (p.slot == Slot::kLink) return true;
  }
  return false;
}

void FooterTemplate::render(std::string& out, std::string_view recipient,
                            std::string_view list_identity, std::string_view link) const {
  const bool html = kind_ == TextKind::kHtml;
  const bool utf8 = charset_.cls == CharsetClass::kUtf8Compatible;
  const std::string_view values[3] = {recipient, list_identity, link};
  // Room for the values escaped: "&" in a link grows fivefold, but a link
  // holds few, and the buffer is reused from one recipient to the next.
  std::size_t size = text_.size();
  for (const Piece& p : pieces_) {
    if (p.slot != Slot::kEnd) size += 2 * values[static_cast<std::size_t>(p.slot)].size();
  }
  out.reserve(out.size() + size);
  const std::string_view t = text_;
  for (const Piece& p : pieces_) {
    out.append(t.substr(p.begin, p.size));
    if (p.slot == Slot::kEnd) continue;
    const std::string_view value = values[static_cast<std::size_t>(p.slot)];
    if (utf8 || is_ascii(value)) {
      if (html) {
        append_html_escaped(out, value);
      } else {
        out.append(value);
      }
      continue;
    }
    // A value outside ASCII (an internationalised address) is written in
    // the charset as the text was; the link, always ASCII, never comes here.
    append_footer_in_charset(out, html ? html_escape(value) : std::string(value), kind_, charset_);
  }
}

FooterTemplate FooterTemplate::in_charset(PartCharset charset) const {
  FooterTemplate out;
  out.kind_ = kind_;
  out.charset_ = charset;
  out.text_.reserve(text_.size() + text_.size() / 2);
  const std::string_view t = text_;
  for (const Piece& p : pieces_) {
    const std::size_t begin = out.text_.size();
    append_footer_in_charset(out.text_, t.substr(p.begin, p.size), kind_, charset);
    out.pieces_.push_back({begin, out.text_.size() - begin, p.slot});
  }
  return out;
}

const FooterTemplate& builtin_footer_template(TextKind kind) {
  // The built-in footers rendered with the placeholders as their values are
  // the templates: neither escaping nor anything else touches those names.
  static const FooterTemplate kText(render_text_footer("{recipient}", "{list}", "{link}"),
                                    TextKind::kPlain);
  static const FooterTemplate kHtml(render_html_footer("{recipient}", "{list}", "{link}"),
                                    TextKind::kHtml);
  return kind == TextKind::kPlain ? kText : kHtml;
}

std::string FooterTemplate::render(std::string_view recipient, std::string_view list_identity,
                                   std::string_view link) const {
  std::string out;
  render(out, recipient, list_identity, link);
  return out;
}

void append_footer(std::string& out, TextKind kind, const FooterForms& forms,
                   std::string_view recipient, std::string_view list_identity,
                   std::string_view link) {
  const FooterTemplate* chosen = kind == TextKind::kPlain ? forms.text : forms.html;
  if (chosen != nullptr) {
    chosen->render(out, recipient, list_identity, link);
  } else if (kind == TextKind::kPlain) {
    append_text_footer(out, recipient, list_identity, link);
  } else {
    append_html_footer(out, recipient, list_identity, link);
  }
}

}  // namespace message
