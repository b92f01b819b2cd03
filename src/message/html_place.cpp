#include "message/html_place.hpp"

#include <optional>

#include "base/text.hpp"

namespace message {

namespace {

bool is_html_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The end of a closing tag `name` ("</body", "</html") at `pos`, optional
// white space and ">" included, or npos when none starts there.
std::size_t closing_tag_end(std::string_view text, std::size_t pos, std::string_view name) {
  if (!base::ascii_istarts_with(text.substr(pos), name)) return std::string_view::npos;
  std::size_t i = pos + name.size();
  while (i < text.size() && is_html_space(text[i])) ++i;
  if (i < text.size() && text[i] == '>') return i + 1;
  return std::string_view::npos;
}

}  // namespace

std::size_t find_html_footer_place(std::string_view text) {
  constexpr std::size_t npos = std::string_view::npos;
  // What has been seen since the last byte that is neither white space, a
  // comment nor one of the two closing tags.
  std::size_t body = npos;          // the last "</body>" since then
  std::size_t html_after_body = 0;  // "</html>" tags after it
  std::size_t html_last = npos;     // a "</html>" that nothing significant follows
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_html_space(c)) {
      ++i;
      continue;
    }
    if (c == '<') {
      if (text.substr(i, 4) == "<!--") {
        const std::size_t close = text.find("-->", i + 4);
        i = close == npos ? text.size() : close + 3;
        continue;
      }
      if (const std::size_t end = closing_tag_end(text, i, "</body"); end != npos) {
        body = i;
        html_after_body = 0;
        html_last = npos;
        i = end;
        continue;
      }
      if (const std::size_t end = closing_tag_end(text, i, "</html"); end != npos) {
        ++html_after_body;
        html_last = i;
        i = end;
        continue;
      }
    }
    body = npos;
    html_after_body = 0;
    html_last = npos;
    ++i;
  }
  if (body != npos && html_after_body <= 1) return body;
  return html_last;
}

}  // namespace message
