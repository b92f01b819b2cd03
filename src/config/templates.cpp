#include "config/templates.hpp"

#include <array>

#include "base/text.hpp"

namespace config {

namespace {

constexpr std::string_view kNotFound = "file not found";
constexpr std::string_view kNotUtf8 = "not UTF-8";
constexpr std::string_view kTooLarge = "larger than 64 KB";

bool is_stem_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '+' ||
         c == '-' || c == '@';
}

// Windows opens these names, with any extension, as devices in every folder.
bool is_device_name(std::string_view base) {
  static constexpr std::array<std::string_view, 4> kNames = {"con", "prn", "aux", "nul"};
  for (const std::string_view name : kNames) {
    if (base == name) return true;
  }
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
         base[3] >= '0' && base[3] <= '9';
}

struct Form {
  std::string Settings::*setting;
  std::string_view extension;
  std::optional<TemplateFile> FooterTemplateFiles::*slot;
};

constexpr Form kForms[] = {
    {&Settings::footer_text_file, ".txt", &FooterTemplateFiles::text},
    {&Settings::footer_html_file, ".html", &FooterTemplateFiles::html},
};

void add_problem(FooterTemplateFiles& out, const std::string& path, std::string_view why) {
  for (const TemplateProblem& p : out.problems) {
    if (p.path == path) return;
  }
  out.problems.push_back({path, std::string(why)});
}

// Reads the template at `path` into the form's slot, or records why not.
void use_file(FooterTemplateFiles& out, const Form& form, const std::string& path) {
  if (!platform::path_exists(path)) {
    add_problem(out, path, kNotFound);
    return;
  }
  auto text = platform::read_trusted_file(path, kMaxTemplateBytes);
  if (!text.ok()) {
    add_problem(out, path, text.reason());
    return;
  }
  if (text.value().size() > kMaxTemplateBytes) {
    add_problem(out, path, kTooLarge);
    return;
  }
  if (!base::is_valid_utf8(text.value())) {
    add_problem(out, path, kNotUtf8);
    return;
  }
  out.*form.slot = TemplateFile{path, text.take()};
}

}  // namespace

std::string setting_path(std::string_view value, std::string_view program_folder) {
  if (value.empty() || platform::is_absolute_path(value)) return std::string(value);
  return platform::join_path(program_folder, value);
}

std::optional<std::string> list_template_stem(std::string_view list_identity) {
  std::string stem = base::ascii_fold(list_identity);
  if (stem.empty()) return std::nullopt;
  for (const char c : stem) {
    if (!is_stem_char(c)) return std::nullopt;
  }
  if (is_device_name(std::string_view(stem).substr(0, stem.find('.')))) return std::nullopt;
  return stem;
}

FooterTemplateFiles load_footer_templates(const Settings& settings, std::string_view program_folder,
                                          std::string_view list_identity) {
  FooterTemplateFiles out;
  const std::string folder = setting_path(settings.footer_folder, program_folder);
  const std::optional<std::string> stem =
      folder.empty() ? std::nullopt : list_template_stem(list_identity);
  for (const Form& form : kForms) {
    if (stem) {
      std::string path = platform::join_path(folder, *stem);
      path.append(form.extension);
      // No file for this list is the normal case, not a problem. A folder
      // that someone else may write could hold a planted file: its files
      // are then not used.
      if (platform::path_exists(path)) {
        if (auto trusted = platform::check_trusted_folder(folder); !trusted.ok()) {
          add_problem(out, path, "folder " + folder + ": " + trusted.reason());
        } else {
          use_file(out, form, path);
        }
        continue;
      }
    }
    const std::string path = setting_path(settings.*form.setting, program_folder);
    if (!path.empty()) use_file(out, form, path);
  }
  return out;
}

std::string template_problem_text(const TemplateProblem& problem) {
  std::string out = "footer template ";
  out.append(problem.path);
  out.append(" not used: ");
  out.append(problem.why);
  out.append(" \xE2\x80\x94 using the built-in footer");
  return out;
}

}  // namespace config
