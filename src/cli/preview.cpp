#include "cli/preview.hpp"

#include <optional>
#include <string_view>

#include "config/config.hpp"
#include "config/secret.hpp"
#include "config/templates.hpp"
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

// One line on standard error; never with the secret's text in it.
void say(const config::Settings& settings, std::string_view head, std::string_view rest = {}) {
  std::string line(head);
  line.append(rest);
  line = config::without_secret(settings.hmac_secret, line);
  line.push_back('\n');
  platform::write_stderr(line);
}

// Which template each form of the footer came from, for the line that says
// a footer was added: "; plain text: {path}; HTML: the built-in footer", a
// form that fell back naming why.
std::string templates_used(const config::Settings& settings, std::string_view list) {
  const config::FooterTemplateFiles files =
      config::load_footer_templates(settings, config::program_folder(), list);
  std::string out;
  const struct {
    std::string_view form;
    const std::optional<config::TemplateFile>& file;
    const std::string& setting;
  } forms[] = {{"plain text", files.text, settings.footer_text_file},
               {"HTML", files.html, settings.footer_html_file}};
  for (const auto& f : forms) {
    out.append("; ");
    out.append(f.form);
    out.append(": ");
    if (f.file.has_value()) {
      out.append(f.file->path);
      continue;
    }
    out.append("the built-in footer");
    // A problem of this form's file: the server-wide one, or the list's own.
    const std::string ext = f.form == "HTML" ? ".html" : ".txt";
    for (const config::TemplateProblem& p : files.problems) {
      const bool mine = p.path.ends_with(ext) ||
                        (!f.setting.empty() &&
                         p.path == config::setting_path(f.setting, config::program_folder()));
      if (!mine) continue;
      out.append(" (");
      out.append(p.path);
      out.append(" not used: ");
      out.append(p.why);
      out.push_back(')');
      break;
    }
  }
  return out;
}

// The message as the helper run reads it, except that a queue file that
// cannot be read is said so: the run would fall back to standard input, but
// a preview of that is not what was asked for.
std::optional<std::string> read_preview_message(const run::RuleArgs& rule,
                                                const config::Settings& settings) {
  if (!rule.queue_file) {
    auto in = platform::read_stdin();
    if (in.ok()) return in.take();
    say(settings, "cannot read standard input: ", in.reason());
    return std::nullopt;
  }
  const std::string path =
      run::resolve_queue_file(platform::kNativePathStyle, *rule.queue_file, settings.cgp_base_dir);
  auto file = platform::read_file(path);
  if (file.ok()) return file.take();
  std::string why = file.reason();
  if (!platform::is_absolute_path(*rule.queue_file)) {
    why.append(" (a relative -f is read below cgp_base_dir " + settings.cgp_base_dir +
               ", as for a run)");
  }
  say(settings, "cannot read " + path + ": ", why);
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
    const std::string queue_file =
        rule.queue_file ? run::resolve_queue_file(platform::kNativePathStyle, *rule.queue_file,
                                                  settings.cgp_base_dir)
                        : std::string();
    say(settings, "no copy: ", run::refusal_line(prepared.refusal, queue_file, false));
    return 1;
  }
  run::Renderers renderers;
  const auto rendered =
      run::render_recipient(prepared, settings, prepared.facts.recipients.front(), renderers);
  if (!rendered.ok()) {
    say(settings, "no copy: ", rendered.reason());
    return 1;
  }
  const run::RenderedCopy& copy = rendered.value();
  if (copy.kind == run::RenderedCopy::Kind::kRefused) {
    say(settings, "no copy: ", copy.refusal);
    return 1;
  }
  for (const std::string_view piece : copy.pieces) platform::write_stdout(piece);
  if (copy.kind == run::RenderedCopy::Kind::kFooter) {
    const std::string_view list = prepared.plan.list_identity();
    say(settings, "footer added, list " + std::string(list), templates_used(settings, list));
  } else {
    say(settings, "no footer: ", copy.reason);
  }
  return 0;
}

}  // namespace cli
