#include "main/preview.hpp"

#include <optional>
#include <string_view>

#include "config/config.hpp"
#include "main/copies.hpp"
#include "main/envelope.hpp"
#include "main/footers.hpp"
#include "main/intake.hpp"
#include "main/mailbox.hpp"
#include "main/rule_args.hpp"
#include "main/run.hpp"
#include "platform/platform.hpp"

namespace driver {

namespace {

constexpr std::string_view kUsage =
    "usage: quire-stamp preview -r ADDRESS [-f FILE] [-p RETURNPATH]\n";

void say(std::string_view head, std::string_view rest = {}) {
  std::string line(head);
  line.append(rest);
  line.push_back('\n');
  platform::write_stderr(line);
}

// The message as the helper run reads it, except that a queue file that
// cannot be read is said so: the run would fall back to standard input, but
// a preview of that is not what was asked for.
std::optional<std::string> read_preview_message(const RuleArgs& rule, const RunSettings& settings) {
  if (!rule.queue_file) {
    auto in = platform::read_stdin();
    if (in.ok()) return in.take();
    say("cannot read standard input: ", in.reason());
    return std::nullopt;
  }
  const std::string path =
      resolve_queue_file(platform::kNativePathStyle, *rule.queue_file, settings.cgp_base_dir);
  auto file = platform::read_file(path);
  if (file.ok()) return file.take();
  say("cannot read " + path + ": ", file.reason());
  return std::nullopt;
}

}  // namespace

int run_preview(std::span<const std::string> args) {
  // The rule's own option rules: the command word is skipped like any word
  // that is not an option, and the address is cleaned as a run cleans it.
  const RuleArgs rule = parse_rule_args(args);
  if (rule.recipients.size() != 1) {
    platform::write_stderr(kUsage);
    return 2;
  }
  const std::string& recipient = rule.recipients.front();

  const config::Config cfg = config::load_config(config::program_folder()).config;
  RunSettings settings = read_run_settings(cfg);
  // The templates as the run chooses them; with no log open, their
  // problems go nowhere.
  const std::string folder = config::program_folder();
  RunFooters footers(cfg, folder);
  settings.footers_for = [&footers](std::string_view list) { return footers.for_list(list); };
  const std::optional<std::string> content = read_preview_message(rule, settings);
  if (!content) return 1;
  // As the run does: the queue file's envelope is not part of the message,
  // and its P line is the return path when -p gives none.
  const Envelope envelope = split_envelope(*content);
  settings.return_path = choose_return_path(rule.return_path, envelope.return_path);
  const std::string_view message = envelope.message;

  if (const std::optional<std::string_view> refusal = recipient_refusal(recipient)) {
    say("no copy: ", *refusal);
    return 1;
  }
  const message::CopyPlan plan = plan_run_copies(message, settings);
  message::CopyRenderer renderer(plan);
  for (const std::string_view piece : render_copy(plan, renderer, settings, recipient)) {
    platform::write_stdout(piece);
  }
  if (plan.has_footer()) {
    say("footer added, list ", plan.list_identity());
  } else {
    say("no footer: ", plan.reason());
  }
  return 0;
}

}  // namespace driver
