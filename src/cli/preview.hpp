// The preview command: `quire-stamp preview -r ADDRESS [-f FILE]
// [-p RETURNPATH]` reads the message as the helper run does (standard input
// without -f; a relative -f below cgp_base_dir), prepares it with the run's
// own step (run/pipeline.hpp) and writes to standard output exactly the
// bytes the helper run would write into that recipient's copy, rendered by
// the run's own per-recipient step. One line on standard error says whether
// the copy got a footer, or why not; a message or recipient the run would
// refuse gets that refusal instead, and no output.
//
// Failures: a wrong command line, a message that cannot be read and a
// message or recipient the run would refuse each get one line on standard
// error and no output. It writes no file and no log line.
#pragma once

#include <span>
#include <string>

#include "config/settings.hpp"

namespace cli {

// Exit status: 0 when the copy was printed, 1 when there is no copy to
// print (the message cannot be read, the run refuses the message or the
// recipient, memory ran out), 2 for a command line without exactly one
// recipient.
int run_preview(std::span<const std::string> args, const config::Settings& settings);

}  // namespace cli
