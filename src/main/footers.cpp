#include "main/footers.hpp"

#include "config/log.hpp"
#include "config/templates.hpp"
#include "main/rule_args.hpp"

namespace driver {

message::FooterForms RunFooters::for_list(std::string_view list_identity) {
  if (chosen_for_ != list_identity) {
    const config::FooterTemplateFiles files =
        config::load_footer_templates(config_, program_folder_, list_identity);
    for (const config::TemplateProblem& problem : files.problems) {
      config::log_line(config::LogLevel::kError, log_form(config::template_problem_text(problem)));
    }
    text_.reset();
    html_.reset();
    if (files.text) text_.emplace(files.text->text, message::TextKind::kPlain);
    if (files.html) html_.emplace(files.html->text, message::TextKind::kHtml);
    chosen_for_ = std::string(list_identity);
  }
  return {text_ ? &*text_ : nullptr, html_ ? &*html_ : nullptr};
}

}  // namespace driver
