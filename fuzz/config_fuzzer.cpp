// Fuzzes the decoding of a configuration file, its parser and the log
// threshold.
//
// Invariants: a decoded text is UTF-8; UTF-8 input comes back as it was, less
// a leading byte order mark; UTF-16 input comes back as the same code units.
// For a file text that is UTF-8: the table is what a line-by-line reading of
// the rules gives (one pair of enclosing double quotes removed from a value);
// it is the last line of each key among the parsed lines, whose numbers
// grow; keys are lower case (lower-casing them again changes nothing, no
// ASCII capital is left) and hold no "=" and no line feed; keys and written
// values carry no white space at either end; a key never starts with "#".
// The log_level setting is the low byte of a signed 64-bit decimal number, 3 for
// anything else, and so always 0..255. Texts that are not UTF-8 must still
// be parsed without fault.
//
// Limits: kMaxInput bytes of input.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "base/text.hpp"
#include "config/config.hpp"
#include "config/settings.hpp"

#include "fuzz_support.hpp"

namespace {

using fuzz_support::ExactBytes;
using fuzz_support::require;

// A configuration file is a few hundred bytes; the parser is one pass over
// its lines, so 16 KiB gives room for many lines and long values.
constexpr std::size_t kMaxInput = 16384;

// The rules, one line at a time.
config::Config reference_parse(std::string_view text) {
  config::Config want;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A line ends with LF, CR LF or a bare CR.
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++pos;
    line = base::trim(line);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = base::trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    want[config::lower_case_key(base::trim(line.substr(0, eq)))] = std::string(value);
  }
  return want;
}

// A signed 64-bit decimal number's low byte, or 3.
unsigned reference_threshold(std::string_view v) {
  constexpr unsigned kDefault = 3;
  std::string_view digits = v;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return kDefault;
  }
  // from_chars reads the sign itself only for "-"; give it the digits with
  // the minus so that -9223372036854775808 stays in range.
  const std::string_view number = negative ? v : digits;
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  if (ec != std::errc() || end != number.data() + number.size()) return kDefault;
  return static_cast<unsigned>(static_cast<std::uint64_t>(n) & 0xFFu);
}

bool has_ascii_capital(std::string_view s) {
  for (const char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return -1;
  const ExactBytes exact(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view text = exact.view();

  const config::Config got = config::parse_config(text);
  const unsigned threshold = config::read_settings(got).log_level;
  require(threshold <= 255, "log threshold in 0..255");
  require(threshold == reference_threshold(config::config_value(got, "log_level")),
          "log threshold is the low byte of a 64-bit number, or 3");

  // The whole input as a log_level value, to reach every number form.
  const config::Config direct{{"log_level", std::string(text)}};
  require(config::read_settings(direct).log_level == reference_threshold(text),
          "log threshold of a raw value");

  if (auto decoded = config::decode_config_text(text); decoded.ok()) {
    const config::ConfigText& t = decoded.value();
    require(base::is_valid_utf8(t.text), "a decoded text is UTF-8");
    switch (t.form) {
      case config::TextForm::kUtf8:
        require(t.text == text, "UTF-8 comes back as it was");
        break;
      case config::TextForm::kUtf8WithBom:
        require(text.starts_with("\xEF\xBB\xBF") && t.text == text.substr(3),
                "UTF-8 comes back without its byte order mark");
        break;
      case config::TextForm::kUtf16Le:
      case config::TextForm::kUtf16Be: {
        const bool le = t.form == config::TextForm::kUtf16Le;
        std::u16string units;
        for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
          const auto a = static_cast<unsigned char>(text[i]);
          const auto b = static_cast<unsigned char>(text[i + 1]);
          units.push_back(static_cast<char16_t>(le ? (b << 8) | a : (a << 8) | b));
        }
        require(text.size() % 2 == 0 && platform::utf8_to_utf16(t.text) == units,
                "UTF-16 comes back as the same code units");
        break;
      }
    }
  }

  if (!base::is_valid_utf8(text)) return 0;
  require(got == reference_parse(text), "the table is what the lines give");
  config::Config from_lines;
  std::size_t last_line = 0;
  for (const config::ConfigEntry& e : config::parse_config_entries(text)) {
    require(e.line > last_line, "line numbers grow");
    last_line = e.line;
    require(base::trim(e.written) == e.written, "written values are trimmed");
    if (e.has_equals) {
      require(e.value == config::unquoted_value(e.written), "a value is its written form unquoted");
      from_lines[e.key] = e.value;
    } else {
      require(e.key.empty() && e.value.empty() && !e.written.empty() &&
                  e.written.find('=') == std::string_view::npos,
              "a line without \"=\" sets nothing and is kept as written");
    }
  }
  require(from_lines == got, "the table is the last line of each key");
  for (const auto& [key, value] : got) {
    require(base::trim(key) == key, "keys are trimmed");
    require(!has_ascii_capital(key), "keys hold no ASCII capital");
    require(config::lower_case_key(key) == key, "keys are already lower case");
    require(key.find_first_of("=\n") == std::string::npos, "keys hold no = and no LF");
    require(value.find('\n') == std::string::npos, "values hold no LF");
    require(key.empty() || key[0] != '#', "a key never starts a comment");
    require(base::is_valid_utf8(key) && base::is_valid_utf8(value), "texts stay UTF-8");
  }
  return 0;
}
