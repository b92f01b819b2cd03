// Relaxed canonicalisation; see canon.hpp.
#include "dkim/canon.hpp"

#include <array>

namespace dkim {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The bytes the body canonicaliser stops at: spaces, tabs, CR and LF.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  t[' '] = t['\t'] = t['\r'] = t['\n'] = true;
  return t;
}();

}  // namespace

void append_relaxed_header(std::string& out, std::string_view field) {
  const std::size_t colon = field.find(':');
  std::string_view name = field.substr(0, colon);
  std::string_view value =
      colon == std::string_view::npos ? std::string_view() : field.substr(colon + 1);
  // The name is taken as the value would be: whitespace before the colon
  // (and any line end in it) goes.
  std::string_view parts[2] = {name, value};
  for (int i = 0; i < 2; ++i) {
    bool space = false;
    bool started = false;
    for (std::size_t k = 0; k < parts[i].size(); ++k) {
      const char c = parts[i][k];
      if (c == '\n' || (c == '\r' && k + 1 < parts[i].size() && parts[i][k + 1] == '\n')) {
        continue;  // unfolding: the line end goes, the whitespace after it stays
      }
      if (is_space(c)) {
        space = started;
        continue;
      }
      if (space) out.push_back(' ');
      space = false;
      started = true;
      out.push_back(i == 0 ? lower(c) : c);
    }
    if (i == 0 && colon != std::string_view::npos) out.push_back(':');
  }
  out.append("\r\n");
}

void RelaxedBody::content(std::string_view bytes, std::string& out) {
  if (!in_line_) {
    for (; empty_lines_ > 0; --empty_lines_) out.append("\r\n");
    in_line_ = true;
  }
  if (space_) out.push_back(' ');
  space_ = false;
  out.append(bytes);
}

void RelaxedBody::end_line(std::string& out) {
  space_ = false;
  if (in_line_) {
    out.append("\r\n");
    in_line_ = false;
  } else {
    ++empty_lines_;
  }
}

void RelaxedBody::feed(std::string_view piece, std::string& out) {
  std::size_t i = 0;
  const std::size_t n = piece.size();
  while (i < n) {
    const char c = piece[i];
    if (cr_) {
      cr_ = false;
      if (c == '\n') {
        end_line(out);
        ++i;
        continue;
      }
      content("\r", out);
    }
    if (c == ' ' || c == '\t') {
      space_ = true;
      ++i;
    } else if (c == '\r') {
      cr_ = true;
      ++i;
    } else if (c == '\n') {
      end_line(out);
      ++i;
    } else {
      std::size_t j = i + 1;
      while (j < n && !kSpecial[static_cast<unsigned char>(piece[j])]) ++j;
      content(piece.substr(i, j - i), out);
      i = j;
    }
  }
}

void RelaxedBody::finish(std::string& out) {
  if (cr_) {
    cr_ = false;
    content("\r", out);
  }
  space_ = false;
  if (in_line_) out.append("\r\n");
  in_line_ = false;
  empty_lines_ = 0;
}

}  // namespace dkim
