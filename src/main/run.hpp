// The entry point's logic: the command words, and the helper run in its
// fixed order (configuration, log, settings, rule arguments, message,
// recipients, summary).
//
// Failures: none leave this module. Every path ends with exit status 0; the
// helper run reports only through the log and writes nothing to standard
// output or standard error.
#pragma once

#include <span>
#include <string>

#include "spool/writer_pool.hpp"

namespace driver {

// The settings a helper run reads once, after the log is open.
struct RunSettings {
  std::string cgp_base_dir;
  std::string submitted_folder;
  std::string hmac_secret;
  std::string gateway_url;
  // Copies written at once: the `write_threads` setting.
  unsigned write_threads = spool::kDefaultWriteThreads;
};

// Runs the command the second entry names, or the helper run. Returns the
// exit status (always 0).
int dispatch(std::span<const std::string> args);

// The helper run.
void run_helper(std::span<const std::string> args);

}  // namespace driver
