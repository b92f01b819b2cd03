// A test program for the black-box DNS tests: decides one message's From
// rewrite through the system's resolver, or prints a message with its From
// rewritten, so that the tests can check both against a stub DNS server
// and Python's email package.
//
//   dmarc_probe decide SETTING AUTHOR-DOMAIN|- LIST-DOMAIN [LISTED...]
//     prints "decision: rewrite|keep REASON", "note: NOTE", each DEBUG
//     line, and "elapsed_ms: N" (the walk's wall time).
//   dmarc_probe rewrite MESSAGE-FILE LIST-IDENTITY
//     prints the message, header rewritten, body as it was.
//
// Failures: a usage error or an unreadable file prints a line to standard
// error and exits 2.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "dmarc/decision.hpp"
#include "message/from_rewrite.hpp"
#include "message/header_walk.hpp"
#include "message/raw.hpp"
#include "platform/platform.hpp"

namespace {

int usage() {
  platform::write_stderr(
      "usage: dmarc_probe decide SETTING AUTHOR-DOMAIN|- LIST-DOMAIN [LISTED...]\n"
      "       dmarc_probe rewrite MESSAGE-FILE LIST-IDENTITY\n");
  return 2;
}

int decide(const std::vector<std::string>& args) {
  if (args.size() < 5) return usage();
  const std::optional<config::FromRewrite> value = config::rewrite_setting_of(args[2]);
  if (!value) return usage();
  const dmarc::RewriteSetting setting =
      *value == config::FromRewrite::kAlways ? dmarc::RewriteSetting::kAlways
      : *value == config::FromRewrite::kYes  ? dmarc::RewriteSetting::kYes
                                             : dmarc::RewriteSetting::kNo;
  std::optional<std::string_view> author;
  if (args[3] != "-") author = args[3];
  const std::vector<std::string> listed(args.begin() + 5, args.end());
  const auto start = std::chrono::steady_clock::now();
  const dmarc::Decision d =
      dmarc::decide_rewrite(setting, author, args[4], listed, dmarc::system_resolver());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  std::string out = "decision: ";
  out += d.rewrite ? "rewrite " : "keep ";
  out += d.reason;
  out += "\nnote: ";
  out += dmarc::from_rewritten_note(d);
  out += "\n";
  for (const std::string& line : d.debug) out += line + "\n";
  out += "elapsed_ms: " + std::to_string(ms) + "\n";
  platform::write_stdout(out);
  return 0;
}

int rewrite(const std::vector<std::string>& args) {
  if (args.size() != 4) return usage();
  base::Result<std::string> text = platform::read_file(args[2]);
  if (!text) {
    platform::write_stderr(text.reason() + "\n");
    return 2;
  }
  const std::string& message = text.value();
  std::string storage;
  const message::HeaderBlock block = message::read_header_block(message, storage);
  std::string fields(block.written);
  fields += block.line_end;
  const message::FromRewrite r = message::plan_from_rewrite(fields, block.line_end, args[3]);
  std::string out = message::apply_from_rewrite(fields, r);
  out += block.line_end;
  out += message.substr(message::split_message(message).body_start);
  platform::write_stdout(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::set_binary_stdio();
  const std::vector<std::string> args = platform::command_line(argc, argv);
  if (args.size() >= 2 && args[1] == "decide") return decide(args);
  if (args.size() >= 2 && args[1] == "rewrite") return rewrite(args);
  return usage();
}
