// The per-recipient step: one copy of the message for each recipient, with
// the footer and that recipient's signed link when the message can take one,
// without it otherwise. A recipient is lost only when its file cannot be
// written, and then it is logged at ERROR and counted in `fail`.
//
// Copies are written settings.write_threads at a time (spool/writer_pool.hpp)
// while everything reported about them (log lines, counts) keeps recipient
// order. At most kCopiesPerThread x write_threads rendered copies are held
// at once, whatever the number of recipients.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "main/run.hpp"
#include "spool/submission.hpp"

namespace driver {

struct Counts {
  std::size_t ok = 0;
  std::size_t fail = 0;
};

// Writes one copy per recipient, in order, into settings.submitted_folder
// through `fs`, which must allow settings.write_threads writers at once.
// Each recipient adds 1 to exactly one of the counts, and its log lines come
// after those of every recipient before it. The folder is synced at the end
// when at least one copy was written.
Counts process_recipients(std::span<const std::string> recipients, std::string_view message,
                          const RunSettings& settings, spool::SpoolFs& fs);

}  // namespace driver
