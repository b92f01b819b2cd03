// The entry point's logic: the command words, and the helper run in its
// fixed order (configuration, log, settings, rule arguments, message,
// recipients, summary).
//
// Failures: none leave this module. The helper run ends with exit status 0
// on every path (the server has no use for another), reports only through
// the log and writes nothing to standard output or standard error. The
// administrator's commands (check, preview) say what they found with their
// exit status.
#pragma once

#include <span>
#include <string>

#include "config/config.hpp"

namespace driver {

// The settings a helper run reads once, after the log is open.
struct RunSettings {
  std::string cgp_base_dir;
  std::string submitted_folder;
  std::string hmac_secret;
  std::string gateway_url;
};

// The settings as the helper run reads them from a configuration.
RunSettings read_run_settings(const config::Config& cfg);

// Runs the command the second entry names, or the helper run. Returns the
// exit status: the command's own, 0 for the helper run.
int dispatch(std::span<const std::string> args);

// The helper run.
void run_helper(std::span<const std::string> args);

}  // namespace driver
