#include "main/run.hpp"

#include <string_view>

#include "base/text.hpp"
#include "config/config.hpp"
#include "config/log.hpp"
#include "link/selftest.hpp"
#include "main/check.hpp"
#include "main/envelope.hpp"
#include "main/footers.hpp"
#include "main/gate.hpp"
#include "main/help.hpp"
#include "main/intake.hpp"
#include "main/preview.hpp"
#include "main/progress.hpp"
#include "main/recipients.hpp"
#include "main/rule_args.hpp"
#include "message/classify.hpp"
#include "platform/platform.hpp"

namespace driver {

namespace {

using config::log_line;
using config::LogLevel;

// "configuration {path} skipped: {why}" for each candidate that exists but
// cannot be used: without it an administrator's file saved in the wrong
// encoding would silently yield to another one, or to the defaults.
void log_skipped_candidates(const std::vector<config::CandidateOutcome>& candidates) {
  for (const config::CandidateOutcome& c : candidates) {
    if (c.state != config::CandidateOutcome::State::kSkipped) continue;
    std::string line = "configuration ";
    line.append(log_form(c.path));
    line.append(" skipped: ");
    line.append(log_form(c.why));
    log_line(LogLevel::kError, line);
  }
}

int print_help(std::span<const std::string>) {
  platform::write_stdout(help_text());
  return 0;
}
int print_version(std::span<const std::string>) {
  platform::write_stdout(version_text());
  return 0;
}
int selftest(std::span<const std::string>) {
  link::run_selftest();
  return 0;
}

struct Command {
  std::string_view word;
  int (*run)(std::span<const std::string> args);  // returns the exit status
};

constexpr Command kCommands[] = {
    {"help", print_help},       {"-h", print_help},    {"--help", print_help},
    {"version", print_version}, {"-V", print_version}, {"--version", print_version},
    {"selftest", selftest},     {"check", run_check},  {"preview", run_preview},
};

}  // namespace

int dispatch(std::span<const std::string> args) {
  if (args.size() >= 2) {
    for (const Command& c : kCommands) {
      if (args[1] == c.word) return c.run(args);
    }
  }
  // Started by hand at a terminal without a queue file, the run would wait
  // for a message to be typed; the server never starts it so.
  if (platform::stdin_is_terminal() && !parse_rule_args(args).queue_file) {
    platform::write_stderr(terminal_hint());
    return 0;
  }
  run_helper(args);
  return 0;
}

RunSettings read_run_settings(const config::Config& cfg) {
  RunSettings settings;
  settings.cgp_base_dir = config::cgp_base_dir(cfg);
  settings.submitted_folder = config::submitted_folder(cfg);
  settings.hmac_secret = std::string(config::config_value(cfg, "hmac_secret"));
  settings.gateway_url = std::string(config::config_value(cfg, "gateway_url"));
  settings.hosted_domains = message::parse_list_domains(config::config_value(cfg, "list_domains"));
  settings.one_click_unsubscribe =
      base::ascii_iequals(config::config_value(cfg, "one_click_unsubscribe"), "yes");
  settings.write_threads = spool::write_threads_setting(config::config_value(cfg, "write_threads"));
  return settings;
}

void run_helper(std::span<const std::string> args) {
  RunProgress& progress = run_progress();
  progress.prepare();
  const std::string folder = config::program_folder();
  const config::ConfigProbe loaded = config::load_config(folder);
  const config::Config& cfg = loaded.config;
  config::init_log(cfg, folder);
  log_skipped_candidates(loaded.candidates);

  RunSettings settings = read_run_settings(cfg);
  RunFooters footers(cfg, folder);
  settings.footers_for = [&footers](std::string_view list) { return footers.for_list(list); };

  if (config::log_enabled(LogLevel::kDebug)) log_line(LogLevel::kDebug, describe_args(args));
  const RuleArgs rule = parse_rule_args(args);
  if (config::log_enabled(LogLevel::kDebug)) log_line(LogLevel::kDebug, describe_rule_args(rule));
  progress.set_total(rule.recipients.size());

  const Intake content = read_message(rule.queue_file, settings.cgp_base_dir);
  const Envelope envelope = split_envelope(content.bytes);
  if (envelope.size != 0 && config::log_enabled(LogLevel::kDebug)) {
    log_line(LogLevel::kDebug, describe_envelope(envelope));
  }
  settings.return_path = choose_return_path(rule.return_path, envelope.return_path);
  // The envelope's R lines serve a rule with [FILE] alone (a list too long
  // for one command line); recipients on the command line always win.
  const std::vector<std::string>& recipients =
      rule.recipients.empty() ? envelope.recipients : rule.recipients;
  progress.set_total(recipients.size());

  if (recipients.empty()) {
    log_line(LogLevel::kError,
             "no recipients parsed from argv \xE2\x80\x94 nothing to do (Rule action likely "
             "missing [RCPT] prefix)");
    return;
  }

  Counts counts;
  if (const std::optional<std::string_view> refusal =
          message_refusal(envelope.message, content.complete)) {
    log_line(LogLevel::kError, *refusal);
    counts.fail = recipients.size();
  } else {
    counts = process_recipients(recipients, envelope.message, settings, spool::system_spool_fs());
  }

  std::string summary = "done: ";
  base::append_decimal(summary, recipients.size());
  summary.append(" recipients processed (");
  base::append_decimal(summary, counts.ok);
  summary.append(" ok, ");
  base::append_decimal(summary, counts.fail);
  summary.append(" fail)");
  log_line(LogLevel::kInfo, summary);
}

}  // namespace driver
