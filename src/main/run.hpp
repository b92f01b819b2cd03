// The entry point's logic: the command words, and the helper run in its
// fixed order (configuration, log, settings, rule arguments, message and its
// envelope, recipients, the run-level checks, copies, summary).
//
// Failures: none leave this module. The helper run ends with exit status 0
// on every path (the server has no use for another), reports only through
// the log and writes nothing to standard output or standard error. The
// administrator's commands (check, preview) say what they found with their
// exit status; a start by hand at a terminal without a queue file writes one
// line on standard error and runs nothing.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "message/template.hpp"

#include "spool/writer_pool.hpp"

namespace driver {

// The settings a helper run reads once, after the log is open.
struct RunSettings {
  std::string cgp_base_dir;
  std::string submitted_folder;
  std::string hmac_secret;
  std::string gateway_url;
  // The lists whose copies may get footers (`list_domains`); empty: all.
  std::vector<std::string> hosted_domains;
  // The envelope sender for every copy, as choose_return_path decides it
  // after the message is read: the -p value, else the queue file envelope's
  // first P address; "" is the null sender. Nothing when there is none. The
  // copies begin with "Return-Path: <...>" from it.
  std::optional<std::string> return_path;
  // `one_click_unsubscribe = yes`: copies with a footer carry the
  // List-Unsubscribe pair (RFC 8058) with their own link.
  bool one_click_unsubscribe = false;
  // The footer templates for the message's list (RunFooters::for_list).
  std::function<message::FooterForms(std::string_view list_identity)> footers_for;
  // Copies written at once: the `write_threads` setting.
  unsigned write_threads = spool::kDefaultWriteThreads;
};

// The settings as the helper run reads them from a configuration.
RunSettings read_run_settings(const config::Config& cfg);

// Runs the command the second entry names, or the helper run. Returns the
// exit status: the command's own, 0 for the helper run.
int dispatch(std::span<const std::string> args);

// The helper run.
void run_helper(std::span<const std::string> args);

}  // namespace driver
