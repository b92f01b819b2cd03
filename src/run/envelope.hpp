// The server's envelope at the head of a queue file. The server writes text
// lines before the message, each a capital letter, a space and the rest ("P"
// the return path, "R" one recipient, "S" the source, other letters delivery
// options; an address sits inside "<...>"), then an empty line, then the
// message. Taken as message bytes, the envelope would become every copy's
// header block and push the real header into the body.
//
// Failures: none. Content that does not start like an envelope is the message
// whole; content that starts like one but has no empty line is all envelope
// and leaves an empty message, which the run refuses to copy.
//
// Limits: none needed; one forward pass over the envelope's lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace run {

struct Envelope {
  // The message: what follows the envelope, or the whole content when there
  // is none. Points into the content split_envelope was given.
  std::string_view message;
  // Bytes of envelope before `message`, its empty line included; 0 when the
  // content has no envelope.
  std::size_t size = 0;
  // The address of the first "P" line; "" for "P <>" (the null sender).
  // Nothing when there is no "P" line or the first one holds no "<...>".
  std::optional<std::string> return_path;
  // The address of every "R" line, in order; "R <>" and "R" lines without
  // "<...>" add none. Not checked here: they go through the same refusals as
  // the rule's -r recipients.
  std::vector<std::string> recipients;
};

// Content is an envelope when byte 0 is "A".."Z" and byte 1 a space (no mail
// header line can start so); the envelope runs up to and including the first
// line that is exactly LF or CR LF. An address is the text between the first
// "<" of its line and the next ">".
[[nodiscard]] Envelope split_envelope(std::string_view content);

// The return path of the copies: the rule's (-p, already cleaned) when it gave
// one, else the envelope's. Nothing when neither has one, or when the one
// chosen holds a CR or LF: it would end the Return-Path line and start fields
// of the sender's choosing.
[[nodiscard]] std::optional<std::string> choose_return_path(
    const std::optional<std::string>& from_rule, const std::optional<std::string>& from_envelope);

// The DEBUG line "envelope: {} bytes skipped, {} R recipients found".
std::string describe_envelope(const Envelope& envelope);

}  // namespace run
