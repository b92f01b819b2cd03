#include "config/config.hpp"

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

Config parse_config(std::string_view text) {
  Config config;
  while (!text.empty()) {
    std::string_view line;
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      line = text;
      text = {};
    } else {
      line = text.substr(0, lf);
      text.remove_prefix(lf + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    line = base::trim(line);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = base::trim(line.substr(0, eq));
    const std::string_view value = base::trim(line.substr(eq + 1));
    config.insert_or_assign(lower_case_key(key), std::string(value));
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

LoadedConfig load_config_from(const std::vector<std::string>& candidates) {
  LoadedConfig loaded;
  loaded.candidates.reserve(candidates.size());
  bool found = false;
  for (const std::string& path : candidates) {
    CandidateOutcome& outcome = loaded.candidates.emplace_back();
    outcome.path = path;
    if (found) continue;  // kNotTried
    if (!platform::path_exists(path)) {
      outcome.status = CandidateStatus::kAbsent;
      continue;
    }
    auto text = platform::read_file(path);
    outcome.status = CandidateStatus::kSkipped;
    if (!text.ok()) {
      outcome.why = text.reason();
    } else if (!base::is_valid_utf8(text.value())) {
      outcome.why = kNotUtf8;
    } else {
      outcome.status = CandidateStatus::kUsed;
      loaded.config = parse_config(text.value());
      found = true;
    }
  }
  return loaded;
}

LoadedConfig load_config(std::string_view program_folder) {
  return load_config_from(config_candidates(platform::kNativePathStyle, program_folder));
}

unsigned log_threshold(const Config& config) {
  constexpr unsigned kDefault = 3;
  std::string_view v = config_value(config, "log_level");
  bool negative = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) return kDefault;
  // Accumulate the magnitude, refusing anything beyond the signed 64-bit range.
  constexpr unsigned long long kMaxPositive = 9223372036854775807ULL;
  const unsigned long long limit = negative ? kMaxPositive + 1 : kMaxPositive;
  unsigned long long magnitude = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return kDefault;
    const auto digit = static_cast<unsigned long long>(c - '0');
    if (magnitude > (limit - digit) / 10) return kDefault;
    magnitude = magnitude * 10 + digit;
  }
  // Two's complement low byte: -1 gives 255, 256 gives 0.
  const unsigned long long bits = negative ? (0ULL - magnitude) : magnitude;
  return static_cast<unsigned>(bits & 0xFFu);
}

std::string cgp_base_dir(platform::PathStyle style, const Config& config) {
  const std::string_view v = config_value(config, "cgp_base_dir");
  if (!v.empty()) return std::string(v);
  return style == platform::PathStyle::kWindows ? "C:\\CommuniGate Files" : "/var/CommuniGate";
}

std::string submitted_folder(platform::PathStyle style, const Config& config) {
  const std::string_view v = config_value(config, "submitted_dir");
  if (!v.empty()) return std::string(v);
  return platform::join_path(style, cgp_base_dir(style, config), "Submitted");
}

}  // namespace config
