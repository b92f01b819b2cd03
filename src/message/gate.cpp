#include "message/gate.hpp"

#include "base/text.hpp"
#include "message/marker.hpp"
#include "message/raw.hpp"

namespace message {

namespace {

constexpr std::string_view kEmptyMessage =
    "message is empty or has no header \xE2\x80\x94 no copies written (does the rule pass "
    "[FILE]?)";
constexpr std::string_view kMailLoop =
    "mail loop \xE2\x80\x94 the message already carries X-Quill-Injected twice; is the rule's "
    "second condition missing?";

// A message whose first line is empty has an empty header whatever follows:
// every reader ends the header there, so fields further down are body.
std::string_view header_block_of(std::string_view message) {
  if (message.starts_with('\n') || message.starts_with("\r\n")) return {};
  return message.substr(0, message::split_message(message).header_end);
}

}  // namespace

bool has_header_field(std::string_view header_block) {
  // A line that starts a field: not a continuation, and with a colon.
  bool found = false;
  message::for_each_line(header_block, [&](std::size_t start, std::size_t end) {
    const std::string_view line = header_block.substr(start, end - start);
    if (!message::is_continuation_line(line) && line.find(':') != std::string_view::npos) {
      found = true;
    }
  });
  return found;
}

std::size_t count_marker_fields(std::string_view header_block) {
  return message::count_fields(header_block, message::kMarkerName);
}

std::optional<std::string_view> message_refusal(std::string_view message, bool complete) {
  const std::string_view header = header_block_of(message);
  if (!complete || !has_header_field(header)) return kEmptyMessage;
  if (count_marker_fields(header) >= 2) return kMailLoop;
  return std::nullopt;
}

}  // namespace message
