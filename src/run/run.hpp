// The helper run, in its fixed order: configuration, log, settings, rule
// arguments, message and its envelope, recipients, the run-level checks
// (prepare_run), copies (process_recipients), summary.
//
// Failures: none leave this module. The helper run ends with exit status 0
// on every path (the server has no use for another), reports only through
// the log and writes nothing to standard output or standard error. Running
// out of memory stops it with the one line run_progress() makes.
#pragma once

#include <span>
#include <string>

namespace run {

// The helper run for the command line `args`.
void run_helper(std::span<const std::string> args);

}  // namespace run
