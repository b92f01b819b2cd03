// Which footer templates a run uses, and reading them. Three settings name
// them: `footer_text_file` and `footer_html_file`, one template per form for
// the whole server, and `footer_folder`, a folder of per-list templates
// "{list identity, ASCII-folded}.txt" and ".html" that win over the
// server-wide ones for their list. Relative paths are taken from the program
// folder. Each form is chosen on its own: a list with only a ".txt" file
// still gets the server-wide HTML template.
//
// Failures: a template that is missing, cannot be read, is not UTF-8, is
// larger than 64 KB, or may have been planted or changed by someone else (a
// link, or on POSIX owned by another user than root or the program's, or
// writable by group or others; the footer folder likewise) is not used; that form falls back to the
// built-in footer, and the file is reported once as a TemplateProblem for the caller to log at
// ERROR. A per-list file that does not exist is no problem: the list simply has none.
//
// Limits: a list identity is looked up in the folder only when it is made of
// a-z 0-9 . _ + - @ after folding, so it cannot name a path outside the
// folder, and when its name before the first "." is none of the Windows
// device names (con, nul, com1...), which would open a device instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "config/settings.hpp"

namespace config {

// A template file to use: where it was read from, and its bytes (UTF-8).
struct TemplateFile {
  std::string path;
  std::string text;
};

// A template file that is not used, and why ("file not found", "not UTF-8",
// "larger than 64 KB", platform::trusted_file_problem's reason, "folder
// {folder}: " and that reason for the footer folder, or the system's
// "description (os error N)").
struct TemplateProblem {
  std::string path;
  std::string why;
};

// The largest template used: a footer is a few lines, and every copy in
// flight holds one rendered.
inline constexpr std::size_t kMaxTemplateBytes = 64 * 1024;

struct FooterTemplateFiles {
  std::optional<TemplateFile> text;       // none: the built-in plain footer
  std::optional<TemplateFile> html;       // none: the built-in HTML footer
  std::vector<TemplateProblem> problems;  // at most one per path, in the order met
};

// The file a path setting names: `value` itself when absolute, otherwise
// joined to `program_folder`. Empty for an empty value.
std::string setting_path(std::string_view value, std::string_view program_folder);

// The file name, without extension, under which `list_identity` keeps its
// templates in the footer folder: the identity ASCII-folded. None when it
// may not be looked up (empty, a byte outside a-z 0-9 . _ + - @, or a
// Windows device name before the first ".").
std::optional<std::string> list_template_stem(std::string_view list_identity);

// The templates for a run whose message came from `list_identity` (empty
// when it has none: only the server-wide templates then apply). Reads each
// file it uses once; never fails.
FooterTemplateFiles load_footer_templates(const Settings& settings, std::string_view program_folder,
                                          std::string_view list_identity);
// The same for the settings of `config`.
inline FooterTemplateFiles load_footer_templates(const Config& config,
                                                 std::string_view program_folder,
                                                 std::string_view list_identity) {
  return load_footer_templates(read_settings(config), program_folder, list_identity);
}

// The ERROR line's text for a template not used:
// "footer template {path} not used: {why} — using the built-in footer".
std::string template_problem_text(const TemplateProblem& problem);

}  // namespace config
