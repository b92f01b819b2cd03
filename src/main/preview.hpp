// The preview command: `quire-stamp preview -r ADDRESS [-f FILE]
// [-p RETURNPATH]` reads the configuration and the message as the helper run
// does (standard input without -f; a relative -f below cgp_base_dir) and
// writes to standard output exactly the bytes the helper run would write
// into that recipient's copy, made by the same calls (main/copies.hpp). One
// line on standard error says whether the copy got a footer, or why not.
//
// Failures: a wrong command line, a message that cannot be read and a
// recipient the run would refuse each get one line on standard error and no
// output. It writes no file and no log line.
#pragma once

#include <span>
#include <string>

namespace driver {

// Exit status: 0 when the copy was printed, 1 when there is no copy to
// print (the message cannot be read, the recipient is refused), 2 for a
// command line without exactly one recipient.
int run_preview(std::span<const std::string> args);

}  // namespace driver
