// Fuzzes the queue file envelope and the run-level checks that follow it.
//
// Invariants: split_envelope gives a message that is the content's tail and
// an envelope size that accounts for the rest; content that does not start
// with a capital letter and a space has no envelope, other content's envelope
// ends just after the first line that is exactly LF or CR LF (or at the end);
// every address taken holds no LF and no ">", no recipient is empty, and
// there are no more recipients than "R " lines; the return path chosen holds
// no CR or LF; message_refusal refuses every cut read and every message
// whose header block has no field, and the marker count never exceeds the
// header's lines.
//
// Limits: kMaxInput bytes of input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "message/gate.hpp"
#include "run/envelope.hpp"

#include "fuzz_support.hpp"

namespace {

using fuzz_support::ExactBytes;
using fuzz_support::require;

// One pass over the envelope and one over the header block; 64 KiB hold
// thousands of lines of either.
constexpr std::size_t kMaxInput = 65536;

// Where the envelope ends, read as plainly as the rules are written.
std::size_t reference_size(std::string_view c) {
  if (c.size() < 2 || c[0] < 'A' || c[0] > 'Z' || c[1] != ' ') return 0;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i] != '\n') continue;
    const std::size_t line_length = i - line_start;
    const bool empty = line_length == 0 || (line_length == 1 && c[line_start] == '\r');
    if (empty) return i + 1;
    line_start = i + 1;
  }
  return c.size();
}

std::size_t count_lines_starting(std::string_view text, std::string_view start) {
  std::size_t n = text.starts_with(start) ? 1 : 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && text.substr(i + 1).starts_with(start)) ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return -1;
  const ExactBytes bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view content = bytes.view();

  const run::Envelope e = run::split_envelope(content);
  require(e.size + e.message.size() == content.size(), "envelope and message are the content");
  require(e.message.data() == content.data() + e.size, "the message is the content's tail");
  require(e.size == reference_size(content), "the envelope ends after its first empty line");
  const std::string_view envelope = content.substr(0, e.size);
  require(e.recipients.size() <= count_lines_starting(envelope, "R "),
          "at most one recipient per R line");
  for (const std::string& r : e.recipients) {
    require(!r.empty(), "no empty recipient");
    require(r.find_first_of("\n>") == std::string::npos, "a recipient lies inside <...>");
  }
  if (e.return_path) {
    require(e.return_path->find_first_of("\n>") == std::string::npos,
            "the return path lies inside <...>");
    require(count_lines_starting(envelope, "P ") > 0, "a return path comes from a P line");
  }
  const auto chosen = run::choose_return_path(std::nullopt, e.return_path);
  if (chosen) require(chosen->find_first_of("\r\n") == std::string::npos, "no line break");

  require(message::message_refusal(e.message, false).has_value(), "a cut read is refused");
  const auto refusal = message::message_refusal(e.message, true);
  const std::size_t lf_count =
      static_cast<std::size_t>(std::count(e.message.begin(), e.message.end(), '\n'));
  require(message::count_marker_fields(e.message) <= lf_count + 1, "a marker per line at most");
  if (!message::has_header_field(e.message)) require(refusal.has_value(), "no field: refused");
  return 0;
}
