#include "dmarc/record.hpp"

#include "base/text.hpp"

namespace dmarc {

namespace {

bool is_wsp(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim_wsp(std::string_view s) {
  while (!s.empty() && is_wsp(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_wsp(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<Disposition> parse_disposition(std::string_view value) {
  if (base::ascii_iequals(value, "none")) return Disposition::kNone;
  if (base::ascii_iequals(value, "quarantine")) return Disposition::kQuarantine;
  if (base::ascii_iequals(value, "reject")) return Disposition::kReject;
  return std::nullopt;
}

// Cuts the next "name=value" off `rest` at ";"; false when nothing is left.
bool next_tag(std::string_view& rest, std::string_view& name, std::string_view& value) {
  if (rest.empty()) return false;
  const std::size_t semi = rest.find(';');
  const std::string_view spec = rest.substr(0, semi);
  rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
  const std::size_t eq = spec.find('=');
  if (eq == std::string_view::npos) {
    name = trim_wsp(spec);
    value = {};
  } else {
    name = trim_wsp(spec.substr(0, eq));
    value = trim_wsp(spec.substr(eq + 1));
  }
  return true;
}

}  // namespace

std::optional<Record> parse_record(std::string_view txt) {
  std::string_view rest = txt;
  std::string_view name;
  std::string_view value;
  // The version tag comes first, spelt exactly so.
  if (!next_tag(rest, name, value) || name != "v" || value != "DMARC1") return std::nullopt;
  Record record;
  bool have_p = false;
  while (next_tag(rest, name, value)) {
    if (name == "p" && !have_p) {
      have_p = true;
      record.p = parse_disposition(value).value_or(Disposition::kNone);
    } else if (name == "sp" && !record.sp) {
      record.sp = parse_disposition(value);
    } else if (name == "np" && !record.np) {
      record.np = parse_disposition(value);
    } else if (name == "psd" && !record.psd) {
      if (value == "y") record.psd = true;
      if (value == "n") record.psd = false;
    }
  }
  return record;
}

std::optional<Record> single_record(std::span<const std::string> txts) {
  std::optional<Record> found;
  int count = 0;
  for (const std::string& txt : txts) {
    if (std::optional<Record> r = parse_record(txt)) {
      found = *r;
      ++count;
    }
  }
  if (count != 1) return std::nullopt;
  return found;
}

std::string_view disposition_name(Disposition d) {
  switch (d) {
    case Disposition::kQuarantine:
      return "quarantine";
    case Disposition::kReject:
      return "reject";
    case Disposition::kNone:
      break;
  }
  return "none";
}

}  // namespace dmarc
