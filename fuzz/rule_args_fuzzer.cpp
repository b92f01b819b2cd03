// Fuzzes the server rule's arguments, the quoted form the DEBUG lines show
// them in, the bare form other log lines show values in, and the check that
// a recipient is one mailbox.
//
// Invariants: parse_rule_args gives what a plain reading of the rules gives
// (recipients after "-r" up to "-r", "-f", "-p" or "-R"; the last "-f"
// value; the last "-p" value, cleaned like a recipient); every recipient is
// non-empty, starts with no "<" and ends with no ">"; the quoted form of every entry is a valid
// UTF-8 text in double quotes with no raw control or line-breaking character, no unescaped quote
// and only well-formed escapes, and reading the escapes back gives the entry
// (when it is UTF-8); the two DEBUG lines hold no line break. The bare form
// is valid UTF-8 without a raw control or line-breaking character, and is
// the quoted form without its quotes for a text without backslash or quote.
// A recipient is refused for a line break exactly when it holds CR or LF;
// one that is accepted is UTF-8 without control characters, and outside a
// leading quoted string holds one "@" and none of the characters that list
// or name addresses (comma, semicolon, angle brackets, parentheses, quote,
// backslash, white space).
//
// Limits: kMaxInput bytes of input.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "config/log_form.hpp"
#include "message/address.hpp"
#include "run/rule_args.hpp"

#include "fuzz_support.hpp"

namespace {

using fuzz_support::ExactBytes;
using fuzz_support::require;

// The scan and the quoting are linear; a few KiB hold hundreds of entries,
// more than enough to mix every option with every kind of entry.
constexpr std::size_t kMaxInput = 4096;

bool ends_list(std::string_view e) {
  return e == "-r" || e == "-f" || e == "-p" || e == "-R";
}

// A recipient entry or return path: white space trimmed, then every "<" at
// the start and every ">" at the end removed.
std::string_view clean(std::string_view e) {
  std::string_view r = base::trim(e);
  while (!r.empty() && r.front() == '<') r.remove_prefix(1);
  while (!r.empty() && r.back() == '>') r.remove_suffix(1);
  return r;
}

// The rules, read as plainly as they are written.
run::RuleArgs reference_parse(const std::vector<std::string>& args) {
  run::RuleArgs want;
  bool in_list = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& e = args[i];
    if (in_list && !ends_list(e)) {
      const std::string_view r = clean(e);
      if (!r.empty()) want.recipients.emplace_back(r);
      continue;
    }
    in_list = false;
    if (e == "-r") {
      in_list = true;
    } else if (e == "-f" && i + 1 < args.size()) {
      want.queue_file = args[++i];
    } else if (e == "-p" && i + 1 < args.size()) {
      want.return_path = std::string(clean(args[++i]));
    }
  }
  return want;
}

// Decodes one UTF-8 character of valid text and steps past it.
char32_t code_point_at(std::string_view s, std::size_t& i) {
  char32_t cp = 0;
  const std::size_t len = base::decode_utf8(s.substr(i), cp);
  require(len != 0, "the text is valid UTF-8");
  i += len;
  return cp;
}

// Checks the quoted form of `text` and reads its escapes back.
void check_quoted(std::string_view text) {
  const std::string q = config::quoted_form(text);
  require(q.size() >= 2 && q.front() == '"' && q.back() == '"', "quoted form is in quotes");
  require(base::is_valid_utf8(q), "quoted form is valid UTF-8");
  const std::string_view inner = std::string_view(q).substr(1, q.size() - 2);
  std::string back;
  std::size_t i = 0;
  while (i < inner.size()) {
    const char32_t cp = code_point_at(inner, i);
    require(cp >= 0x20 && cp != 0x7F, "no raw control character in the quoted form");
    require(!(cp >= 0x80 && cp <= 0x9F), "no raw C1 control in the quoted form");
    require(cp != 0x2028 && cp != 0x2029, "no raw line or paragraph separator in the quoted form");
    require(cp != '"', "every quote inside the quoted form is escaped");
    if (cp != '\\') {
      base::append_utf8(back, cp);
      continue;
    }
    require(i < inner.size(), "a backslash in the quoted form starts an escape");
    const char e = inner[i++];
    switch (e) {
      case '\\':
        back.push_back('\\');
        break;
      case '"':
        back.push_back('"');
        break;
      case 't':
        back.push_back('\t');
        break;
      case 'r':
        back.push_back('\r');
        break;
      case 'n':
        back.push_back('\n');
        break;
      case '0':
        back.push_back('\0');
        break;
      case 'u': {
        require(i < inner.size() && inner[i] == '{', "\\u is followed by {");
        const std::size_t close = inner.find('}', i);
        require(close != std::string_view::npos, "\\u{ is closed");
        const std::string_view hex = inner.substr(i + 1, close - i - 1);
        require(!hex.empty() && hex.size() <= 6, "\\u{} holds one to six digits");
        require(hex.find_first_not_of("0123456789abcdef") == std::string_view::npos,
                "\\u{} digits are lower-case hexadecimal");
        std::uint32_t value = 0;
        std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
        require(value <= 0x10FFFF, "\\u{} names a code point");
        require(value < 0x20 || value > 0x7E, "printable ASCII is never escaped");
        if (value < 0xD800 || value > 0xDFFF) base::append_utf8(back, value);
        i = close + 1;
        break;
      }
      default:
        require(false, "only \\\\ \\\" \\t \\r \\n \\0 \\u{} are escapes");
    }
  }
  if (base::is_valid_utf8(text)) {
    require(back == text, "the quoted form reads back as the text");
  }
}

// A raw character the log must never hold.
bool breaks_log(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

void check_bare(std::string_view text) {
  const std::string bare = config::log_form(text);
  require(base::is_valid_utf8(bare), "bare form is valid UTF-8");
  for (std::size_t i = 0; i < bare.size();) {
    require(!breaks_log(code_point_at(bare, i)), "no raw control character in the bare form");
  }
  if (text.find_first_of("\\\"") == std::string_view::npos) {
    require(config::quoted_form(text) == "\"" + bare + "\"",
            "bare form is the quoted one unquoted");
  }
}

void check_refusal(std::string_view r) {
  const std::optional<std::string_view> refusal = message::recipient_refusal(r);
  const bool line_break = r.find_first_of("\r\n") != std::string_view::npos;
  require((refusal == "recipient refused: address holds a line break") == line_break,
          "a line break has its own refusal");
  if (refusal) {
    require(line_break || refusal == "recipient refused: not a single mail address",
            "one of the two refusals");
    return;
  }
  require(base::is_valid_utf8(r), "an accepted address is UTF-8");
  for (std::size_t i = 0; i < r.size();) {
    require(!breaks_log(code_point_at(r, i)), "an accepted address holds no control character");
  }
  std::string_view rest = r;
  if (!rest.empty() && rest.front() == '"') {
    std::size_t i = 1;
    while (i < rest.size() && rest[i] != '"') i += rest[i] == '\\' ? 2 : 1;
    require(i < rest.size(), "an accepted quoted local part is closed");
    rest.remove_prefix(i + 1);
    require(!rest.empty() && rest.front() == '@', "an accepted quoted local part ends at the @");
  }
  require(std::count(rest.begin(), rest.end(), '@') == 1, "an accepted address has one @");
  require(rest.find_first_of(",;<>()\"\\ \t") == std::string_view::npos,
          "an accepted address lists or names no other");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return -1;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // One argument per NUL-separated piece, after a program path. A piece of
  // the single byte 1, 2, 3 or 4 stands for "-r", "-f", "-p" or "-R", so that
  // options are common.
  std::vector<std::string> args{"quire-stamp"};
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t nul = std::min(input.find('\0', start), input.size());
    std::string entry(input.substr(start, nul - start));
    if (entry.size() == 1 && entry[0] >= 1 && entry[0] <= 4) {
      static constexpr const char* kOptions[] = {"-r", "-f", "-p", "-R"};
      entry = kOptions[entry[0] - 1];
    }
    args.push_back(std::move(entry));
    start = nul + 1;
  }

  const run::RuleArgs got = run::parse_rule_args(std::span<const std::string>(args));
  const run::RuleArgs want = reference_parse(args);
  require(got.recipients == want.recipients, "recipients as the rules give them");
  require(got.queue_file == want.queue_file, "queue file is the last -f value");
  require(got.return_path == want.return_path, "return path is the last -p value, cleaned");
  for (const std::string& r : got.recipients) {
    require(!r.empty(), "no empty recipient");
    require(r.front() != '<' && r.back() != '>', "recipients lose their angle brackets");
  }

  for (const std::string& a : args) {
    check_quoted(a);
    check_bare(a);
    check_refusal(a);
  }
  const std::string described = run::describe_args(std::span<const std::string>(args));
  require(described.find_first_of("\r\n") == std::string::npos, "the argv line is one line");
  const std::string parsed = run::describe_rule_args(got);
  require(parsed.find_first_of("\r\n") == std::string::npos, "the parsed line is one line");
  require(parsed.starts_with("parsed: " + std::to_string(got.recipients.size()) + " recipients, "),
          "the parsed line counts the recipients");
  return 0;
}
