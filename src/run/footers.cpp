#include "run/footers.hpp"

#include "config/log.hpp"
#include "config/log_form.hpp"
#include "config/templates.hpp"

namespace run {

message::FooterForms RunFooters::for_list(std::string_view list_identity) {
  if (chosen_for_ != list_identity) {
    const config::FooterTemplateFiles files =
        config::load_footer_templates(settings_, program_folder_, list_identity);
    for (const config::TemplateProblem& problem : files.problems) {
      config::log_line(config::LogLevel::kError,
                       config::log_form(config::template_problem_text(problem)));
    }
    text_.reset();
    html_.reset();
    if (files.text) text_.emplace(files.text->text, message::TextKind::kPlain);
    if (files.html) html_.emplace(files.html->text, message::TextKind::kHtml);
    chosen_for_ = std::string(list_identity);
  }
  return {text_ ? &*text_ : nullptr, html_ ? &*html_ : nullptr};
}

}  // namespace run
