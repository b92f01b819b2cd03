#include "cli/check_values.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/text.hpp"
#include "config/log_form.hpp"
#include "config/settings.hpp"

namespace cli {

namespace {

std::string on_line(const config::ConfigEntry& entry) {
  std::string out = "line ";
  base::append_decimal(out, entry.line);
  out.append(": ");
  return out;
}

bool is_quote(char c) {
  return c == '"' || c == '\'';
}

}  // namespace

bool is_log_level_number(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::size_t key_distance(std::string_view a, std::string_view b, std::size_t cap) {
  const std::size_t longer = std::max(a.size(), b.size());
  if (longer - std::min(a.size(), b.size()) > cap) return cap + 1;
  // Three rows of the edit table: two back for a swap, one back, this one.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    std::size_t row_min = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t d = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d = std::min(d, before[j - 2] + 1);
      }
      row[j] = d;
      row_min = std::min(row_min, d);
    }
    // Every later row is at least the smallest entry of this one.
    if (row_min > cap) return cap + 1;
    std::swap(before, previous);
    std::swap(previous, row);
  }
  return std::min(previous[b.size()], cap + 1);
}

std::optional<std::string_view> nearest_known_key(std::string_view key) {
  std::optional<std::string_view> best;
  std::size_t best_distance = kMaxKeyDistance + 1;
  for (const config::SettingRow& known : config::setting_rows()) {
    const std::size_t d = key_distance(key, known.name, kMaxKeyDistance);
    if (d < best_distance) {
      best = known.name;
      best_distance = d;
    }
  }
  return best;
}

std::string shown_value(std::string_view value) {
  if (value.empty()) return "empty";
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return config::quoted_form(value);
  }
  return std::string(value);
}

void check_value_shape(const config::ConfigEntry& entry, Findings& out) {
  const std::string_view written = entry.written;
  const std::string_view value = entry.value;
  if (written.empty()) return;
  const bool unquoted = value.size() != written.size();
  const std::string of_key = " of " + entry.key;
  if (!unquoted && written.find(" #") != std::string_view::npos) {
    out.warning(on_line(entry) + "the value" + of_key +
                " holds \" #\", but a remark must be on a line of its own: the value runs to "
                "the end of the line");
    return;
  }
  if (unquoted) {
    out.warning(on_line(entry) + "the double quotes around the value" + of_key +
                " were removed; the value is the text between them");
  }
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    out.warning(on_line(entry) + "the value" + of_key +
                " is in single quotes, which stay part of it (only double quotes are removed)");
    return;
  }
  const bool starts = !value.empty() && is_quote(value.front());
  const bool ends = !value.empty() && is_quote(value.back());
  if (starts || ends) {
    std::string text = on_line(entry) + "the value" + of_key;
    text.append(unquoted ? " still " : " ");
    text.append(starts && ends ? "starts and ends" : starts ? "starts" : "ends");
    text.append(" with a quotation mark, which stays part of the value");
    out.warning(std::move(text));
  }
}

void check_gateway_url(std::string_view url, Findings& out) {
  if (url.empty()) return;
  const std::size_t before = out.all().size();
  if (url.find('?') != std::string_view::npos) {
    out.problem("gateway_url holds \"?\", so every link gets a second \"?\" and none verifies");
  }
  if (url.find('#') != std::string_view::npos) {
    out.problem(
        "gateway_url holds \"#\", so the list, the address and the signature never reach "
        "the gateway");
  }
  if (base::ascii_istarts_with(url, "http://")) {
    out.warning("gateway_url starts with http://, so the signed links travel unencrypted");
  } else if (!base::ascii_istarts_with(url, "https://")) {
    out.problem(
        "gateway_url does not start with https://, so the links in the footers do not open");
  }
  if (out.all().size() == before) out.fact("gateway_url starts with https:// and holds no ? or #");
}

void check_log_level(const config::ConfigEntry& entry, Findings& out) {
  if (entry.value.empty()) return;
  if (!is_log_level_number(entry.value)) {
    out.warning(on_line(entry) + "log_level " + config::quoted_form(entry.value) +
                " is not a whole number, so level 3 is used");
    return;
  }
  // 0 to 255 are taken as they are; anything else by a rule nobody means.
  std::string_view digits = entry.value;
  const bool negative = digits.front() == '-';
  if (digits.front() == '+' || negative) digits.remove_prefix(1);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  unsigned number = 256;
  if (digits.size() <= 3)
    (void)std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if ((negative && digits != "0") || number > 255) {
    std::string text = on_line(entry) + "log_level " + entry.value + " counts as ";
    base::append_decimal(text, config::log_threshold_of(entry.value));
    text.append(": only the numbers 0 to 255 are taken as they are");
    out.warning(std::move(text));
  }
}

}  // namespace cli
