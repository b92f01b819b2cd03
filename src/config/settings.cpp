#include "config/settings.hpp"

#include <charconv>
#include <cstdint>

#include "base/text.hpp"

namespace config {

namespace {

void parse_cgp_base_dir(std::string_view v, platform::PathStyle style, Settings& out) {
  if (!v.empty()) {
    out.cgp_base_dir = std::string(v);
  } else {
    out.cgp_base_dir =
        style == platform::PathStyle::kWindows ? "C:\\CommuniGate Files" : "/var/CommuniGate";
  }
}
void parse_submitted_dir(std::string_view v, platform::PathStyle style, Settings& out) {
  out.submitted_folder =
      v.empty() ? platform::join_path(style, out.cgp_base_dir, "Submitted") : std::string(v);
}
// A value kept as the file sets it.
template <std::string Settings::*field>
void parse_text(std::string_view v, platform::PathStyle, Settings& out) {
  out.*field = std::string(v);
}
void parse_log_level(std::string_view v, platform::PathStyle, Settings& out) {
  out.log_level = log_threshold_of(v);
}
void parse_list_domains_setting(std::string_view v, platform::PathStyle, Settings& out) {
  out.hosted_domains = parse_list_domains(v);
}
void parse_one_click(std::string_view v, platform::PathStyle, Settings& out) {
  out.one_click_unsubscribe = base::ascii_iequals(v, "yes");
}
void parse_from_rewrite(std::string_view v, platform::PathStyle, Settings& out) {
  out.from_rewrite = rewrite_setting_of(v).value_or(FromRewrite::kNo);
}
void parse_from_rewrite_domains(std::string_view v, platform::PathStyle, Settings& out) {
  out.from_rewrite_domains = parse_list_domains(v);
}
void parse_write_threads(std::string_view v, platform::PathStyle, Settings& out) {
  out.write_threads = write_threads_of(v);
}

std::string effective_cgp_base_dir(const Settings& s, std::string_view) {
  return s.cgp_base_dir;
}
std::string effective_submitted(const Settings& s, std::string_view) {
  return s.submitted_folder;
}
std::string effective_log_dir(const Settings& s, std::string_view program_folder) {
  return s.log_dir.empty() ? std::string(program_folder) : s.log_dir;
}
std::string effective_log_level(const Settings& s, std::string_view) {
  return base::decimal(s.log_level);
}
std::string effective_write_threads(const Settings& s, std::string_view) {
  return base::decimal(s.write_threads);
}
std::string effective_one_click(const Settings& s, std::string_view) {
  return s.one_click_unsubscribe ? "yes" : "no";
}

std::string effective_from_rewrite(const Settings& s, std::string_view) {
  switch (s.from_rewrite) {
    case FromRewrite::kYes:
      return "yes";
    case FromRewrite::kAlways:
      return "always";
    case FromRewrite::kNo:
      break;
  }
  return "no";
}

// One key a row, so that each setting's change stays a row of its own.
constexpr SettingRow kRows[] = {
    {"cgp_base_dir", "C:\\CommuniGate Files or /var/CommuniGate", parse_cgp_base_dir,
     Shown::kEffective, KeyCheck::kBaseFolder, effective_cgp_base_dir},
    {"submitted_dir", "Submitted below cgp_base_dir", parse_submitted_dir, Shown::kEffective,
     KeyCheck::kSubmittedFolder, effective_submitted},
    {"hmac_secret", "empty: no footers", parse_text<&Settings::hmac_secret>, Shown::kSecret,
     KeyCheck::kSecret},
    {"gateway_url", "empty: no footers", parse_text<&Settings::gateway_url>, Shown::kAsSet,
     KeyCheck::kGateway},
    {"log_dir", "the program folder", parse_text<&Settings::log_dir>, Shown::kEffective,
     KeyCheck::kLogFile, effective_log_dir},
    {"log_level", "3", parse_log_level, Shown::kEffective, KeyCheck::kLogLevel,
     effective_log_level},
    {"footer_text_file", "empty: the built-in footer", parse_text<&Settings::footer_text_file>,
     Shown::kAsSet, KeyCheck::kTextTemplate},
    {"footer_html_file", "empty: the built-in footer", parse_text<&Settings::footer_html_file>,
     Shown::kAsSet, KeyCheck::kHtmlTemplate},
    {"footer_folder", "empty: no per-list templates", parse_text<&Settings::footer_folder>,
     Shown::kAsSet, KeyCheck::kFooterFolder},
    {"list_domains", "empty: every list", parse_list_domains_setting, Shown::kAsSet,
     KeyCheck::kListDomains},
    {"one_click_unsubscribe", "no", parse_one_click, Shown::kEffective, KeyCheck::kYesNo,
     effective_one_click},
    {"dkim_key_folder", "empty: copies are not signed", parse_text<&Settings::dkim_key_folder>,
     Shown::kAsSet, KeyCheck::kDkimKeys},
    {"write_threads", "8", parse_write_threads, Shown::kEffective, KeyCheck::kWriteThreads,
     effective_write_threads},
    {"dmarc_from_rewrite", "no", parse_from_rewrite, Shown::kEffective, KeyCheck::kFromRewrite,
     effective_from_rewrite},
    {"dmarc_from_rewrite_domains", "empty: none", parse_from_rewrite_domains, Shown::kAsSet,
     KeyCheck::kFromRewriteDomains},
};

}  // namespace

std::span<const SettingRow> setting_rows() {
  return kRows;
}

const SettingRow* find_setting(std::string_view key) {
  for (const SettingRow& row : kRows) {
    if (row.name == key) return &row;
  }
  return nullptr;
}

Settings read_settings(const Config& config, platform::PathStyle style) {
  Settings out;
  for (const SettingRow& row : kRows) row.parse(config_value(config, row.name), style, out);
  return out;
}

unsigned log_threshold_of(std::string_view v) {
  constexpr unsigned kDefault = 3;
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

unsigned write_threads_of(std::string_view value) {
  std::uint64_t n = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, n);
  if (value.empty() || ptr != end) return kDefaultWriteThreads;
  if (ec == std::errc::result_out_of_range) return kMaxWriteThreads;
  if (ec != std::errc() || n == 0) return kDefaultWriteThreads;
  return static_cast<unsigned>(std::min<std::uint64_t>(n, kMaxWriteThreads));
}

std::optional<FromRewrite> rewrite_setting_of(std::string_view value) {
  if (base::ascii_iequals(value, "no")) return FromRewrite::kNo;
  if (base::ascii_iequals(value, "yes")) return FromRewrite::kYes;
  if (base::ascii_iequals(value, "always")) return FromRewrite::kAlways;
  return std::nullopt;
}

std::vector<std::string> parse_list_domains(std::string_view value) {
  std::vector<std::string> domains;
  std::size_t pos = 0;
  const auto separator = [](char c) {
    return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  while (pos < value.size()) {
    while (pos < value.size() && separator(value[pos])) ++pos;
    std::size_t end = pos;
    while (end < value.size() && !separator(value[end])) ++end;
    if (end > pos) domains.push_back(base::ascii_fold(value.substr(pos, end - pos)));
    pos = end;
  }
  return domains;
}

}  // namespace config
