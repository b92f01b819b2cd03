#include "main/mailbox.hpp"

namespace driver {

std::optional<std::string_view> recipient_refusal(std::string_view recipient) {
  // A line break would start header fields of the sender's choosing (more
  // recipients), and in the log it would forge lines.
  if (recipient.find_first_of("\r\n") != std::string_view::npos) {
    return "recipient refused: address holds a line break";
  }
  return std::nullopt;
}

}  // namespace driver
