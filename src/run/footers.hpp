// The footer templates of one helper run: chosen for the list the message
// came from once classification has named it, read and prepared once, and
// handed to the copies as message::FooterForms.
//
// Failures: none leave this module. A template that cannot be used (missing,
// unreadable, not UTF-8) gives the built-in footer of its form and one ERROR
// line per run naming the file (config::template_problem_text).
//
// Limits: one choice per run (the choice for a second list identity, which
// a run never asks for, replaces the first).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/settings.hpp"
#include "message/template.hpp"

namespace run {

class RunFooters {
 public:
  // `settings` must outlive this object.
  RunFooters(const config::Settings& settings, std::string program_folder)
      : settings_(settings), program_folder_(std::move(program_folder)) {}
  RunFooters(const RunFooters&) = delete;
  RunFooters& operator=(const RunFooters&) = delete;

  // The templates for `list_identity`, read the first time it is asked for
  // (logging each problem then); null where the built-in footer applies. The
  // pointers stay valid until the next choice for another identity or this
  // object's end.
  message::FooterForms for_list(std::string_view list_identity);

 private:
  const config::Settings& settings_;
  std::string program_folder_;
  std::optional<std::string> chosen_for_;
  std::optional<message::FooterTemplate> text_;
  std::optional<message::FooterTemplate> html_;
};

}  // namespace run
