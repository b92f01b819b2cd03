#include "main/run.hpp"

#include <string_view>

#include "base/text.hpp"
#include "config/config.hpp"
#include "config/log.hpp"
#include "link/selftest.hpp"
#include "main/check.hpp"
#include "main/help.hpp"
#include "main/intake.hpp"
#include "main/preview.hpp"
#include "main/recipients.hpp"
#include "main/rule_args.hpp"
#include "platform/platform.hpp"

namespace driver {

namespace {

using config::log_line;
using config::LogLevel;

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
  run_helper(args);
  return 0;
}

RunSettings read_run_settings(const config::Config& cfg) {
  RunSettings settings;
  settings.cgp_base_dir = config::cgp_base_dir(cfg);
  settings.submitted_folder = config::submitted_folder(cfg);
  settings.hmac_secret = std::string(config::config_value(cfg, "hmac_secret"));
  settings.gateway_url = std::string(config::config_value(cfg, "gateway_url"));
  return settings;
}

void run_helper(std::span<const std::string> args) {
  const std::string folder = config::program_folder();
  const config::Config cfg = config::load_config(folder);
  config::init_log(cfg, folder);

  const RunSettings settings = read_run_settings(cfg);

  if (config::log_enabled(LogLevel::kDebug)) log_line(LogLevel::kDebug, describe_args(args));
  const RuleArgs rule = parse_rule_args(args);
  if (config::log_enabled(LogLevel::kDebug)) log_line(LogLevel::kDebug, describe_rule_args(rule));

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
