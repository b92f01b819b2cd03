#include "message/footer.hpp"

namespace message {

void append_html_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      case '\'':  // a template may quote an attribute with apostrophes
        out.append("&#39;");
        break;
      default:
        out.push_back(c);
    }
  }
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  append_html_escaped(out, text);
  return out;
}

std::string render_text_footer(std::string_view recipient, std::string_view list_identity,
                               std::string_view link) {
  std::string out;
  append_text_footer(out, recipient, list_identity, link);
  return out;
}

std::string render_html_footer(std::string_view recipient, std::string_view list_identity,
                               std::string_view link) {
  std::string out;
  append_html_footer(out, recipient, list_identity, link);
  return out;
}

void append_text_footer(std::string& out, std::string_view recipient,
                        std::string_view list_identity, std::string_view link) {
  out.reserve(out.size() + 96 + recipient.size() + list_identity.size() + link.size());
  out.append("-- \nYou're receiving this message because ");
  out.append(recipient);
  out.append(" is subscribed to ");
  out.append(list_identity);
  out.append(".\nTo unsubscribe: ");
  out.append(link);
  out.append("\n");
}

void append_html_footer(std::string& out, std::string_view recipient,
                        std::string_view list_identity, std::string_view link) {
  out.reserve(out.size() + 400 + 2 * (recipient.size() + list_identity.size() + link.size()));
  out.append(
      "<hr style=\"border:0;border-top:1px solid #ccc;margin:24px 0\">\n"
      "<p style=\"color:#666;font-size:12px;font-family:sans-serif;line-height:1.5;margin:0\">\n"
      "You're receiving this email because <strong>");
  append_html_escaped(out, recipient);
  out.append("</strong> is subscribed to <strong>");
  append_html_escaped(out, list_identity);
  out.append("</strong>.<br>\n<a href=\"");
  append_html_escaped(out, link);
  out.append(
      "\" style=\"color:#666;text-decoration:underline\">Unsubscribe from this list</a>\n"
      "</p>\n");
}

}  // namespace message
