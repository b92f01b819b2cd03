#include "message/raw.hpp"

#include <cstring>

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

std::optional<std::string> find_header(std::string_view header_text, std::string_view name) {
  std::optional<std::string> value;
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

    if (value.has_value()) {
      if (line.empty() || (line.front() != ' ' && line.front() != '\t')) break;
      value->push_back(' ');
      value->append(base::trim(line));
      continue;
    }
    // A continuation line belongs to the field before it: "\tto:cc:..." in a
    // folded DKIM-Signature is never a To: field of its own.
    if (line.empty() || line.front() == ' ' || line.front() == '\t') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (base::ascii_iequals(base::trim(line.substr(0, colon)), name)) {
      value.emplace(base::trim(line.substr(colon + 1)));
    }
  }
  return value;
}

std::string_view field_name_of(std::string_view line, bool utf8) {
  if (is_continuation_line(line)) return {};
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  const std::string_view raw = line.substr(0, colon);
  return utf8 ? base::trim(raw) : base::trim_ascii(raw);
}

std::size_t count_fields(std::string_view header_block, std::string_view name) {
  std::size_t count = 0;
  for_each_line(header_block, [&](std::size_t start, std::size_t end) {
    const std::string_view line = header_block.substr(start, end - start);
    if (base::ascii_iequals(field_name_of(line, false), name)) ++count;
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
