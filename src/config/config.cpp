#include "config/config.hpp"

#include <optional>

#include "base/text.hpp"

namespace config {

namespace {

char32_t lower_code_point(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) return cp + 32;  // Latin-1
  if (cp >= 0x100 && cp <= 0x17F && cp != 0x130 && cp != 0x131 && cp != 0x138 && cp != 0x149 &&
      cp != 0x17F) {
    // Latin Extended-A pairs capital/small, with the run 0x139..0x148 and
    // 0x179..0x17E offset by one.
    const bool odd_capitals = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    if (odd_capitals) return (cp % 2 == 1) ? cp + 1 : cp;
    if (cp == 0x178) return 0xFF;
    return (cp % 2 == 0) ? cp + 1 : cp;
  }
  if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 32;  // Greek
  if (cp >= 0x410 && cp <= 0x42F) return cp + 32;                 // Cyrillic
  if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
  return cp;
}

}  // namespace

std::string lower_case_key(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (std::size_t i = 0; i < key.size();) {
    char32_t cp = 0;
    const std::size_t len = base::decode_utf8(key.substr(i), cp);
    if (len == 0) {  // not UTF-8: a byte we cannot map is kept as it is
      out.push_back(key[i]);
      ++i;
      continue;
    }
    const char32_t lower = lower_code_point(cp);
    if (lower == cp) {
      out.append(key.substr(i, len));
    } else {
      base::append_utf8(out, lower);
    }
    i += len;
  }
  return out;
}

std::string_view config_value(const Config& config, std::string_view key) {
  auto it = config.find(key);
  return it == config.end() ? std::string_view() : std::string_view(it->second);
}

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// UTF-16 code units from bytes in the given order; nothing when the bytes do
// not make whole units or a surrogate has no partner (utf16_to_utf8 would
// quietly write U+FFFD, and a secret must not change in silence).
std::optional<std::u16string> utf16_units(std::string_view bytes, bool little_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(
        static_cast<char16_t>(little_endian ? (second << 8) | first : (first << 8) | second));
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
        return std::nullopt;
      }
      ++i;
    }
  }
  return units;
}

}  // namespace

base::Result<ConfigText> decode_config_text(std::string_view bytes) {
  const bool le = bytes.starts_with("\xFF\xFE");
  if (le || bytes.starts_with("\xFE\xFF")) {
    auto units = utf16_units(bytes.substr(2), le);
    if (!units) return base::Result<ConfigText>::failure(std::string(kSkipNotUtf16));
    return ConfigText{platform::utf16_to_utf8(*units),
                      le ? TextForm::kUtf16Le : TextForm::kUtf16Be};
  }
  TextForm form = TextForm::kUtf8;
  if (bytes.starts_with(kUtf8Bom)) {
    bytes.remove_prefix(kUtf8Bom.size());
    form = TextForm::kUtf8WithBom;
  }
  if (!base::is_valid_utf8(bytes)) {
    return base::Result<ConfigText>::failure(std::string(kSkipNotUtf8));
  }
  return ConfigText{std::string(bytes), form};
}

std::string_view unquoted_value(std::string_view written) {
  if (written.size() >= 2 && written.front() == '"' && written.back() == '"') {
    return written.substr(1, written.size() - 2);
  }
  return written;
}

std::vector<ConfigEntry> parse_config_entries(std::string_view text) {
  std::vector<ConfigEntry> entries;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    // LF, CR LF and a bare CR each end a line: a file saved with CR alone
    // would otherwise be one line, and its first value would hold every
    // later one, the secret included.
    std::string_view line;
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      line = text;
      text = {};
    } else {
      line = text.substr(0, end);
      const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
      text.remove_prefix(end + (crlf ? 2 : 1));
    }
    line = base::trim(line);
    if (line.empty() || line.front() == '#') continue;
    ConfigEntry entry;
    entry.line = number;
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) {
      entry.has_equals = true;
      entry.key = lower_case_key(base::trim(line.substr(0, eq)));
      entry.written = base::trim(line.substr(eq + 1));
      entry.value = std::string(unquoted_value(entry.written));
    } else {
      entry.written = line;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Config parse_config(std::string_view text) {
  Config config;
  for (ConfigEntry& entry : parse_config_entries(text)) {
    if (entry.has_equals) config.insert_or_assign(std::move(entry.key), std::move(entry.value));
  }
  return config;
}

std::string program_folder() {
  if (auto exe = platform::executable_path(); exe.ok()) {
    if (auto parent = platform::parent_folder(platform::kNativePathStyle, exe.value())) {
      return *parent;
    }
  }
  if (auto cwd = platform::current_folder(); cwd.ok()) return cwd.take();
  return ".";
}

std::vector<std::string> config_candidates(platform::PathStyle style,
                                           std::string_view program_folder) {
  std::vector<std::string> out;
  out.push_back(platform::join_path(style, program_folder, kConfigFileName));
  // Each installed path only on its own system: on Windows "/var/..." names
  // a folder of the current drive that any local user may create, and the
  // program would take its secret and folders from whoever made it.
  if (style == platform::PathStyle::kWindows) {
    out.emplace_back("C:\\CommuniGate Files\\Helpers\\quire-stamp\\quire-stamp.cfg");
  } else {
    out.emplace_back("/var/CommuniGate/Helpers/quire-stamp/quire-stamp.cfg");
  }
  return out;
}

ConfigProbe probe_config_candidates(const std::vector<std::string>& candidates) {
  ConfigProbe probe;
  bool used = false;
  for (const std::string& path : candidates) {
    CandidateOutcome& outcome = probe.candidates.emplace_back();
    outcome.path = path;
    if (used) continue;  // kNotTried
    if (!platform::path_exists(path)) {
      outcome.state = CandidateOutcome::State::kAbsent;
      continue;
    }
    outcome.state = CandidateOutcome::State::kSkipped;
    // The file names the secret and every folder written to: one that
    // another user could have planted or changed is not used.
    auto bytes = platform::read_trusted_file(path, SIZE_MAX);
    if (!bytes.ok()) {
      outcome.why = bytes.reason();
      continue;
    }
    auto text = decode_config_text(bytes.value());
    if (!text.ok()) {
      outcome.why = text.reason();
      continue;
    }
    outcome.state = CandidateOutcome::State::kUsed;
    probe.text = text.take();
    probe.config = parse_config(probe.text.text);
    used = true;
  }
  return probe;
}

ConfigProbe load_config(std::string_view program_folder) {
  return probe_config_candidates(config_candidates(platform::kNativePathStyle, program_folder));
}

}  // namespace config
