#include "message/raw.hpp"

#include <cstring>
#include <utility>

#include "base/text.hpp"
#include "message/parameters.hpp"

namespace message {

MessageSplit split_message(std::string_view message) {
  const std::size_t n = message.size();
  // Every blank line contains a line feed at a fixed place: LF LF and LF CR
  // LF start at it, CR LF CR LF one byte before it. Visiting the line feeds
  // in order therefore meets the blank lines in the order they start. An LF
  // line followed by a CR LF line is a blank line too: left inside the
  // header, it would end the copy's header before our marker as soon as the
  // line before it is rewritten with CR LF.
  std::size_t pos = 0;
  while (pos < n) {
    const void* hit = std::memchr(message.data() + pos, '\n', n - pos);
    if (hit == nullptr) break;
    const std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(hit) - message.data());
    if (lf + 1 < n && message[lf + 1] == '\n') return {lf, lf + 2};
    if (lf + 2 < n && message[lf + 1] == '\r' && message[lf + 2] == '\n') {
      if (lf >= 1 && message[lf - 1] == '\r') return {lf - 1, lf + 3};
      return {lf, lf + 3};
    }
    pos = lf + 1;
  }
  return {n, n};
}

namespace {

// The values of the fields called `name`, in order; the first only when
// `first_only`.
std::vector<std::string> field_values(std::string_view header_text, std::string_view name,
                                      bool first_only) {
  std::vector<std::string> values;
  bool in_match = false;
  std::size_t pos = 0;
  const std::size_t n = header_text.size();
  // The loop runs once more for a last piece without a line feed, including an
  // empty one; an empty line never matches and ends a found field anyway.
  while (pos <= n) {
    std::size_t lf = header_text.find('\n', pos);
    if (lf == std::string_view::npos) lf = n;
    std::string_view line = header_text.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = lf + 1;

    // A continuation line belongs to the field before it: "\tto:cc:..." in a
    // folded DKIM-Signature is never a To: field of its own.
    if (is_continuation_line(line)) {
      if (in_match) {
        values.back().push_back(' ');
        values.back().append(base::trim(line));
      }
      continue;
    }
    if (in_match && first_only) break;
    in_match = false;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (base::ascii_iequals(field_name_of(line), name)) {
      values.emplace_back(base::trim(line.substr(colon + 1)));
      in_match = true;
    }
  }
  return values;
}

bool is_generous_white_byte(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == '\0' || c == '\x85' || c == '\xA0';
}

}  // namespace

std::optional<std::string> find_header(std::string_view header_text, std::string_view name) {
  std::vector<std::string> values = field_values(header_text, name, true);
  if (values.empty()) return std::nullopt;
  return std::move(values.front());
}

std::vector<std::string> find_headers(std::string_view header_text, std::string_view name) {
  return field_values(header_text, name, false);
}

std::string_view field_name_of(std::string_view line) {
  if (is_continuation_line(line)) return {};
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  return name;
}

std::string_view removable_field_name_of(std::string_view line) {
  if (is_continuation_line(line)) return {};
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view name = line.substr(0, colon);
  // A whole UTF-8 character first: its last byte alone may be 0x85 or 0xA0.
  while (!name.empty()) {
    if (const std::size_t n = base::white_space_prefix(name)) {
      name.remove_prefix(n);
    } else if (is_generous_white_byte(name.front())) {
      name.remove_prefix(1);
    } else {
      break;
    }
  }
  while (!name.empty()) {
    if (const std::size_t n = base::white_space_suffix(name)) {
      name.remove_suffix(n);
    } else if (is_generous_white_byte(name.back())) {
      name.remove_suffix(1);
    } else {
      break;
    }
  }
  return name;
}

std::size_t count_fields(std::string_view header_block, std::string_view name) {
  std::size_t count = 0;
  for_each_line(header_block, [&](std::size_t start, std::size_t end) {
    const std::string_view line = header_block.substr(start, end - start);
    // Only a line that starts a field counts, also for an empty name.
    if (is_continuation_line(line) || line.find(':') == std::string_view::npos) return;
    if (base::ascii_iequals(field_name_of(line), name)) ++count;
  });
  return count;
}

namespace {

// One section of an RFC 2231 form: whether it is percent-encoded, and its
// value.
struct Section {
  bool extended;
  std::string value;
};

// Whether `name` is an RFC 2231 form ("name*", "name*N", "name*N*"); then
// its plain name and section.
bool rfc2231_form(std::string_view name, std::string_view& plain, std::size_t& number,
                  bool& extended) {
  const std::size_t star = name.find('*');
  if (star == std::string_view::npos || star == 0) return false;
  plain = name.substr(0, star);
  std::string_view rest = name.substr(star + 1);
  extended = rest.ends_with('*') || rest.empty();
  if (rest.ends_with('*')) rest.remove_suffix(1);
  number = 0;
  if (rest.size() > 9) return false;
  for (const char c : rest) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

}  // namespace

ContentType parse_content_type(std::string_view value) {
  ContentType result;
  const ScannedValue scanned = scan_parameters(value);
  result.media_type =
      base::ascii_fold(base::trim(without_comments(value.substr(0, scanned.type_end))));
  // The RFC 2231 forms of each name, joined once every piece is read; they
  // hold over a plain parameter of the same name.
  std::map<std::string, std::map<std::size_t, Section>> forms;
  for (const ScannedParameter& p : scanned.params) {
    std::string_view plain;
    std::size_t number = 0;
    bool extended = false;
    if (!rfc2231_form(p.name, plain, number, extended)) {
      result.params.insert_or_assign(p.name, p.value);
      continue;
    }
    forms[std::string(plain)].insert_or_assign(number, Section{extended, p.value});
  }
  for (const auto& [name, sections] : forms) {
    std::string joined;
    for (const auto& [number, section] : sections) {
      joined.append(section.extended ? decode_extended(section.value, number == 0) : section.value);
    }
    result.params.insert_or_assign(name, std::move(joined));
  }
  return result;
}

}  // namespace message
