#include "config/log_form.hpp"

#include <charconv>
#include <cstdint>

#include "base/text.hpp"

namespace config {

namespace {

void append_hex(std::string& out, std::uint64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n, 16);
  out.append(buf, r.ptr);
}

// Code points the quoted form writes as \u{...}: controls, format and
// separator characters, surrogates, private use and noncharacters.
bool is_printable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  if (cp == 0xAD || cp == 0x34F || cp == 0x61C || cp == 0x180E) return false;
  if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E)) return false;
  if (cp >= 0x2060 && cp <= 0x206F) return false;
  if (cp >= 0xD800 && cp <= 0xF8FF) return false;  // surrogates, private use
  if (cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFB) || (cp & 0xFFFE) == 0xFFFE) return false;
  if (cp >= 0xE0000) return false;  // tags, variation selectors supplement, private use planes
  return true;
}

// One character: its code point and length, or U+FFFD for a single byte
// that starts no well-formed sequence.
std::size_t decode(std::string_view s, char32_t& cp) {
  const std::size_t len = base::decode_utf8(s, cp);
  if (len != 0) return len;
  cp = 0xFFFD;
  return 1;
}

// The one escaping of texts that came from outside: each character the log
// must not hold as it stands is written as \r, \n, \t, \0 or \u{hex}, so
// none can end a line or hide what follows. In quotes, \\ and \" are
// escaped too, so that the closing quote stays the only bare one.
void append_escaped(std::string& out, std::string_view text, bool in_quotes) {
  while (!text.empty()) {
    char32_t cp = 0;
    const std::size_t len = decode(text, cp);
    switch (cp) {
      case '\\':
      case '"':
        if (in_quotes) out.push_back('\\');
        out.push_back(static_cast<char>(cp));
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\n':
        out.append("\\n");
        break;
      case 0:
        out.append("\\0");
        break;
      default:
        if (cp != 0xFFFD && is_printable(cp)) {
          out.append(text.substr(0, len));
        } else if (cp == 0xFFFD && len == 3) {
          out.append(text.substr(0, len));  // a real U+FFFD is printable
        } else {
          out.append("\\u{");
          append_hex(out, cp);
          out.push_back('}');
        }
    }
    text.remove_prefix(len);
  }
}

}  // namespace

std::string quoted_form(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  append_escaped(out, text, true);
  out.push_back('"');
  return out;
}

std::string log_form(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, false);
  return out;
}

}  // namespace config
