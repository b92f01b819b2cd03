#include "run/progress.hpp"

#include <string_view>

#include "base/text.hpp"
#include "config/log.hpp"

namespace run {

namespace {

// The dash is U+2014, as in the program's other lines.
constexpr std::string_view kStopped = "out of memory \xE2\x80\x94 run stopped after ";
// Room for the text and two numbers of 20 digits.
constexpr std::size_t kMessageRoom = kStopped.size() + 64;

}  // namespace

void RunProgress::prepare() {
  message_.reserve(kMessageRoom);
  line_.reserve(kMessageRoom + config::kLogLineOverhead);
}

std::string_view RunProgress::out_of_memory_message() {
  message_.clear();  // keeps the capacity
  message_.append(kStopped);
  base::append_decimal(message_, done_);
  message_.append(" of ");
  base::append_decimal(message_, total_);
  message_.append(" recipients");
  return message_;
}

void RunProgress::log_out_of_memory() noexcept {
  try {
    config::log_line_in(line_, config::LogLevel::kError, out_of_memory_message());
  } catch (...) {
    // Nothing is left to report with.
  }
}

RunProgress& run_progress() {
  static RunProgress progress;
  return progress;
}

}  // namespace run
