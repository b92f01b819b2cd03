// How far the helper run has come, kept where the entry point's last resort
// can read it after the stack is gone: when memory runs out
// (std::bad_alloc), the run stops with one ERROR line that names how many
// recipients were handled, so the administrator knows who got no copy.
//
// Failures: none. The line's room is reserved before the run needs memory,
// and writing it never throws.
#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace driver {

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

// Counts one recipient for `progress` when the scope it guards ends
// normally, whichever way that is (a refusal, a failed write, a copy), and
// not when an exception leaves it: the recipient whose copy ran out of
// memory was not handled.
class RecipientStep {
 public:
  explicit RecipientStep(RunProgress& progress)
      : progress_(progress), exceptions_(std::uncaught_exceptions()) {}
  ~RecipientStep() {
    if (std::uncaught_exceptions() == exceptions_) progress_.count_one();
  }
  RecipientStep(const RecipientStep&) = delete;
  RecipientStep& operator=(const RecipientStep&) = delete;

 private:
  RunProgress& progress_;
  int exceptions_;
};

}  // namespace driver
