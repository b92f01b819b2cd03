#include "message/parameters.hpp"

#include "base/text.hpp"

namespace message {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The end of the comment that opens at text[pos] ("("): nested comments and
// backslash pairs count; an unterminated one ends with the text.
std::size_t comment_end(std::string_view text, std::size_t pos) {
  std::size_t depth = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '\\') {
      ++pos;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return pos + 1;
    }
  }
  return text.size();
}

// The first `stop` byte at or after `pos` outside comments, or the end.
std::size_t find_outside_comments(std::string_view text, std::size_t pos, char stop) {
  while (pos < text.size()) {
    if (text[pos] == stop) return pos;
    pos = text[pos] == '(' ? comment_end(text, pos) : pos + 1;
  }
  return text.size();
}

// The end of the quoted string that opens at text[pos], past its closing
// quote; npos when it has none.
std::size_t quoted_end(std::string_view text, std::size_t pos) {
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] == '\\') {
      ++pos;
    } else if (text[pos] == '"') {
      return pos + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string without_comments(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] == '(') {
      pos = comment_end(text, pos);
      continue;
    }
    out.push_back(text[pos++]);
  }
  return std::string(trimmed(out));
}

ScannedValue scan_parameters(std::string_view text) {
  ScannedValue out;
  out.type_end = find_outside_comments(text, 0, ';');
  std::size_t pos = out.type_end;
  while (pos < text.size()) {
    const std::size_t start = pos + 1;  // after the ";"
    const std::size_t eq = find_outside_comments(text, start, '=');
    const std::size_t semi = find_outside_comments(text, start, ';');
    if (eq >= semi) {  // a piece without "=" is skipped
      pos = semi;
      continue;
    }
    ScannedParameter param;
    const std::string name = without_comments(text.substr(start, eq - start));
    param.name.reserve(name.size());
    for (const char c : name) param.name.push_back(base::ascii_lower(c));
    param.name_begin = start;
    while (param.name_begin < eq && is_space(text[param.name_begin])) ++param.name_begin;

    std::size_t value = eq + 1;
    while (value < text.size()) {
      if (is_space(text[value])) {
        ++value;
      } else if (text[value] == '(') {
        value = comment_end(text, value);
      } else {
        break;
      }
    }
    const std::size_t quote_end = value < text.size() && text[value] == '"'
                                      ? quoted_end(text, value)
                                      : std::string_view::npos;
    if (quote_end != std::string_view::npos) {
      for (std::size_t i = value + 1; i + 1 < quote_end; ++i) {
        if (text[i] == '\\' && i + 2 < quote_end) ++i;
        param.value.push_back(text[i]);
      }
      param.value_begin = value;
      param.value_end = quote_end;
      pos = find_outside_comments(text, quote_end, ';');
    } else {
      pos = find_outside_comments(text, value, ';');
      param.value = without_comments(text.substr(value, pos - value));
      param.value_begin = value;
      param.value_end = pos;
      while (param.value_end > value && is_space(text[param.value_end - 1])) --param.value_end;
    }
    out.params.push_back(std::move(param));
  }
  return out;
}

std::string decode_extended(std::string_view value, bool first) {
  if (first) {
    const std::size_t a = value.find('\'');
    const std::size_t b = a == std::string_view::npos ? a : value.find('\'', a + 1);
    if (b != std::string_view::npos) value.remove_prefix(b + 1);
  }
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      const int hi = base::hex_digit_value(value[i + 1]);
      const int lo = base::hex_digit_value(value[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(value[i]);
  }
  return out;
}

}  // namespace message
