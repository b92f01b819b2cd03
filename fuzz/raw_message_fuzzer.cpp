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
// Content-Type is what its ";" pieces give, with a folded, trimmed media type
// and parameter names that hold no ";" or "=".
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

void check_content_type(std::string_view value) {
  const message::ContentType got = message::parse_content_type(value);
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (true) {
    const std::size_t semi = value.find(';', pos);
    pieces.push_back(value.substr(pos, semi == std::string_view::npos ? semi : semi - pos));
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }
  require(got.media_type == base::ascii_fold(base::trim(pieces[0])), "media type");
  std::map<std::string, std::string> params;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::size_t eq = pieces[i].find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view v = base::trim(pieces[i].substr(eq + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    params[base::ascii_fold(base::trim(pieces[i].substr(0, eq)))] = std::string(v);
  }
  require(got.params == params, "parameters as the pieces give them, the last one winning");
  for (const auto& [name, v] : got.params) {
    require(name.find_first_of(";=") == std::string::npos, "a parameter name holds no ; or =");
    require(v.find(';') == std::string::npos, "a parameter value holds no ;");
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
