#include "main/run.hpp"

#include <string_view>

#include "base/text.hpp"
#include "config/config.hpp"
#include "config/log.hpp"
#include "link/selftest.hpp"
#include "main/help.hpp"
#include "main/intake.hpp"
#include "main/recipients.hpp"
#include "main/rule_args.hpp"
#include "platform/platform.hpp"

namespace driver {

namespace {

using config::log_line;
using config::LogLevel;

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
  const std::string folder = config::program_folder();
  const config::Config cfg = config::load_config(folder);
  config::init_log(cfg, folder);

  RunSettings settings;
  settings.cgp_base_dir = config::cgp_base_dir(cfg);
  settings.submitted_folder = config::submitted_folder(cfg);
  settings.hmac_secret = std::string(config::config_value(cfg, "hmac_secret"));
  settings.gateway_url = std::string(config::config_value(cfg, "gateway_url"));
  settings.write_threads = spool::write_threads_setting(config::config_value(cfg, "write_threads"));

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

  const Counts counts =
      process_recipients(rule.recipients, *message, settings, spool::system_spool_fs());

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
