// The administrator's commands, in one table: each row has the word that
// names it (and its other spellings), the line the help shows for it, what
// the dispatcher loads before it runs, and its handler. A second entry that
// names no command starts the helper run, which the server's rule starts.
//
// Failures: none leave this module. A command's exit status is its own; the
// helper run ends with 0 on every path (the server has no use for another)
// and reports only through the log. A start by hand at a terminal without a
// queue file writes one line on standard error and runs nothing.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "config/settings.hpp"

namespace cli {

// What the dispatcher loads before a command's handler runs.
enum class Needs {
  kNothing,        // fixed texts and the built-in samples only
  kConfiguration,  // the configuration and its typed settings (never the log)
};

// What a handler is given: the whole command line and, for a command that
// needs the configuration, that configuration as a helper run reads it.
struct Invocation {
  std::span<const std::string> args;
  std::string_view program_folder;             // kConfiguration only
  const config::ConfigProbe* probe = nullptr;  // kConfiguration only
  const config::Settings* settings = nullptr;  // kConfiguration only
};

struct Command {
  std::string_view word;
  std::string_view aliases[2];   // other spellings; empty when unused
  std::string_view description;  // one line of the help, without its line end
  Needs needs;
  int (*run)(const Invocation&);  // returns the exit status
};

// Every command, in the order the help lists them.
std::span<const Command> commands();

// Runs the command the second entry names, or the helper run. Returns the
// exit status: the command's own, 0 for the helper run.
int dispatch(std::span<const std::string> args);

}  // namespace cli
