// How far the helper run has come, kept where the run and the entry point's
// last resort can read it after the run's memory is released: when memory
// runs out (on a writer thread, while a link is signed, or std::bad_alloc in
// the run's own thread), the run stops with one ERROR line that names how
// many recipients were handled, so the administrator knows who got no copy.
//
// Failures: none. The line's room is reserved before the run needs memory,
// and writing it never throws.
#pragma once

#include <cstddef>
#include <string>

namespace run {

class RunProgress {
 public:
  // Reserves the room of the out-of-memory line. Called once, early.
  void prepare();
  // The number of recipients the run was given.
  void set_total(std::size_t total) { total_ = total; }
  // One more recipient handled (its copy written, or its failure counted).
  void count_one() { ++done_; }

  std::size_t done() const { return done_; }
  std::size_t total() const { return total_; }

  // The message "out of memory — run stopped after {n} of {m} recipients",
  // built in the room prepare() reserved.
  std::string_view out_of_memory_message();
  // Writes that message to the log at ERROR. Never throws: with no memory
  // left even for the time stamp, the line is lost.
  void log_out_of_memory() noexcept;

 private:
  std::size_t done_ = 0;
  std::size_t total_ = 0;
  std::string message_;
  std::string line_;
};

// The run's one progress record.
RunProgress& run_progress();

}  // namespace run
