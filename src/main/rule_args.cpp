#include "main/rule_args.hpp"

#include <charconv>

#include "base/text.hpp"
#include "platform/platform.hpp"

namespace driver {

namespace {

bool is_option(std::string_view e) {
  return e == "-r" || e == "-f" || e == "-p";
}
bool ends_list(std::string_view e) {
  return is_option(e) || e == "-R";
}

void append_number(std::string& out, std::uint64_t n, int base = 10) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n, base);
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

}  // namespace

std::string_view clean_recipient(std::string_view entry) {
  entry = base::trim(entry);
  while (!entry.empty() && entry.front() == '<') entry.remove_prefix(1);
  while (!entry.empty() && entry.back() == '>') entry.remove_suffix(1);
  return entry;
}

RuleArgs parse_rule_args(std::span<const std::string> args) {
  RuleArgs out;
  std::size_t i = 1;
  while (i < args.size()) {
    const std::string& e = args[i];
    if (e == "-f" || e == "-p") {
      if (i + 1 < args.size()) {
        // The return path is cleaned like a recipient, so that a value the
        // server passes in brackets is never written as "<<a@b>>".
        if (e == "-f") {
          out.queue_file = args[i + 1];
        } else {
          out.return_path = std::string(clean_recipient(args[i + 1]));
        }
        i += 2;
      } else {
        ++i;
      }
    } else if (e == "-r") {
      ++i;
      while (i < args.size() && !ends_list(args[i])) {
        const std::string_view r = clean_recipient(args[i]);
        if (!r.empty()) out.recipients.emplace_back(r);
        ++i;
      }
      // The entry that ended the list is handled by the loop like any other.
    } else {
      ++i;
    }
  }
  return out;
}

namespace {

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
          append_number(out, cp, 16);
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

std::string describe_args(std::span<const std::string> args) {
  std::string out = "argv[";
  append_number(out, args.size());
  out.append("]: [");
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i != 0) out.append(", ");
    out.append(quoted_form(args[i]));
  }
  out.push_back(']');
  return out;
}

namespace {

void append_optional(std::string& out, const std::optional<std::string>& v) {
  if (!v) {
    out.append("None");
    return;
  }
  out.append("Some(");
  out.append(quoted_form(*v));
  out.push_back(')');
}

}  // namespace

std::string describe_rule_args(const RuleArgs& rule) {
  std::string out = "parsed: ";
  append_number(out, rule.recipients.size());
  out.append(" recipients, return_path=");
  append_optional(out, rule.return_path);
  out.append(", queue_file=");
  append_optional(out, rule.queue_file);
  return out;
}

}  // namespace driver
