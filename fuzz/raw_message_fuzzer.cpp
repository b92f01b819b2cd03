// Fuzzes raw message access: split_message, find_header and
// parse_content_type, on the message and on its body as a part.
//
// Invariants: the split lies inside the message, header_end <= body_start,
// and the bytes between are the first blank line: "\r\n\r\n", "\n\n", or an
// LF line's end followed by a CR LF line, "\n\r\n" (both offsets at the end
// when there is none); a found field value is
// the unfolded value a plain reading of the field rules gives (first field of
// that name, continuation lines joined by one space, each piece trimmed;
// every field of that name is counted alike by count_fields), so
// it is valid UTF-8 without line feed; a parsed
// Content-Type is what a plain reading of the parameter rules gives: the
// folded, trimmed media type before the first ";" outside a comment (quotes
// mean nothing there), comments ignored, quoted strings that may hold ";",
// RFC 2231 extended and continued forms joined under their plain name; and
// parameter names hold no ";" or "=".
//
// Limits: kMaxInput bytes of input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "message/raw.hpp"

#include "fuzz_support.hpp"

namespace {

using fuzz_support::ExactBytes;
using fuzz_support::require;

// Every operation is one pass; 64 KiB holds thousands of header lines and
// keeps a run of the checks well under a millisecond.
constexpr std::size_t kMaxInput = 65536;

// The field names the program looks up.
constexpr std::string_view kNames[] = {
    "X-Quill-Injected",          "Precedence",          "List-ID", "List-Post",  "Content-Type",
    "Content-Transfer-Encoding", "Content-Disposition", "To",      "Envelope-To"};

message::MessageSplit check_split(std::string_view m) {
  const message::MessageSplit s = message::split_message(m);
  require(s.header_end <= s.body_start && s.body_start <= m.size(), "split offsets in range");
  const std::size_t crlf = m.find("\r\n\r\n");
  const std::size_t lflf = m.find("\n\n");
  // Inside a CR LF CR LF this is found one byte after it, so never first.
  const std::size_t lfcrlf = m.find("\n\r\n");
  const std::size_t first = std::min({crlf, lflf, lfcrlf});
  if (first == std::string_view::npos) {
    require(s.header_end == m.size() && s.body_start == m.size(), "no blank line: all header");
  } else {
    require(s.header_end == first, "the header ends at the first blank line");
    const std::string_view sep = m.substr(s.header_end, s.body_start - s.header_end);
    const std::string_view want = first == crlf ? "\r\n\r\n" : first == lflf ? "\n\n" : "\n\r\n";
    require(sep == want, "the separator is the blank line");
  }
  return s;
}

// The field rules, read plainly: lines at LF less one CR, the first line
// that starts a field (no leading space or tab) and whose folded name, less
// the spaces and tabs before the colon, matches, then its continuation lines.
std::optional<std::string> reference_field(std::string_view header, std::string_view name) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (true) {
    const std::size_t lf = header.find('\n', pos);
    std::string_view line = header.substr(pos, lf == std::string_view::npos ? lf : lf - pos);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty() && (lines[i][0] == ' ' || lines[i][0] == '\t')) continue;
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    // Only spaces and tabs end a name: "List-ID\xC2\xA0" is another field.
    std::string field(lines[i].substr(0, colon));
    field.erase(field.find_last_not_of(" \t") + 1);
    if (base::ascii_fold(field) != base::ascii_fold(name)) continue;
    std::string value(base::trim(lines[i].substr(colon + 1)));
    for (std::size_t k = i + 1; k < lines.size(); ++k) {
      const std::string_view c = lines[k];
      if (c.empty() || (c[0] != ' ' && c[0] != '\t')) break;
      value.push_back(' ');
      value.append(base::trim(c));
    }
    return value;
  }
  return std::nullopt;
}

void check_field(std::string_view header, std::string_view name) {
  const std::optional<std::string> got = message::find_header(header, name);
  require(got == reference_field(header, name), "the field value the rules give");
  const std::vector<std::string> all = message::find_headers(header, name);
  require(all.size() == message::count_fields(header, name),
          "find_headers and count_fields see the same fields");
  require(all.empty() ? !got : all.front() == *got, "find_headers starts with find_header");
  if (!got) return;
  require(base::is_valid_utf8(*got), "a field value is UTF-8");
  require(got->find('\n') == std::string::npos, "a field value is unfolded");
}

// The blanks a parameter's name and bare value are trimmed of: those a
// folded value may hold.
bool is_param_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_param_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_param_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Where the comment that opens at value[open] ("(") ends: past its closing
// ")", nested comments counted and a backslash escaping the next byte; one
// left open runs to the end.
std::size_t after_comment(std::string_view value, std::size_t open) {
  std::size_t depth = 1;
  for (std::size_t i = open + 1; i < value.size(); ++i) {
    if (value[i] == '\\') {
      ++i;
    } else if (value[i] == '(') {
      ++depth;
    } else if (value[i] == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return value.size();
}

// Reads `value` from `pos` up to the first byte of `stops` that stands
// outside a comment (or the end) and returns where that is; the bytes read
// outside comments are appended to `kept`. Quotes mean nothing here.
std::size_t read_outside_comments(std::string_view value, std::size_t pos, std::string_view stops,
                                  std::string* kept) {
  while (pos < value.size()) {
    const char c = value[pos];
    if (c == '(') {
      pos = after_comment(value, pos);
      continue;
    }
    if (stops.find(c) != std::string_view::npos) return pos;
    if (kept != nullptr) kept->push_back(c);
    ++pos;
  }
  return value.size();
}

// An RFC 2231 piece: "name*" (section 0, extended), "name*N" or "name*N*"
// with N of one to nine digits. The plain name is what precedes the first
// "*" and is not empty.
struct Form {
  std::string plain;
  std::size_t section = 0;
  bool extended = false;
};

std::optional<Form> form_of(const std::string& name) {
  const std::size_t star = name.find('*');
  if (star == std::string::npos || star == 0) return std::nullopt;
  Form f;
  f.plain = name.substr(0, star);
  if (star + 1 == name.size()) {
    f.extended = true;
    return f;
  }
  std::string digits = name.substr(star + 1);
  if (digits.back() == '*') {
    f.extended = true;
    digits.pop_back();
  }
  if (digits.empty()) {  // "name**" reads as "name*"
    return f.extended ? std::optional<Form>(f) : std::nullopt;
  }
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  f.section = static_cast<std::size_t>(std::stoul(digits));
  return f;
}

int hex_value(char c) {
  const std::string_view hex = "0123456789abcdef";
  const std::size_t at = hex.find(c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// An extended section's bytes: the first one loses "charset'language'" when
// it holds two apostrophes; then each "%" and two hex digits is its byte.
std::string percent_decoded(std::string_view v, bool first) {
  if (first) {
    const std::size_t a = v.find('\'');
    if (a != std::string_view::npos) {
      const std::size_t b = v.find('\'', a + 1);
      if (b != std::string_view::npos) v = v.substr(b + 1);
    }
  }
  std::string out;
  std::size_t i = 0;
  while (i < v.size()) {
    if (v[i] == '%' && v.size() - i >= 3 && hex_value(v[i + 1]) >= 0 && hex_value(v[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(v[i + 1]) * 16 + hex_value(v[i + 2])));
      i += 3;
    } else {
      out.push_back(v[i++]);
    }
  }
  return out;
}

// The parameter rules, read plainly: the media type is what stands before
// the first ";" outside a comment, comments left out; each later ";" piece
// with an "=" outside comments is a parameter, its name the folded, trimmed
// bytes before the "=" outside comments; its value, after blanks and
// comments, a quoted string (backslash pairs read as their second byte, the
// rest of the piece ignored; one left open runs to the end) or else the
// piece's bytes outside comments, trimmed. RFC 2231 forms are joined in section order under the
// plain name and hold over a plain parameter of that name; otherwise the last wins.
void check_content_type(std::string_view value) {
  const message::ContentType got = message::parse_content_type(value);
  std::string type;
  std::size_t pos = read_outside_comments(value, 0, ";", &type);
  require(got.media_type == base::ascii_fold(base::trim(type)), "media type");

  std::map<std::string, std::string> params;
  std::map<std::string, std::map<std::size_t, std::pair<bool, std::string>>> forms;
  while (pos < value.size()) {
    std::string name_bytes;
    const std::size_t eq = read_outside_comments(value, pos + 1, "=;", &name_bytes);
    if (eq == value.size() || value[eq] == ';') {
      pos = eq;
      continue;
    }
    const std::string name = base::ascii_fold(trim_blanks(name_bytes));
    std::size_t v = eq + 1;
    while (v < value.size() && (is_param_blank(value[v]) || value[v] == '(')) {
      v = value[v] == '(' ? after_comment(value, v) : v + 1;
    }
    std::string text;
    std::optional<std::size_t> closed;
    if (v < value.size() && value[v] == '"') {
      std::string unquoted;
      for (std::size_t i = v + 1; i < value.size(); ++i) {
        if (value[i] == '"') {
          closed = i;
          break;
        }
        if (value[i] == '\\') ++i;
        if (i < value.size()) unquoted.push_back(value[i]);
      }
      // One left open is no quoted string: the value is read bare, quote
      // and all.
      if (closed) text = std::move(unquoted);
    }
    if (closed) {
      pos = read_outside_comments(value, *closed + 1, ";", nullptr);
    } else {
      std::string bare;
      pos = read_outside_comments(value, v, ";", &bare);
      text = std::string(trim_blanks(bare));
    }
    if (const std::optional<Form> f = form_of(name)) {
      forms[f->plain][f->section] = {f->extended, std::move(text)};
    } else {
      params[name] = std::move(text);
    }
  }
  for (const auto& [plain, sections] : forms) {
    std::string joined;
    for (const auto& [section, piece] : sections) {
      joined += piece.first ? percent_decoded(piece.second, section == 0) : piece.second;
    }
    params[plain] = std::move(joined);
  }
  require(got.params == params, "parameters as the pieces give them, RFC 2231 forms joined");
  for (const auto& [name, v] : got.params) {
    require(name.find_first_of(";=") == std::string::npos, "a parameter name holds no ; or =");
  }
}

void check_header(std::string_view header, std::string_view extra_name) {
  if (!base::is_valid_utf8(header)) return;  // callers never search such a block
  for (const std::string_view name : kNames) check_field(header, name);
  check_field(header, extra_name);
  if (const auto ct = message::find_header(header, "Content-Type")) check_content_type(*ct);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return -1;
  const ExactBytes exact(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  const std::string_view m = exact.view();

  const message::MessageSplit s = check_split(m);
  const ExactBytes header(m.substr(0, s.header_end));

  // A field name taken from the message itself, so that lookups hit: the
  // text before the colon of the line the first byte picks, in upper case
  // when its low bit is set.
  std::string extra_name;
  {
    std::size_t pos = 0;
    for (unsigned k = data[0] >> 1; k > 0 && pos < header.view().size(); --k) {
      const std::size_t lf = header.view().find('\n', pos);
      pos = lf == std::string_view::npos ? header.view().size() : lf + 1;
    }
    const std::string_view rest = header.view().substr(pos);
    extra_name = std::string(rest.substr(0, rest.find_first_of(":\n")));
    if (data[0] & 1) {
      for (char& c : extra_name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      }
    }
  }
  check_header(header.view(), extra_name);

  // The body as a body part, the way the multipart walk splits it.
  const ExactBytes body(m.substr(s.body_start));
  const message::MessageSplit part = check_split(body.view());
  const ExactBytes part_header(body.view().substr(0, part.header_end));
  check_header(part_header.view(), extra_name);

  // Any bytes as a Content-Type value: the parser must not rely on UTF-8.
  check_content_type(m.substr(0, std::min<std::size_t>(m.size(), 512)));
  return 0;
}
