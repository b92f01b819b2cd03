#include "cli/commands.hpp"

#include "cli/check.hpp"
#include "cli/help.hpp"
#include "cli/preview.hpp"
#include "link/selftest.hpp"
#include "platform/platform.hpp"
#include "run/rule_args.hpp"
#include "run/run.hpp"

namespace cli {

namespace {

int print_help(const Invocation&) {
  platform::write_stdout(help_text());
  return 0;
}
int print_version(const Invocation&) {
  platform::write_stdout(version_text());
  return 0;
}
int selftest(const Invocation&) {
  link::run_selftest();
  return 0;
}
int check(const Invocation& call) {
  return run_check(call.program_folder, *call.probe, *call.settings, call.args);
}
int preview(const Invocation& call) {
  return run_preview(call.args, *call.settings);
}

// clang-format off
constexpr Command kCommands[] = {
    {"selftest", {}, "print a sample signature and link to compare with the gateway's",
     Needs::kNothing, selftest},
    {"version", {"-V", "--version"}, "print the version", Needs::kNothing, print_version},
    {"help", {"-h", "--help"}, "print this text", Needs::kNothing, print_help},
    {"check", {}, "report problems and warnings of the installation ([--list NAME])",
     Needs::kConfiguration, check},
    {"preview", {}, "print one recipient's copy as a run writes it (-r ADDRESS [-f FILE])",
     Needs::kConfiguration, preview},
};
// clang-format on

const Command* command_named(std::string_view word) {
  for (const Command& c : kCommands) {
    if (c.word == word || c.aliases[0] == word || c.aliases[1] == word) return &c;
  }
  return nullptr;
}

int run_command(const Command& command, std::span<const std::string> args) {
  Invocation call;
  call.args = args;
  if (command.needs == Needs::kNothing) return command.run(call);
  const std::string folder = config::program_folder();
  const config::ConfigProbe probe = config::load_config(folder);
  const config::Settings settings = config::read_settings(probe.config);
  call.program_folder = folder;
  call.probe = &probe;
  call.settings = &settings;
  return command.run(call);
}

}  // namespace

std::span<const Command> commands() {
  return kCommands;
}

int dispatch(std::span<const std::string> args) {
  if (args.size() >= 2 && !args[1].empty()) {
    if (const Command* command = command_named(args[1])) return run_command(*command, args);
  }
  // Started by hand at a terminal without a queue file, the run would wait
  // for a message to be typed; the server never starts it so.
  if (platform::stdin_is_terminal() && !run::parse_rule_args(args).queue_file) {
    platform::write_stderr(terminal_hint());
    return 0;
  }
  run::run_helper(args);
  return 0;
}

}  // namespace cli
