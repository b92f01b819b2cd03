#include "cli/check.hpp"

#include <optional>

#include "base/text.hpp"
#include "cli/check_dkim.hpp"
#include "cli/check_values.hpp"
#include "cli/folder_probe.hpp"
#include "config/config.hpp"
#include "config/log.hpp"
#include "config/log_form.hpp"
#include "config/settings.hpp"
#include "config/templates.hpp"
#include "link/url.hpp"
#include "message/template.hpp"
#include "platform/platform.hpp"
#include "spool/submission.hpp"

namespace cli {

namespace {

using config::CandidateOutcome;
using config::ConfigEntry;

// The sample link's list and subscriber: names of the reserved example
// domain, so the link unsubscribes nobody.
constexpr std::string_view kSampleList = "list@example.org";
constexpr std::string_view kSampleSubscriber = "subscriber@example.org";

// Secrets of fewer bytes than this can be guessed in reasonable time.
constexpr std::size_t kShortSecret = 16;

// What every key's check sees.
struct Context {
  std::string_view program_folder;
  const config::ConfigProbe& probe;
  const config::Settings& settings;
  std::vector<ConfigEntry> entries;  // of the used file, in order
};

// The line that sets `key` (the last one), or nothing.
const ConfigEntry* setting_line(const Context& ctx, std::string_view key) {
  const ConfigEntry* found = nullptr;
  for (const ConfigEntry& e : ctx.entries) {
    if (e.has_equals && e.key == key) found = &e;
  }
  return found;
}

void note_relative(const Context& ctx, std::string_view key, Findings& out) {
  const ConfigEntry* line = setting_line(ctx, key);
  if (line == nullptr || line->value.empty() || platform::is_absolute_path(line->value)) return;
  out.note(std::string(key) +
           " is a relative path, so it depends on the folder the program is started in");
}

// ---- One function per key that needs more than its value shown ----

std::string show_hmac_secret(const Context& ctx) {
  const std::string_view secret = ctx.settings.hmac_secret;
  if (secret.empty()) return "empty";
  std::size_t characters = 0;
  for (std::size_t i = 0; i < secret.size();) {
    char32_t cp = 0;
    const std::size_t len = base::decode_utf8(secret.substr(i), cp);
    i += len == 0 ? 1 : len;
    ++characters;
  }
  std::string out = "set (";
  base::append_decimal(out, characters);
  out.append(characters == 1 ? " character)" : " characters)");
  return out;
}

void check_submitted_dir(const Context& ctx, Findings& out) {
  const std::string& folder = ctx.settings.submitted_folder;
  const std::string head = "Submitted folder " + folder;
  auto kind = platform::path_kind(folder);
  if (!kind.ok()) {
    out.stop(head + " cannot be examined: " + kind.reason() + ", so no copy can be written");
    return;
  }
  switch (kind.value()) {
    case platform::PathKind::kAbsent:
      out.stop(head +
               " does not exist; the server delivers only what lands in its own Submitted "
               "folder (check cgp_base_dir and submitted_dir)");
      return;
    case platform::PathKind::kFile:
    case platform::PathKind::kOther:
      out.stop(head + " is not a folder, so no copy can be written");
      return;
    case platform::PathKind::kFolder:
      break;
  }
  std::string removal_failure;
  if (auto failed = probe_create(folder, removal_failure)) {
    out.stop(head + ": a probe file cannot be created there: " + *failed +
             ", so no copy can be written");
  } else {
    out.fact(head + ": exists, is a folder, a probe file was created and removed");
  }
  if (!removal_failure.empty()) out.problem(head + ": " + removal_failure);
}

void check_hmac_secret(const Context& ctx, Findings& out) {
  const std::string_view secret = ctx.settings.hmac_secret;
  if (secret.empty()) {
    out.stop("hmac_secret is empty, so no copy gets a footer");
  } else if (secret.size() < kShortSecret) {
    out.note("hmac_secret is short enough to be guessed; use 32 random characters or more");
  }
}

void check_gateway(const Context& ctx, Findings& out) {
  if (ctx.settings.gateway_url.empty()) {
    out.stop("gateway_url is empty, so no copy gets a footer");
    return;
  }
  check_gateway_url(ctx.settings.gateway_url, out);
}

// The log as init_log opens it: for appending, after creating its folders.
void check_log_dir(const Context& ctx, Findings& out) {
  const std::string path = config::log_path(ctx.settings, ctx.program_folder);
  const std::string head = "log file " + path;
  const std::string no_log = ", so runs leave no log (copies are written all the same)";
  auto kind = platform::path_kind(path);
  if (!kind.ok()) {
    out.problem(head + " cannot be examined: " + kind.reason() + no_log);
    return;
  }
  if (kind.value() == platform::PathKind::kFile) {
    auto file = platform::File::open_append(path);
    if (!file.ok()) {
      out.problem(head + " cannot be opened for appending: " + file.reason() + no_log);
      return;
    }
    (void)file.value().close();  // nothing was written
    out.fact(head + ": can be opened for appending");
    return;
  }
  if (kind.value() != platform::PathKind::kAbsent) {
    out.problem(head + " is not a file" + no_log);
    return;
  }
  // A run creates the missing folders and the file. Creating the log here
  // could race with a run that writes its first line into it, so the
  // nearest folder that exists shows instead whether files can be made.
  auto nearest = nearest_folder(path);
  if (!nearest.ok()) {
    out.problem(head + " cannot be created: " + nearest.reason() + no_log);
    return;
  }
  const std::string& folder = nearest.value();
  std::string removal_failure;
  if (auto failed = probe_create(folder, removal_failure)) {
    out.problem(head + " cannot be created: a probe file cannot be created in " + folder + ": " +
                *failed + no_log);
  } else {
    std::string text = head + ": does not exist yet; a run creates it";
    text.append(" (a probe file was created and removed in " + folder + ")");
    out.fact(std::move(text));
  }
  if (!removal_failure.empty()) out.problem(head + ": " + removal_failure);
}

bool log_level_passed_over(const Context& ctx) {
  const ConfigEntry* line = setting_line(ctx, "log_level");
  return line != nullptr && !is_log_level_number(line->value);
}

void check_level(const Context& ctx, Findings& out) {
  if (const ConfigEntry* line = setting_line(ctx, "log_level")) check_log_level(*line, out);
}

void check_one_click(const Context& ctx, Findings& out) {
  const std::string_view v = config::config_value(ctx.probe.config, "one_click_unsubscribe");
  if (v.empty() || base::ascii_iequals(v, "yes") || base::ascii_iequals(v, "no")) return;
  out.problem("one_click_unsubscribe is \"" + std::string(v) +
              "\", but only yes or no is understood: the copies get no one-click fields");
}

void check_list_domains(const Context& ctx, Findings& out) {
  const std::vector<std::string>& domains = ctx.settings.hosted_domains;
  if (domains.empty()) return;
  std::string text = "footers only for lists of ";
  for (std::size_t k = 0; k < domains.size(); ++k) {
    if (k > 0) text.append(", ");
    text.append(domains[k]);
  }
  out.fact(std::move(text));
}

// A server-wide template as a run would use it: readable UTF-8 with a
// {link}, since an unsubscribe link is required by law in many places.
void check_template(const Context& ctx, bool html, Findings& out) {
  const std::string& value = html ? ctx.settings.footer_html_file : ctx.settings.footer_text_file;
  if (value.empty()) return;
  const config::FooterTemplateFiles files =
      config::load_footer_templates(ctx.settings, ctx.program_folder, "");
  for (const config::TemplateProblem& p : files.problems) {
    const std::string path = config::setting_path(value, ctx.program_folder);
    if (p.path == path) out.problem(config::template_problem_text(p));
  }
  const std::optional<config::TemplateFile>& file = html ? files.html : files.text;
  if (!file.has_value()) return;
  const message::FooterTemplate prepared(
      file->text, html ? message::TextKind::kHtml : message::TextKind::kPlain);
  if (prepared.has_link()) {
    out.fact("footer template " + file->path + ": used");
  } else {
    out.problem("footer template " + file->path +
                " holds no {link}: its footers carry no unsubscribe link");
  }
}

void check_text_template(const Context& ctx, Findings& out) {
  check_template(ctx, false, out);
}
void check_html_template(const Context& ctx, Findings& out) {
  check_template(ctx, true, out);
}

void check_dkim(const Context& ctx, Findings& out) {
  check_dkim_keys(ctx.settings, ctx.program_folder, out);
}

// What each check of the settings table does: whether a relative path is
// noted, and the check of its own.
struct CheckOf {
  config::KeyCheck check;
  bool relative_path;
  void (*run)(const Context&, Findings&);
};

constexpr CheckOf kChecks[] = {
    {config::KeyCheck::kRelativePath, true, nullptr},
    {config::KeyCheck::kSubmittedFolder, true, check_submitted_dir},
    {config::KeyCheck::kSecret, false, check_hmac_secret},
    {config::KeyCheck::kGateway, false, check_gateway},
    {config::KeyCheck::kLogFile, true, check_log_dir},
    {config::KeyCheck::kLogLevel, false, check_level},
    {config::KeyCheck::kTextTemplate, false, check_text_template},
    {config::KeyCheck::kHtmlTemplate, false, check_html_template},
    {config::KeyCheck::kListDomains, false, check_list_domains},
    {config::KeyCheck::kYesNo, false, check_one_click},
    {config::KeyCheck::kDkimKeys, true, check_dkim},
};

// The checks a row of the settings table names.
void check_setting(const Context& ctx, const config::SettingRow& row, Findings& out) {
  for (const CheckOf& c : kChecks) {
    if (c.check != row.check) continue;
    if (c.relative_path) note_relative(ctx, row.name, out);
    if (c.run != nullptr) c.run(ctx, out);
  }
}

// The value of a row as its line in the report shows it.
std::string shown_setting(const Context& ctx, const config::SettingRow& row) {
  switch (row.shown) {
    case config::Shown::kSecret:
      return show_hmac_secret(ctx);
    case config::Shown::kEffective:
      return shown_value(row.effective(ctx.settings, ctx.program_folder));
    case config::Shown::kAsSet:
      break;
  }
  const ConfigEntry* line = setting_line(ctx, row.name);
  return shown_value(line ? std::string_view(line->value) : std::string_view());
}

// ---- The parts of the report ----

// What a candidate after the used one would have been: the program folder's
// file and an installed path are often one and the same.
std::string not_tried(const config::ConfigProbe& probe, const CandidateOutcome& c) {
  for (const CandidateOutcome& earlier : probe.candidates) {
    if (&earlier == &c) break;
    if (earlier.state == CandidateOutcome::State::kUsed && earlier.path == c.path) {
      return "skipped: the same file again";
    }
  }
  return platform::path_exists(c.path) ? "skipped: an earlier file is used" : "absent";
}

void check_candidates(const Context& ctx, Findings& out) {
  for (const CandidateOutcome& c : ctx.probe.candidates) {
    const std::string head = "configuration " + c.path + ": ";
    switch (c.state) {
      case CandidateOutcome::State::kUsed:
        out.fact(head + "used");
        break;
      case CandidateOutcome::State::kAbsent:
        out.fact(head + "absent");
        break;
      case CandidateOutcome::State::kSkipped:
        out.fact(head + "skipped: " + c.why);
        out.problem("configuration " + c.path +
                    " exists but cannot be used, so the next place is tried");
        break;
      case CandidateOutcome::State::kNotTried:
        out.fact(head + not_tried(ctx.probe, c));
        break;
    }
  }
  for (const CandidateOutcome& c : ctx.probe.candidates) {
    if (c.state != CandidateOutcome::State::kUsed) continue;
    switch (ctx.probe.text.form) {
      case config::TextForm::kUtf8:
        break;
      case config::TextForm::kUtf8WithBom:
        out.note(c.path +
                 " starts with a UTF-8 byte order mark, which is not part of the first key");
        break;
      case config::TextForm::kUtf16Le:
        out.note(c.path + " is read as UTF-16 (little-endian byte order mark)");
        break;
      case config::TextForm::kUtf16Be:
        out.note(c.path + " is read as UTF-16 (big-endian byte order mark)");
        break;
    }
    return;
  }
  out.note("no configuration file is used, so every key has its default");
}

void check_key(const Context& ctx, const config::SettingRow& row, Findings& out) {
  const std::string_view key = row.name;
  const ConfigEntry* line = setting_line(ctx, key);
  std::string text(key);
  text.append(": ");
  text.append(shown_setting(ctx, row));
  const bool passed_over = row.check == config::KeyCheck::kLogLevel && log_level_passed_over(ctx);
  if (line != nullptr && !line->value.empty() && !passed_over) {
    text.append(" (file, line ");
    base::append_decimal(text, line->line);
    text.push_back(')');
  } else {
    text.append(" (default)");
  }
  out.fact(std::move(text));

  std::string lines;
  std::size_t count = 0;
  for (const ConfigEntry& e : ctx.entries) {
    if (!e.has_equals || e.key != key) continue;
    if (count++ > 0) lines.append(", ");
    base::append_decimal(lines, e.line);
  }
  if (count > 1) {
    out.note(std::string(key) + " is set on more than one line (" + lines +
             "); the last one counts");
  }
  if (line != nullptr) check_value_shape(*line, out);
  check_setting(ctx, row, out);
}

void check_lines(const Context& ctx, Findings& out) {
  for (const ConfigEntry& e : ctx.entries) {
    std::string text = "line ";
    base::append_decimal(text, e.line);
    if (!e.has_equals) {
      out.problem(text + " has no \"=\", so it sets nothing");
      continue;
    }
    if (config::find_setting(e.key) != nullptr) continue;
    text.append(": unknown key ");
    text.append(config::quoted_form(e.key));
    text.append(", ignored");
    if (auto near = nearest_known_key(e.key)) {
      text.append(" (did you mean ");
      text.append(*near);
      text.append("?)");
    }
    out.problem(std::move(text));
  }
}

void sample_link(const Context& ctx, Findings& out) {
  const config::Settings& s = ctx.settings;
  if (s.hmac_secret.empty() || s.gateway_url.empty()) {
    out.fact("sample link: none, since hmac_secret and gateway_url are both needed");
    return;
  }
  const auto link =
      link::build_unsub_url(s.gateway_url, s.hmac_secret, kSampleList, kSampleSubscriber);
  if (!link.ok()) {
    out.problem("no sample link: the link cannot be signed: " + link.reason());
    return;
  }
  out.fact("sample link for " + std::string(kSampleSubscriber) + " on list " +
           std::string(kSampleList) + ": " + link.value());
}

}  // namespace

Findings check_loaded(std::string_view program_folder, const config::ConfigProbe& probe,
                      const config::Settings& settings) {
  const Context ctx{program_folder, probe, settings, config::parse_config_entries(probe.text.text)};
  Findings out;
  out.fact("program folder: " + std::string(program_folder));
  check_candidates(ctx, out);
  for (const config::SettingRow& row : config::setting_rows()) check_key(ctx, row, out);
  check_lines(ctx, out);
  sample_link(ctx, out);
  return out;
}

Findings check_installation(std::string_view program_folder,
                            const std::vector<std::string>& candidates) {
  const config::ConfigProbe probe = config::probe_config_candidates(candidates);
  return check_loaded(program_folder, probe, config::read_settings(probe.config));
}

int run_check(std::string_view program_folder, const config::ConfigProbe& probe,
              const config::Settings& settings) {
  const Findings findings = check_loaded(program_folder, probe, settings);
  platform::write_stdout(findings.report());
  return findings.exit_status();
}

}  // namespace cli
