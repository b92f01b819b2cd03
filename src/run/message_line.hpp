// The INFO line that names the message of a helper run, written once before
// the run's first per-recipient line, so that one message and one
// subscriber can be followed through a log that many concurrent runs share
// (the pid is also in every copy's file name):
//   message {Message-ID or "(none)"} — {bytes} bytes, list {identity or "-"},
//   {"footer" or the reason}[, from rewritten ({domain}: {policy})],
//   {n} recipients, pid {pid}
//
// Failures: none; a message without a Message-ID or without a list identity
// gets the placeholders. Text taken from the message that holds a control
// character is written in the quoted form, so it cannot start a log line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "message/outline.hpp"
#include "platform/platform.hpp"

namespace run {

// The line for `message` (the message's own bytes, without any envelope),
// outlined as `outline`, handed over with `recipients` recipients. The
// outcome is "footer", or the outline's reason exactly as the run's WARN
// lines give it. The list is the identity the message names, also when it
// gets no footer, when it names one. `from_rewritten` is the note of a
// From rewrite (dmarc::from_rewritten_note), empty without one.
std::string message_line(std::string_view message, const message::Outline& outline,
                         std::size_t recipients, std::uint64_t pid = platform::process_id(),
                         std::string_view from_rewritten = {});

}  // namespace run
