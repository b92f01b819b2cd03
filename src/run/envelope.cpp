#include "run/envelope.hpp"

#include "base/text.hpp"

namespace run {

namespace {

// Whether `line` is "<letter> ..." for this envelope letter.
bool is_line_of(std::string_view line, char letter) {
  return line.size() >= 2 && line[0] == letter && line[1] == ' ';
}

// The text between the first "<" and the next ">", or nothing.
std::optional<std::string_view> address_in(std::string_view line) {
  const std::size_t open = line.find('<');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = line.find('>', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return line.substr(open + 1, close - open - 1);
}

// The length of the empty line that starts at `pos`, or 0.
std::size_t empty_line_at(std::string_view content, std::size_t pos) {
  if (pos < content.size() && content[pos] == '\n') return 1;
  if (pos + 1 < content.size() && content[pos] == '\r' && content[pos + 1] == '\n') return 2;
  return 0;
}

}  // namespace

Envelope split_envelope(std::string_view content) {
  Envelope out;
  out.message = content;
  if (content.size() < 2 || content[0] < 'A' || content[0] > 'Z' || content[1] != ' ') {
    return out;
  }
  bool seen_return_path = false;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t lf = content.find('\n', pos);
    if (lf == std::string_view::npos) lf = content.size();
    const std::string_view line = content.substr(pos, lf - pos);
    if (is_line_of(line, 'P') && !seen_return_path) {
      // Only the first P line counts, with or without an address.
      seen_return_path = true;
      if (const auto address = address_in(line)) out.return_path.emplace(*address);
    } else if (is_line_of(line, 'R')) {
      if (const auto address = address_in(line); address && !address->empty()) {
        out.recipients.emplace_back(*address);
      }
    }
    pos = lf + 1;
    if (const std::size_t empty = empty_line_at(content, pos); empty != 0) {
      out.size = pos + empty;
      out.message = content.substr(out.size);
      return out;
    }
  }
  // No empty line: everything was envelope.
  out.size = content.size();
  out.message = content.substr(content.size());
  return out;
}

std::optional<std::string> choose_return_path(const std::optional<std::string>& from_rule,
                                              const std::optional<std::string>& from_envelope) {
  const std::optional<std::string>& chosen = from_rule ? from_rule : from_envelope;
  if (!chosen || chosen->find_first_of("\r\n") != std::string::npos) return std::nullopt;
  return chosen;
}

std::string describe_envelope(const Envelope& envelope) {
  std::string out = "envelope: ";
  base::append_decimal(out, envelope.size);
  out.append(" bytes skipped, ");
  base::append_decimal(out, envelope.recipients.size());
  out.append(" R recipients found");
  return out;
}

}  // namespace run
