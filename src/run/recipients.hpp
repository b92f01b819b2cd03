// The per-recipient step of the helper run: one copy of the message for each
// recipient (render_recipient), with the footer and that recipient's signed
// link when the message can take one, without it otherwise. A recipient is
// lost only when its file cannot be written, and then it is logged at ERROR
// and counted in `fail`.
//
// Copies are written settings.write_threads at a time (spool/writer_pool.hpp)
// while everything reported about them (log lines, counts) keeps recipient
// order. At most kCopiesPerThread x write_threads rendered copies are held
// at once, whatever the number of recipients.
//
// Failures: running out of memory stops the run, on whichever thread it
// happens: the result is then kOutOfMemory, and no more copies are made.
#pragma once

#include <cstddef>

#include "base/result.hpp"
#include "config/settings.hpp"
#include "run/pipeline.hpp"
#include "spool/submission.hpp"

namespace run {

struct Counts {
  std::size_t ok = 0;
  std::size_t fail = 0;
};

// Writes one copy per recipient of `prepared` (which has no refusal), in
// order, into settings.submitted_folder through `fs`, which must allow
// settings.write_threads writers at once. Logs the run's message line
// first. Each recipient adds 1 to exactly one of the counts, and its log
// lines come after those of every recipient before it. The folder is synced
// at the end when at least one copy was written. Declines with
// base::Code::kOutOfMemory when memory ran out; the copies renamed into
// place by then are whole, and run_progress() counts them.
[[nodiscard]] base::Result<Counts> process_recipients(const PreparedRun& prepared,
                                                      const config::Settings& settings,
                                                      spool::SpoolFs& fs);

}  // namespace run
