#include "main/recipients.hpp"

#include <charconv>

#include "config/log.hpp"
#include "link/url.hpp"
#include "message/classify.hpp"
#include "message/copy.hpp"
#include "message/raw.hpp"
#include "main/rule_args.hpp"
#include "spool/submission.hpp"

namespace driver {

namespace {

using config::log_line;
using config::LogLevel;

constexpr std::string_view kDash = " \xE2\x80\x94 ";

std::string tagged(std::string_view recipient, std::string_view text) {
  std::string out;
  out.reserve(recipient.size() + text.size() + 3);
  out.push_back('[');
  out.append(recipient);
  out.append("] ");
  out.append(text);
  return out;
}

// The copy without footer: the message's own header block and body.
platform::Result<std::string> write_passthrough(spool::SubmissionWriter& writer,
                                                std::string_view message,
                                                std::string_view recipient) {
  const message::MessageSplit split = message::split_message(message);
  const std::string copy =
      message::assemble_copy(message::finish_header(message.substr(0, split.header_end), recipient),
                             recipient, message.substr(split.body_start));
  return writer.write_submission(copy);
}

}  // namespace

Counts process_recipients(std::span<const std::string> recipients, std::string_view message,
                          const RunSettings& settings) {
  Counts counts;
  spool::SubmissionWriter writer(settings.submitted_folder);
  for (const std::string& recipient : recipients) {
    // The address goes into the copy's To: and Envelope-To: lines; a line
    // break in it would let it add header fields of its own (more
    // recipients), and in the log it would forge lines. No mail address
    // holds one, so such an entry gets no copy.
    if (recipient.find_first_of("\r\n") != std::string::npos) {
      ++counts.fail;
      log_line(LogLevel::kError,
               tagged(quoted_form(recipient), "recipient refused: address holds a line break"));
      continue;
    }
    auto classified =
        message::classify_message(message, settings.hmac_secret, settings.gateway_url);
    std::string reason;
    if (classified.ok()) {
      const message::Classified& c = classified.value();
      const std::string link = link::build_unsub_url(settings.gateway_url, settings.hmac_secret,
                                                     c.list_identity, recipient);
      auto body = message::inject_footer(c.header_text, c.body, recipient, c.list_identity, link);
      if (body.ok()) {
        const std::string copy = message::assemble_copy(
            message::finish_header(c.header_text, recipient), recipient, body.value());
        auto written = writer.write_submission(copy);
        if (written.ok()) {
          ++counts.ok;
          if (config::log_enabled(LogLevel::kDebug)) {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, copy.size());
            std::string line = tagged(recipient, "injected + resubmitted (");
            line.append(buf, r.ptr);
            line.append(" bytes)");
            log_line(LogLevel::kDebug, line);
          }
        } else {
          ++counts.fail;
          log_line(LogLevel::kError,
                   tagged(recipient, "write to Submitted/ failed: " + written.reason()));
        }
        continue;
      }
      reason = body.reason();
    } else {
      reason = classified.reason();
    }

    log_line(LogLevel::kWarn, tagged(recipient, "injection failed: " + reason + std::string(kDash) +
                                                    "passing through unchanged"));
    auto written = write_passthrough(writer, message, recipient);
    if (written.ok()) {
      ++counts.ok;
    } else {
      ++counts.fail;
      log_line(LogLevel::kError,
               tagged(recipient, "write passthrough failed: " + written.reason()));
    }
  }
  // The renames of this run reach the disk before the run reports itself done.
  if (counts.ok > 0) (void)writer.sync_folder();
  return counts;
}

}  // namespace driver
