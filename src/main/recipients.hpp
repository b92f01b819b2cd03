// The per-recipient step: one copy of the message for each recipient, with
// the footer and that recipient's signed link when the message can take one,
// without it otherwise. A recipient is lost only when its file cannot be
// written, and then it is logged at ERROR and counted in `fail`.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "main/run.hpp"

namespace driver {

struct Counts {
  std::size_t ok = 0;
  std::size_t fail = 0;
};

// Writes one copy per recipient, in order, into settings.submitted_folder.
// Each recipient adds 1 to exactly one of the counts.
Counts process_recipients(std::span<const std::string> recipients, std::string_view message,
                          const RunSettings& settings);

}  // namespace driver
