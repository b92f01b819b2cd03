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
  // Each value is escaped once, however often the template names it.
  std::string escaped[3];
  if (html) {
    escaped[0] = html_escape(recipient);
    escaped[1] = html_escape(list_identity);
    escaped[2] = html_escape(link);
  }
  const std::string_view values[3] = {
      html ? std::string_view(escaped[0]) : recipient,
      html ? std::string_view(escaped[1]) : list_identity,
      html ? std::string_view(escaped[2]) : link,
  };
  std::size_t size = text_.size();
  for (const Piece& p : pieces_) {
    if (p.slot != Slot::kEnd) size += values[static_cast<std::size_t>(p.slot)].size();
  }
  out.reserve(out.size() + size);
  const std::string_view t = text_;
  for (const Piece& p : pieces_) {
    out.append(t.substr(p.begin, p.size));
    if (p.slot != Slot::kEnd) out.append(values[static_cast<std::size_t>(p.slot)]);
  }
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
