// Fuzzes the author of a message, the From rewrite and the DMARC record
// parser.
//
// Invariants: the replacement From field is one field (every line break in
// it but the last is followed by a blank, so no name can start a field of
// its own), ends with the header's line end and reads back as a mailbox at
// the list address; the rewritten header holds exactly one X-Original-From
// field when the message has a From field, none otherwise; parse_record
// accepts only strings that start with the version tag.
//
// Limits: kMaxInput bytes of input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "dmarc/record.hpp"
#include "message/author.hpp"
#include "message/from_rewrite.hpp"
#include "message/raw.hpp"

#include "fuzz_support.hpp"

namespace {

using fuzz_support::ExactBytes;
using fuzz_support::require;

// A constant number of passes over the header; 64 KiB hold hundreds of
// folded fields.
constexpr std::size_t kMaxInput = 65536;
constexpr std::string_view kList = "news@lists.example.org";

void check_field(std::string_view field, std::string_view line_end) {
  require(
      field.size() >= line_end.size() && field.substr(field.size() - line_end.size()) == line_end,
      "From field ends with the line end");
  for (std::size_t i = field.find('\n'); i + 1 < field.size(); i = field.find('\n', i + 1)) {
    require(field[i + 1] == ' ' || field[i + 1] == '\t', "From field is one field");
  }
  require(field.find('\r') == std::string_view::npos || line_end == "\r\n",
          "no CR in an LF header");
  const base::Result<message::Author> back =
      message::parse_author(field.substr(5, field.size() - 5 - line_end.size()));
  require(back.ok() && back.value().address == kList, "From reads back as the list address");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const ExactBytes input(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view bytes = input.view();

  if (const auto record = dmarc::parse_record(bytes)) {
    require(bytes.substr(0, 1) == "v" || bytes.substr(0, 1) == " " || bytes.substr(0, 1) == "\t",
            "a record starts with the version tag");
  }
  // Header blocks as the copies carry them: valid UTF-8, whole lines.
  if (!base::is_valid_utf8(bytes)) return 0;
  std::string header(bytes);
  if (!header.empty() && header.back() != '\n') header += '\n';
  const bool crlf = header.find("\r\n") != std::string::npos;
  const std::string_view line_end = crlf ? "\r\n" : "\n";
  if (!crlf && header.find('\r') != std::string::npos) return 0;  // bare CRs are written as spaces

  (void)message::read_author(header);
  const message::FromRewrite r = message::plan_from_rewrite(header, line_end, kList);
  check_field(r.from_field, line_end);
  const std::string out = message::apply_from_rewrite(header, r);
  const bool has_from = r.from_begin != std::string::npos;
  require(message::count_fields(out, "X-Original-From") == (has_from ? 1U : 0U),
          "our X-Original-From alone");
  require(message::count_fields(out, "From") ==
              message::count_fields(header, "From") + (has_from ? 0U : 1U),
          "the first From replaced where it stood");
  return 0;
}
