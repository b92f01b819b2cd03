#include "main/run.hpp"

#include <string_view>

#include "base/text.hpp"
#include "config/config.hpp"
#include "config/log.hpp"
#include "link/selftest.hpp"
#include "main/footers.hpp"
#include "main/help.hpp"
#include "main/intake.hpp"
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
    if (c.status != config::CandidateStatus::kSkipped) continue;
    std::string line = "configuration ";
    line.append(log_form(c.path));
    line.append(" skipped: ");
    line.append(log_form(c.why));
    log_line(LogLevel::kError, line);
  }
}

void print_help() {
  platform::write_stdout(help_text());
}
void print_version() {
  platform::write_stdout(version_text());
}

struct Command {
  std::string_view word;
  void (*run)();
};

constexpr Command kCommands[] = {
    {"help", print_help},
    {"-h", print_help},
    {"--help", print_help},
    {"version", print_version},
    {"-V", print_version},
    {"--version", print_version},
    {"selftest", link::run_selftest},
};

}  // namespace

int dispatch(std::span<const std::string> args) {
  if (args.size() >= 2) {
    for (const Command& c : kCommands) {
      if (args[1] == c.word) {
        c.run();
        return 0;
      }
    }
  }
  run_helper(args);
  return 0;
}

void run_helper(std::span<const std::string> args) {
  RunProgress& progress = run_progress();
  progress.prepare();
  const std::string folder = config::program_folder();
  const config::LoadedConfig loaded = config::load_config(folder);
  const config::Config& cfg = loaded.config;
  config::init_log(cfg, folder);
  log_skipped_candidates(loaded.candidates);

  RunSettings settings;
  settings.cgp_base_dir = config::cgp_base_dir(cfg);
  settings.submitted_folder = config::submitted_folder(cfg);
  settings.hmac_secret = std::string(config::config_value(cfg, "hmac_secret"));
  settings.gateway_url = std::string(config::config_value(cfg, "gateway_url"));
  settings.hosted_domains = message::parse_list_domains(config::config_value(cfg, "list_domains"));
  RunFooters footers(cfg, folder);
  settings.footers_for = [&footers](std::string_view list) { return footers.for_list(list); };

  if (config::log_enabled(LogLevel::kDebug)) log_line(LogLevel::kDebug, describe_args(args));
  const RuleArgs rule = parse_rule_args(args);
  if (config::log_enabled(LogLevel::kDebug)) log_line(LogLevel::kDebug, describe_rule_args(rule));
  progress.set_total(rule.recipients.size());

  const std::optional<std::string> message = read_message(rule.queue_file, settings.cgp_base_dir);
  if (!message) return;

  if (rule.recipients.empty()) {
    log_line(LogLevel::kError,
             "no recipients parsed from argv \xE2\x80\x94 nothing to do (Rule action likely "
             "missing [RCPT] prefix)");
    return;
  }

  const Counts counts = process_recipients(rule.recipients, *message, settings);

  std::string summary = "done: ";
  base::append_decimal(summary, rule.recipients.size());
  summary.append(" recipients processed (");
  base::append_decimal(summary, counts.ok);
  summary.append(" ok, ");
  base::append_decimal(summary, counts.fail);
  summary.append(" fail)");
  log_line(LogLevel::kInfo, summary);
}

}  // namespace driver
