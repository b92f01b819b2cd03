#include "cli/check.hpp"

#include <optional>

#include "base/text.hpp"
#include "cli/check_dkim.hpp"
#include "cli/check_dmarc.hpp"
#include "cli/check_values.hpp"
#include "cli/folder_probe.hpp"
#include "config/config.hpp"
#include "config/log.hpp"
#include "config/log_form.hpp"
#include "config/secret.hpp"
#include "config/settings.hpp"
#include "config/templates.hpp"
#include "link/selftest.hpp"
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

// A configured value as a finding may show it: never the secret's text.
std::string shown(const Context& ctx, std::string_view value) {
  return std::string(config::shown_value(ctx.settings.hmac_secret, value));
}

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
  out.warning(std::string(key) +
              " is a relative path, so it depends on the folder the program is started in");
}

// A path written for the other system: a configuration copied from a
// Windows server to a Linux one, or the other way round.
void check_path_style(const Context& ctx, std::string_view key, Findings& out) {
  const ConfigEntry* line = setting_line(ctx, key);
  if (line == nullptr || line->value.empty()) return;
  const std::string_view v = line->value;
  if (platform::kNativePathStyle == platform::PathStyle::kPosix) {
    const bool letter = (v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z');
    const bool drive = v.size() >= 2 && letter && v[1] == ':';
    if (drive || v.find('\\') != std::string_view::npos) {
      out.warning(std::string(key) +
                  " is written as a Windows path, but this system writes paths with \"/\", "
                  "so it names another file or folder");
    }
  } else if (v.front() == '/' && !(v.size() >= 2 && (v[1] == '/' || v[1] == '\\'))) {
    out.warning(std::string(key) +
                " is written as a POSIX path, but on Windows it names a folder on the current "
                "drive; write it with a drive letter (C:\\...)");
  }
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

// The base folder must hold the Queue folder that the rule's [FILE] names
// files in: without it every run reads an empty message and writes nothing,
// while the rule's Discard has dropped the original.
void check_base_dir(const Context& ctx, Findings& out) {
  const std::string& base = ctx.settings.cgp_base_dir;
  const std::string lost = ", so the queue files cannot be read and no copy is written";
  auto kind = platform::path_kind(base);
  if (!kind.ok()) {
    out.problem("base folder " + shown(ctx, base) + " cannot be examined: " + kind.reason() + lost);
    return;
  }
  if (kind.value() != platform::PathKind::kFolder) {
    out.problem(
        "base folder " + shown(ctx, base) +
        (kind.value() == platform::PathKind::kAbsent ? " does not exist" : " is not a folder") +
        lost + " (check cgp_base_dir)");
    return;
  }
  const std::string queue = platform::join_path(base, "Queue");
  if (auto listed = platform::check_folder_listable(queue); !listed.ok()) {
    out.problem("Queue folder " + shown(ctx, queue) + " cannot be read: " + listed.reason() + lost +
                " (check cgp_base_dir)");
    return;
  }
  out.fact("Queue folder " + shown(ctx, queue) + ": exists and can be read");
}

void check_submitted_dir(const Context& ctx, Findings& out) {
  const std::string& folder = ctx.settings.submitted_folder;
  const std::string head = "Submitted folder " + shown(ctx, folder);
  auto kind = platform::path_kind(folder);
  if (!kind.ok()) {
    out.problem(head + " cannot be examined: " + kind.reason() + ", so no copy can be written");
    return;
  }
  switch (kind.value()) {
    case platform::PathKind::kAbsent:
      out.problem(head +
                  " does not exist; the server delivers only what lands in its own Submitted "
                  "folder (check cgp_base_dir and submitted_dir)");
      return;
    case platform::PathKind::kFile:
    case platform::PathKind::kOther:
      out.problem(head + " is not a folder, so no copy can be written");
      return;
    case platform::PathKind::kFolder:
      break;
  }
  std::string removal_failure;
  if (auto failed = probe_create(folder, removal_failure)) {
    out.problem(head + ": a probe file cannot be created there: " + *failed +
                ", so no copy can be written");
  } else {
    out.fact(head + ": exists, is a folder, a probe file was created and removed");
  }
  if (!removal_failure.empty()) out.warning(head + ": " + removal_failure);
}

void check_hmac_secret(const Context& ctx, Findings& out) {
  const std::string_view secret = ctx.settings.hmac_secret;
  if (secret.empty()) {
    out.problem("hmac_secret is empty, so no copy gets a footer");
  } else if (link::is_published_secret(secret)) {
    out.problem(
        "hmac_secret is a published example \xE2\x80\x94 anyone can forge unsubscribe links; set "
        "a secret of your own");
  } else if (secret.size() < kShortSecret) {
    out.problem(
        "hmac_secret is shorter than 16 bytes, so it can be guessed and links forged; use 32 "
        "random characters or more");
  }
}

void check_gateway(const Context& ctx, Findings& out) {
  if (ctx.settings.gateway_url.empty()) {
    out.problem("gateway_url is empty, so no copy gets a footer");
    return;
  }
  check_gateway_url(ctx.settings.gateway_url, out);
}

// The log as init_log opens it: for appending, after creating its folders.
void check_log_dir(const Context& ctx, Findings& out) {
  const std::string path = config::log_path(ctx.settings, ctx.program_folder);
  const std::string head = "log file " + shown(ctx, path);
  const std::string no_log = ", so runs leave no log (copies are written all the same)";
  auto kind = platform::path_kind(path);
  if (!kind.ok()) {
    out.warning(head + " cannot be examined: " + kind.reason() + no_log);
    return;
  }
  // A link (a dangling one too) is opened as a run opens it, which refuses
  // it, so that its reason shows; it is never followed here either.
  if (kind.value() == platform::PathKind::kFile || platform::path_is_link(path)) {
    auto file = platform::File::open_append(path);
    if (!file.ok()) {
      out.warning(head + " cannot be opened for appending: " + file.reason() + no_log);
      return;
    }
    (void)file.value().close();  // nothing was written
    out.fact(head + ": can be opened for appending");
    return;
  }
  if (kind.value() != platform::PathKind::kAbsent) {
    out.warning(head + " is not a file" + no_log);
    return;
  }
  // A run creates the missing folders and the file. Creating the log here
  // could race with a run that writes its first line into it, so the
  // nearest folder that exists shows instead whether files can be made.
  auto nearest = nearest_folder(path);
  if (!nearest.ok()) {
    out.warning(head + " cannot be created: " + nearest.reason() + no_log);
    return;
  }
  const std::string& folder = nearest.value();
  std::string removal_failure;
  if (auto failed = probe_create(folder, removal_failure)) {
    out.warning(head + " cannot be created: a probe file cannot be created in " + folder + ": " +
                *failed + no_log);
  } else {
    std::string text = head + ": does not exist yet; a run creates it";
    text.append(" (a probe file was created and removed in " + folder + ")");
    out.fact(std::move(text));
  }
  if (!removal_failure.empty()) out.warning(head + ": " + removal_failure);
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
  if (!v.empty() && !base::ascii_iequals(v, "yes") && !base::ascii_iequals(v, "no")) {
    out.warning("one_click_unsubscribe is \"" + shown(ctx, v) +
                "\", but only yes or no is understood: the copies get no one-click fields");
  }
  // One-click unsubscribing is a POST to our link, which must be HTTPS.
  const std::string_view gateway = ctx.settings.gateway_url;
  if (ctx.settings.one_click_unsubscribe && !gateway.empty() &&
      !base::ascii_istarts_with(gateway, "https://")) {
    out.problem(
        "one_click_unsubscribe is yes, but gateway_url is not an https: URL, so the copies get no "
        "one-click fields");
  }
}

void check_write_threads(const Context& ctx, Findings& out) {
  const ConfigEntry* line = setting_line(ctx, "write_threads");
  if (line == nullptr || line->value.empty()) return;
  const std::string_view v = line->value;
  const bool digits = v.find_first_not_of("0123456789") == std::string_view::npos;
  const std::string used = base::decimal(ctx.settings.write_threads);
  if (!digits) {
    out.warning("write_threads " + config::quoted_form(shown(ctx, v)) +
                " is not a whole number, using " + used);
    return;
  }
  std::string_view number = v;
  while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
  const bool in_range = number.size() == 1 && number[0] >= '1' &&
                        static_cast<unsigned>(number[0] - '0') <= config::kMaxWriteThreads;
  if (!in_range) {
    out.warning("write_threads " + std::string(v) + " is out of range 1\xE2\x80\x93" +
                base::decimal(config::kMaxWriteThreads) + ", using " + used);
  }
}

// The per-list templates' folder: a run looks into it for every message.
void check_footer_folder(const Context& ctx, Findings& out) {
  const std::string& value = ctx.settings.footer_folder;
  if (value.empty()) return;
  const std::string folder = config::setting_path(value, ctx.program_folder);
  const std::string head = "footer folder " + shown(ctx, folder);
  auto kind = platform::path_kind(folder);
  if (kind.ok() && kind.value() == platform::PathKind::kAbsent && !platform::path_is_link(folder)) {
    out.problem(head + " does not exist, so no list gets its own footer");
    return;
  }
  if (auto trusted = platform::check_trusted_folder(folder); !trusted.ok()) {
    out.problem(head + " not used: " + trusted.reason() + ", so no list gets its own footer");
    return;
  }
  out.fact(head + ": used for per-list templates");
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
    if (p.path == path) out.problem(shown(ctx, config::template_problem_text(p)));
  }
  const std::optional<config::TemplateFile>& file = html ? files.html : files.text;
  if (!file.has_value()) return;
  const message::FooterTemplate prepared(
      file->text, html ? message::TextKind::kHtml : message::TextKind::kPlain);
  if (prepared.has_link()) {
    out.fact("footer template " + shown(ctx, file->path) + ": used");
  } else {
    out.problem("footer template " + shown(ctx, file->path) +
                " holds no {link}: its footers carry no unsubscribe link");
  }
}

void check_text_template(const Context& ctx, Findings& out) {
  check_template(ctx, false, out);
}
void check_html_template(const Context& ctx, Findings& out) {
  check_template(ctx, true, out);
}

// The From rewrite's checks (check_dmarc.hpp), the lookup through the
// system's resolver as a run makes it.
void check_dmarc_from_rewrite(const Context& ctx, Findings& out) {
  check_from_rewrite(config::config_value(ctx.probe.config, "dmarc_from_rewrite"), ctx.settings,
                     dmarc::system_resolver(), out);
}
void check_dmarc_from_rewrite_domains(const Context& ctx, Findings& out) {
  check_from_rewrite_domains(ctx.settings, out);
}
void check_dkim(const Context& ctx, Findings& out) {
  check_dkim_keys(ctx.settings, ctx.program_folder, out);
}

// What each check of the settings table does: whether a relative path is
// noted, and the check of its own.
struct CheckOf {
  config::KeyCheck check;
  bool path;           // a path: written for this system?
  bool relative_path;  // relative to the starting folder?
  void (*run)(const Context&, Findings&);
};

constexpr CheckOf kChecks[] = {
    {config::KeyCheck::kRelativePath, true, true, nullptr},
    {config::KeyCheck::kBaseFolder, true, true, check_base_dir},
    {config::KeyCheck::kSubmittedFolder, true, true, check_submitted_dir},
    {config::KeyCheck::kSecret, false, false, check_hmac_secret},
    {config::KeyCheck::kGateway, false, false, check_gateway},
    {config::KeyCheck::kLogFile, true, true, check_log_dir},
    {config::KeyCheck::kLogLevel, false, false, check_level},
    {config::KeyCheck::kTextTemplate, true, false, check_text_template},
    {config::KeyCheck::kHtmlTemplate, true, false, check_html_template},
    {config::KeyCheck::kFooterFolder, true, false, check_footer_folder},
    {config::KeyCheck::kListDomains, false, false, check_list_domains},
    {config::KeyCheck::kYesNo, false, false, check_one_click},
    {config::KeyCheck::kWriteThreads, false, false, check_write_threads},
    {config::KeyCheck::kFromRewrite, false, false, check_dmarc_from_rewrite},
    {config::KeyCheck::kFromRewriteDomains, false, false, check_dmarc_from_rewrite_domains},
    {config::KeyCheck::kDkimKeys, true, false, check_dkim},
};

// The checks a row of the settings table names.
void check_setting(const Context& ctx, const config::SettingRow& row, Findings& out) {
  for (const CheckOf& c : kChecks) {
    if (c.check != row.check) continue;
    if (c.path) check_path_style(ctx, row.name, out);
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
      return shown_value(shown(ctx, row.effective(ctx.settings, ctx.program_folder)));
    case config::Shown::kAsSet:
      break;
  }
  const ConfigEntry* line = setting_line(ctx, row.name);
  return shown_value(shown(ctx, line ? std::string_view(line->value) : std::string_view()));
}

// ---- The parts of the report ----

// Whether two candidate paths name the same file: the program folder's
// file and an installed path are often one and the same (on Windows in
// another case of letters).
bool same_path(std::string_view a, std::string_view b) {
  return platform::kNativePathStyle == platform::PathStyle::kWindows ? base::ascii_iequals(a, b)
                                                                     : a == b;
}

bool listed_before(const config::ConfigProbe& probe, const CandidateOutcome& c) {
  for (const CandidateOutcome& earlier : probe.candidates) {
    if (&earlier == &c) return false;
    if (same_path(earlier.path, c.path)) return true;
  }
  return false;
}

// Notepad saves "quire-stamp.cfg" as "quire-stamp.cfg.txt" unless told not
// to, and Explorer hides the extension: a configuration nobody reads.
void check_saved_as_txt(const Context& ctx, Findings& out) {
  for (const CandidateOutcome& c : ctx.probe.candidates) {
    if (c.state != CandidateOutcome::State::kAbsent) continue;
    const std::string txt = c.path + ".txt";
    if (!platform::path_exists(txt)) continue;
    out.problem("configuration " + c.path + " does not exist, but " + txt +
                " does: saved as quire-stamp.cfg.txt? Rename it to quire-stamp.cfg");
  }
}

// Anyone who can read the configuration can read the secret and sign links.
void check_readable_by_others(const CandidateOutcome& used, Findings& out) {
  const auto mode = platform::permission_bits(used.path);
  if (!mode || (*mode & 0044u) == 0) return;
  std::string octal = "0";
  for (int shift = 9; shift >= 0; shift -= 3) {
    octal.push_back(static_cast<char>('0' + ((*mode >> shift) & 7u)));
  }
  while (octal.size() > 4 && octal[0] == '0') octal.erase(0, 1);
  out.warning("configuration " + used.path + " can be read by " +
              ((*mode & 0004u) != 0 ? "others" : "its group") + " (mode " + octal +
              "), and so can the secret; make it mode 0600");
}

void check_candidates(const Context& ctx, Findings& out) {
  for (const CandidateOutcome& c : ctx.probe.candidates) {
    if (listed_before(ctx.probe, c)) continue;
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
        out.fact(head +
                 (platform::path_exists(c.path) ? "skipped: an earlier file is used" : "absent"));
        break;
    }
  }
  bool used = false;
  for (const CandidateOutcome& c : ctx.probe.candidates)
    used |= c.state == CandidateOutcome::State::kUsed;
  if (!used) check_saved_as_txt(ctx, out);
  for (const CandidateOutcome& c : ctx.probe.candidates) {
    if (c.state != CandidateOutcome::State::kUsed) continue;
    check_readable_by_others(c, out);
    switch (ctx.probe.text.form) {
      case config::TextForm::kUtf8:
        break;
      case config::TextForm::kUtf8WithBom:
        out.warning(c.path +
                    " starts with a UTF-8 byte order mark, which is not part of the first key");
        break;
      case config::TextForm::kUtf16Le:
        out.warning(c.path + " is read as UTF-16 (little-endian byte order mark)");
        break;
      case config::TextForm::kUtf16Be:
        out.warning(c.path + " is read as UTF-16 (big-endian byte order mark)");
        break;
    }
    return;
  }
  out.warning("no configuration file is used, so every key has its default");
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
    out.warning(std::string(key) + " is set on more than one line (" + lines +
                "); the last one counts");
  }
  if (line != nullptr) check_value_shape(*line, out);
  check_setting(ctx, row, out);
}

// A line that writes a known key with ":" for "=": " (did you mean
// `log_level = 4`?)". The line's own text is the entry's `written`.
std::optional<std::string> colon_hint(const Context& ctx, const ConfigEntry& e) {
  const std::string_view line = e.written;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string key = config::lower_case_key(base::trim(line.substr(0, colon)));
  if (config::find_setting(key) == nullptr) return std::nullopt;
  const std::string_view value = base::trim(line.substr(colon + 1));
  return " (did you mean `" + key + " = " + shown(ctx, value) + "`?)";
}

void check_lines(const Context& ctx, Findings& out) {
  for (const ConfigEntry& e : ctx.entries) {
    std::string text = "line ";
    base::append_decimal(text, e.line);
    if (!e.has_equals) {
      text.append(" has no \"=\", so it sets nothing");
      if (auto hint = colon_hint(ctx, e)) text.append(*hint);
      out.warning(std::move(text));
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
    out.warning(std::move(text));
  }
}

// The footer templates a list gets, each tested as a run would use it.
void check_list(const Context& ctx, std::string_view list, Findings& out) {
  const std::string head = "list " + shown(ctx, list);
  if (!config::list_template_stem(list)) {
    out.warning(head +
                " cannot have templates of its own (a list identity is made of a-z 0-9 . "
                "_ + - @), so it gets the server-wide ones");
  }
  const config::FooterTemplateFiles files =
      config::load_footer_templates(ctx.settings, ctx.program_folder, list);
  for (const config::TemplateProblem& p : files.problems) {
    out.problem(head + ": " + shown(ctx, config::template_problem_text(p)));
  }
  const struct {
    std::string_view form;
    const std::optional<config::TemplateFile>& file;
    message::TextKind kind;
  } forms[] = {{"plain text", files.text, message::TextKind::kPlain},
               {"HTML", files.html, message::TextKind::kHtml}};
  for (const auto& f : forms) {
    if (!f.file.has_value()) {
      out.fact(head + ", " + std::string(f.form) + ": the built-in footer");
      continue;
    }
    out.fact(head + ", " + std::string(f.form) + ": footer template " + shown(ctx, f.file->path));
    if (!message::FooterTemplate(f.file->text, f.kind).has_link()) {
      out.problem("footer template " + shown(ctx, f.file->path) +
                  " holds no {link}: its footers carry no unsubscribe link");
    }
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
    out.warning("no sample link: the link cannot be signed: " + link.reason());
    return;
  }
  out.fact("sample link for " + std::string(kSampleSubscriber) + " on list " +
           std::string(kSampleList) + ": " + link.value());
}

}  // namespace

Findings check_loaded(std::string_view program_folder, const config::ConfigProbe& probe,
                      const config::Settings& settings, std::optional<std::string_view> list) {
  const Context ctx{program_folder, probe, settings, config::parse_config_entries(probe.text.text)};
  Findings out;
  out.fact("program folder: " + std::string(program_folder));
  check_candidates(ctx, out);
  for (const config::SettingRow& row : config::setting_rows()) check_key(ctx, row, out);
  check_lines(ctx, out);
  if (list) check_list(ctx, *list, out);
  sample_link(ctx, out);
  return out;
}

std::optional<std::string_view> list_argument(std::span<const std::string> args) {
  for (std::size_t k = 2; k + 1 < args.size(); ++k) {
    if (args[k] == "--list") return args[k + 1];
  }
  return std::nullopt;
}

Findings check_installation(std::string_view program_folder,
                            const std::vector<std::string>& candidates) {
  const config::ConfigProbe probe = config::probe_config_candidates(candidates);
  return check_loaded(program_folder, probe, config::read_settings(probe.config));
}

int run_check(std::string_view program_folder, const config::ConfigProbe& probe,
              const config::Settings& settings, std::span<const std::string> args) {
  const Findings findings = check_loaded(program_folder, probe, settings, list_argument(args));
  platform::write_stdout(findings.report());
  return findings.exit_status();
}

}  // namespace cli
