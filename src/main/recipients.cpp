#include "main/recipients.hpp"

namespace driver {

Counts process_recipients(std::span<const std::string> recipients, std::string_view,
                          const RunSettings&) {
  Counts c;
  c.fail = recipients.size();
  return c;
}

}  // namespace driver
