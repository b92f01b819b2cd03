#include "message/raw.hpp"

#include <cstring>

#include "base/text.hpp"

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

ContentType parse_content_type(std::string_view value) {
  ContentType result;
  std::size_t semi = value.find(';');
  result.media_type = base::ascii_fold(base::trim(value.substr(0, semi)));
  while (semi != std::string_view::npos) {
    const std::size_t start = semi + 1;
    semi = value.find(';', start);
    const std::string_view piece =
        value.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view param = base::trim(piece.substr(eq + 1));
    if (param.size() >= 2 && param.front() == '"' && param.back() == '"') {
      param = param.substr(1, param.size() - 2);
    }
    result.params.insert_or_assign(base::ascii_fold(base::trim(piece.substr(0, eq))),
                                   std::string(param));
  }
  return result;
}

}  // namespace message
