#include "cli/preview.hpp"

#include <optional>
#include <string_view>

#include "config/config.hpp"
#include "platform/platform.hpp"
#include "run/footers.hpp"
#include "run/intake.hpp"
#include "run/pipeline.hpp"
#include "run/rule_args.hpp"
#include "run/signing.hpp"

namespace cli {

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
std::optional<std::string> read_preview_message(const run::RuleArgs& rule,
                                                const config::Settings& settings) {
  if (!rule.queue_file) {
    auto in = platform::read_stdin();
    if (in.ok()) return in.take();
    say("cannot read standard input: ", in.reason());
    return std::nullopt;
  }
  const std::string path =
      run::resolve_queue_file(platform::kNativePathStyle, *rule.queue_file, settings.cgp_base_dir);
  auto file = platform::read_file(path);
  if (file.ok()) return file.take();
  say("cannot read " + path + ": ", file.reason());
  return std::nullopt;
}

}  // namespace

int run_preview(std::span<const std::string> args, const config::Settings& settings) {
  // The rule's own option rules: the command word is skipped like any word
  // that is not an option, and the address is cleaned as a run cleans it.
  const run::RuleArgs rule = run::parse_rule_args(args);
  if (rule.recipients.size() != 1) {
    platform::write_stderr(kUsage);
    return 2;
  }
  std::optional<std::string> content = read_preview_message(rule, settings);
  if (!content) return 1;

  // The templates as the run chooses them; with no log open, their
  // problems go nowhere.
  run::RunFooters footers(settings, config::program_folder());
  // The keys as the run loads them; `check` names their problems.
  const std::optional<dkim::Keyring> keys =
      run::load_run_keys(settings, config::program_folder(), false);
  const run::PreparedRun prepared = run::prepare_run(
      settings, rule, run::Intake{std::move(*content), true},
      [&footers](std::string_view list) { return footers.for_list(list); },
      keys ? &*keys : nullptr);
  if (!prepared.refusal.empty()) {
    say("no copy: ", prepared.refusal);
    return 1;
  }
  run::Renderers renderers;
  const auto rendered =
      run::render_recipient(prepared, settings, prepared.facts.recipients.front(), renderers);
  if (!rendered.ok()) {
    say("no copy: ", rendered.reason());
    return 1;
  }
  const run::RenderedCopy& copy = rendered.value();
  if (copy.kind == run::RenderedCopy::Kind::kRefused) {
    say("no copy: ", copy.refusal);
    return 1;
  }
  for (const std::string_view piece : copy.pieces) platform::write_stdout(piece);
  if (copy.kind == run::RenderedCopy::Kind::kFooter) {
    say("footer added, list ", prepared.plan.list_identity());
  } else {
    say("no footer: ", copy.reason);
  }
  return 0;
}

}  // namespace cli
