#include "run/run.hpp"

#include <string_view>

#include "base/text.hpp"
#include "config/config.hpp"
#include "config/log.hpp"
#include "config/log_form.hpp"
#include "config/settings.hpp"
#include "link/selftest.hpp"
#include "run/footers.hpp"
#include "run/intake.hpp"
#include "run/pipeline.hpp"
#include "run/progress.hpp"
#include "run/recipients.hpp"
#include "run/rule_args.hpp"
#include "run/signing.hpp"
#include "spool/submission.hpp"

namespace run {

namespace {

using config::log_line;
using config::LogLevel;

constexpr std::string_view kPublishedSecret =
    "hmac_secret is a published example \xE2\x80\x94 anyone can forge unsubscribe links; set a "
    "secret of your own";

// "configuration {path} skipped: {why}" for each candidate that exists but
// cannot be used: without it an administrator's file saved in the wrong
// encoding would silently yield to another one, or to the defaults.
void log_skipped_candidates(const std::vector<config::CandidateOutcome>& candidates) {
  for (const config::CandidateOutcome& c : candidates) {
    if (c.state != config::CandidateOutcome::State::kSkipped) continue;
    std::string line = "configuration ";
    line.append(config::log_form(c.path));
    line.append(" skipped: ");
    line.append(config::log_form(c.why));
    log_line(LogLevel::kError, line);
  }
}

// How the copies of the message ended: with the counts for the summary, or
// without a summary (no recipients; memory ran out).
struct Outcome {
  enum class Ended { kCounted, kNoRecipients, kOutOfMemory };
  Ended ended = Ended::kCounted;
  Counts counts;
};

Outcome copy_message(const config::Settings& settings, const RuleArgs& rule, RunFooters& footers,
                     const dkim::Keyring* keys) {
  RunProgress& progress = run_progress();
  QueueFileTried tried;
  Intake content = read_message(rule.queue_file, settings.cgp_base_dir, &tried);
  const PreparedRun prepared = prepare_run(
      settings, rule, std::move(content),
      [&footers](std::string_view list) { return footers.for_list(list); }, keys, true);
  const std::size_t total = prepared.facts.recipients.size();
  progress.set_total(total);
  Outcome outcome;
  if (!prepared.refusal.empty()) {
    log_line(LogLevel::kError, refusal_line(prepared.refusal, tried.path, tried.failed));
    if (prepared.no_recipients) outcome.ended = Outcome::Ended::kNoRecipients;
    outcome.counts.fail = total;
    return outcome;
  }
  auto counts = process_recipients(prepared, settings, spool::system_spool_fs());
  if (counts.ok()) {
    outcome.counts = counts.value();
  } else {
    outcome.ended = Outcome::Ended::kOutOfMemory;  // the only way it declines
  }
  return outcome;
}

}  // namespace

void run_helper(std::span<const std::string> args) {
  RunProgress& progress = run_progress();
  progress.prepare();
  const std::string folder = config::program_folder();
  const config::ConfigProbe loaded = config::load_config(folder);
  const config::Settings settings = config::read_settings(loaded.config);
  config::init_log(settings, folder);
  log_skipped_candidates(loaded.candidates);
  // The links are still signed, so that subscribers keep a way out; the
  // line tells the administrator that anyone can sign them too.
  if (link::is_published_secret(settings.hmac_secret)) {
    log_line(LogLevel::kError, kPublishedSecret);
  }
  RunFooters footers(settings, folder);
  // Once per run, so that each unusable key is logged once.
  const std::optional<dkim::Keyring> keys = load_run_keys(settings, folder, true);

  if (config::log_enabled(LogLevel::kDebug)) log_line(LogLevel::kDebug, describe_args(args));
  const RuleArgs rule = parse_rule_args(args);
  if (config::log_enabled(LogLevel::kDebug)) log_line(LogLevel::kDebug, describe_rule_args(rule));
  progress.set_total(rule.recipients.size());

  const Outcome outcome = copy_message(settings, rule, footers, keys ? &*keys : nullptr);
  if (outcome.ended == Outcome::Ended::kNoRecipients) return;
  if (outcome.ended == Outcome::Ended::kOutOfMemory) {
    // The message and its plan are released by now; the line needs only
    // the room prepare() reserved.
    progress.log_out_of_memory();
    return;
  }
  const Counts& counts = outcome.counts;
  std::string summary = "done: ";
  base::append_decimal(summary, progress.total());
  summary.append(" recipients processed (");
  base::append_decimal(summary, counts.ok);
  summary.append(" ok, ");
  base::append_decimal(summary, counts.fail);
  summary.append(" fail)");
  log_line(LogLevel::kInfo, summary);
}

}  // namespace run
