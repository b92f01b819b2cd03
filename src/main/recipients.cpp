#include "main/recipients.hpp"

#include <optional>

#include "base/text.hpp"
#include "config/log.hpp"
#include "link/url.hpp"
#include "main/mailbox.hpp"
#include "main/progress.hpp"
#include "main/rule_args.hpp"
#include "message/plan.hpp"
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
  out.append(log_form(recipient));
  out.append("] ");
  out.append(text);
  return out;
}

}  // namespace

Counts process_recipients(std::span<const std::string> recipients, std::string_view message,
                          const RunSettings& settings) {
  Counts counts;
  spool::SubmissionWriter writer(settings.submitted_folder);
  // Classification and the MIME structure depend only on the message and the
  // settings, so every recipient gets the same outcome: work it out once.
  const message::CopyPlan plan = message::plan_copies(
      message,
      {settings.hmac_secret, settings.gateway_url, settings.hosted_domains, settings.footers_for});
  message::CopyRenderer renderer(plan);
  std::string warning = "injection failed: ";
  warning.append(log_form(plan.reason()));
  warning.append(kDash);
  warning.append("passing through unchanged");

  for (const std::string& recipient : recipients) {
    const RecipientStep step(run_progress());
    if (const std::optional<std::string_view> refusal = recipient_refusal(recipient)) {
      ++counts.fail;
      log_line(LogLevel::kError, tagged(quoted_form(recipient), *refusal));
      continue;
    }
    if (plan.has_footer()) {
      const std::string link = link::build_unsub_url(settings.gateway_url, settings.hmac_secret,
                                                     plan.list_identity(), recipient);
      auto written = writer.write_submission(renderer.render(recipient, link));
      if (written.ok()) {
        ++counts.ok;
        if (config::log_enabled(LogLevel::kDebug)) {
          std::string line = tagged(recipient, "injected + resubmitted (");
          base::append_decimal(line, renderer.size());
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

    log_line(LogLevel::kWarn, tagged(recipient, warning));
    auto written = writer.write_submission(renderer.render(recipient, {}));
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
