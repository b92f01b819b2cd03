// The entry point's logic: the command words, and the helper run in its
// fixed order (configuration, log, settings, rule arguments, message,
// recipients, summary).
//
// Failures: none leave this module. Every path ends with exit status 0; the
// helper run reports only through the log and writes nothing to standard
// output or standard error.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "message/template.hpp"

namespace driver {

// The settings a helper run reads once, after the log is open.
struct RunSettings {
  std::string cgp_base_dir;
  std::string submitted_folder;
  std::string hmac_secret;
  std::string gateway_url;
  // The lists whose copies may get footers (`list_domains`); empty: all.
  std::vector<std::string> hosted_domains;
  // The footer templates for the message's list (RunFooters::for_list).
  std::function<message::FooterForms(std::string_view list_identity)> footers_for;
};

// Runs the command the second entry names, or the helper run. Returns the
// exit status (always 0).
int dispatch(std::span<const std::string> args);

// The helper run.
void run_helper(std::span<const std::string> args);

}  // namespace driver
