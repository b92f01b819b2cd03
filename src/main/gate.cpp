#include "main/gate.hpp"

#include "base/text.hpp"
#include "message/marker.hpp"
#include "message/raw.hpp"

namespace driver {

namespace {

constexpr std::string_view kEmptyMessage =
    "message is empty or has no header \xE2\x80\x94 no copies written (does the rule pass "
    "[FILE]?)";
constexpr std::string_view kMailLoop =
    "mail loop \xE2\x80\x94 the message already carries X-Quill-Injected twice; is the rule's "
    "second condition missing?";

// Calls `visit` with the name part (before the first colon) of every
// non-continuation line of the header block that has a colon.
template <class Visit>
void for_each_field_name(std::string_view header_block, Visit visit) {
  std::size_t pos = 0;
  while (pos < header_block.size()) {
    std::size_t lf = header_block.find('\n', pos);
    if (lf == std::string_view::npos) lf = header_block.size();
    const std::string_view line = header_block.substr(pos, lf - pos);
    pos = lf + 1;
    if (line.empty() || line.front() == ' ' || line.front() == '\t') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!visit(line.substr(0, colon))) return;
  }
}

// A message whose first line is empty has an empty header whatever follows:
// every reader ends the header there, so fields further down are body.
std::string_view header_block_of(std::string_view message) {
  if (message.starts_with('\n') || message.starts_with("\r\n")) return {};
  return message.substr(0, message::split_message(message).header_end);
}

}  // namespace

bool has_header_field(std::string_view header_block) {
  bool found = false;
  for_each_field_name(header_block, [&](std::string_view) {
    found = true;
    return false;
  });
  return found;
}

std::size_t count_marker_fields(std::string_view header_block) {
  std::size_t count = 0;
  for_each_field_name(header_block, [&](std::string_view name) {
    if (base::ascii_iequals(base::trim_ascii(name), message::kMarkerName)) ++count;
    return true;
  });
  return count;
}

std::optional<std::string_view> message_refusal(std::string_view message, bool complete) {
  const std::string_view header = header_block_of(message);
  if (!complete || !has_header_field(header)) return kEmptyMessage;
  if (count_marker_fields(header) >= 2) return kMailLoop;
  return std::nullopt;
}

}  // namespace driver
