#include "main/check.hpp"

#include <optional>

#include "base/text.hpp"
#include "config/config.hpp"
#include "config/keys.hpp"
#include "config/log.hpp"
#include "config/templates.hpp"
#include "link/url.hpp"
#include "main/check_values.hpp"
#include "main/rule_args.hpp"
#include "main/run.hpp"
#include "message/classify.hpp"
#include "message/template.hpp"
#include "platform/platform.hpp"
#include "spool/submission.hpp"

namespace driver {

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
  const RunSettings& settings;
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

// A probe file's name: the server takes .sub files only, and the pid keeps
// two checks apart.
std::string probe_path(std::string_view folder) {
  std::string name = "quire-stamp-check-";
  base::append_decimal(name, platform::process_id());
  name.append(".tmp");
  return platform::join_path(folder, name);
}

// Creates a probe file in `folder` as the spool writer creates its files,
// and removes it. The reason of the step that failed, or nothing.
std::optional<std::string> probe_create(std::string_view folder, std::string& removal_failure) {
  const std::string path = probe_path(folder);
  auto file = spool::system_spool_fs().create(path);
  if (!file.ok()) return file.reason();
  auto closed = file.value()->close();
  auto removed = platform::remove_file(path);
  if (!removed.ok()) {
    removal_failure = "the probe file " + path + " cannot be removed: " + removed.reason() +
                      "; delete it by hand";
  }
  if (!closed.ok()) return closed.reason();
  return std::nullopt;
}

// The nearest folder above `path` that exists, or why there is none (a file
// on the way, a name that cannot be examined, no folder at all).
base::Result<std::string> nearest_folder(std::string_view path) {
  std::string at(path);
  while (true) {
    auto parent = platform::parent_folder(platform::kNativePathStyle, at);
    std::string next = parent ? *parent : std::string(".");
    if (next == at) return base::Result<std::string>::failure("no folder on its way exists");
    at = std::move(next);
    auto kind = platform::path_kind(at);
    if (!kind.ok()) {
      return base::Result<std::string>::failure(at + " cannot be examined: " + kind.reason());
    }
    if (kind.value() == platform::PathKind::kFolder) return at;
    if (kind.value() != platform::PathKind::kAbsent) {
      return base::Result<std::string>::failure(at + " is not a folder");
    }
  }
}

void note_relative(const Context& ctx, std::string_view key, Findings& out) {
  const ConfigEntry* line = setting_line(ctx, key);
  if (line == nullptr || line->value.empty() || platform::is_absolute_path(line->value)) return;
  out.note(std::string(key) +
           " is a relative path, so it depends on the folder the program is started in");
}

// ---- One function per key that needs more than its value shown ----

std::string shown_setting(const Context& ctx, std::string_view key) {
  const ConfigEntry* line = setting_line(ctx, key);
  return shown_value(line ? std::string_view(line->value) : std::string_view());
}

std::string show_cgp_base_dir(const Context& ctx) {
  return shown_value(ctx.settings.cgp_base_dir);
}
std::string show_submitted_dir(const Context& ctx) {
  return shown_value(ctx.settings.submitted_folder);
}
std::string show_log_dir(const Context& ctx) {
  const std::string_view dir = config::config_value(ctx.probe.config, "log_dir");
  return dir.empty() ? std::string(ctx.program_folder) : shown_value(dir);
}
std::string show_log_level(const Context& ctx) {
  return base::decimal(config::log_threshold(ctx.probe.config));
}
std::string show_write_threads(const Context& ctx) {
  return base::decimal(ctx.settings.write_threads);
}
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

void check_cgp_base_dir(const Context& ctx, Findings& out) {
  note_relative(ctx, "cgp_base_dir", out);
}

void check_submitted_dir(const Context& ctx, Findings& out) {
  note_relative(ctx, "submitted_dir", out);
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
  note_relative(ctx, "log_dir", out);
  const std::string path = config::log_path(ctx.probe.config, ctx.program_folder);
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
  const std::vector<std::string> domains =
      message::parse_list_domains(config::config_value(ctx.probe.config, "list_domains"));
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
void check_template(const Context& ctx, std::string_view key, bool html, Findings& out) {
  if (config::config_value(ctx.probe.config, key).empty()) return;
  const config::FooterTemplateFiles files =
      config::load_footer_templates(ctx.probe.config, ctx.program_folder, "");
  for (const config::TemplateProblem& p : files.problems) {
    const std::string path =
        config::setting_path(config::config_value(ctx.probe.config, key), ctx.program_folder);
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
  check_template(ctx, "footer_text_file", false, out);
}
void check_html_template(const Context& ctx, Findings& out) {
  check_template(ctx, "footer_html_file", true, out);
}

// A key's effective value as its line shows it, and the checks that only
// it needs. A known key without an entry here is shown with its value as
// the file sets it.
struct KeyRule {
  std::string_view name;
  std::string (*shown)(const Context&);  // null: the value as the file sets it
  void (*check)(const Context&, Findings&);
  // Whether the file sets a value that the program passes over (null: never).
  bool (*passed_over)(const Context&) = nullptr;
};

constexpr KeyRule kKeyRules[] = {
    {"cgp_base_dir", show_cgp_base_dir, check_cgp_base_dir},
    {"submitted_dir", show_submitted_dir, check_submitted_dir},
    {"hmac_secret", show_hmac_secret, check_hmac_secret},
    {"gateway_url", nullptr, check_gateway},
    {"log_dir", show_log_dir, check_log_dir},
    {"log_level", show_log_level, check_level, log_level_passed_over},
    {"footer_text_file", nullptr, check_text_template},
    {"footer_html_file", nullptr, check_html_template},
    {"list_domains", nullptr, check_list_domains},
    {"one_click_unsubscribe", nullptr, check_one_click},
    {"write_threads", show_write_threads, nullptr},
};

const KeyRule* rule_of(std::string_view key) {
  for (const KeyRule& r : kKeyRules) {
    if (r.name == key) return &r;
  }
  return nullptr;
}

bool is_known_key(std::string_view key) {
  for (const config::KnownKey& k : config::kKnownKeys) {
    if (k.name == key) return true;
  }
  return false;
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

void check_key(const Context& ctx, std::string_view key, Findings& out) {
  const KeyRule* rule = rule_of(key);
  const ConfigEntry* line = setting_line(ctx, key);
  std::string text(key);
  text.append(": ");
  text.append(rule && rule->shown ? rule->shown(ctx) : shown_setting(ctx, key));
  const bool passed_over = rule && rule->passed_over && rule->passed_over(ctx);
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
  if (rule && rule->check) rule->check(ctx, out);
}

void check_lines(const Context& ctx, Findings& out) {
  for (const ConfigEntry& e : ctx.entries) {
    std::string text = "line ";
    base::append_decimal(text, e.line);
    if (!e.has_equals) {
      out.problem(text + " has no \"=\", so it sets nothing");
      continue;
    }
    if (is_known_key(e.key)) continue;
    text.append(": unknown key ");
    text.append(quoted_form(e.key));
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
  const RunSettings& s = ctx.settings;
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

Findings check_installation(std::string_view program_folder,
                            const std::vector<std::string>& candidates) {
  const config::ConfigProbe probe = config::probe_config_candidates(candidates);
  const RunSettings settings = read_run_settings(probe.config);
  const Context ctx{program_folder, probe, settings, config::parse_config_entries(probe.text.text)};

  Findings out;
  out.fact("program folder: " + std::string(program_folder));
  check_candidates(ctx, out);
  for (const config::KnownKey& key : config::kKnownKeys) check_key(ctx, key.name, out);
  check_lines(ctx, out);
  sample_link(ctx, out);
  return out;
}

int run_check(std::span<const std::string> /*args*/) {
  const std::string folder = config::program_folder();
  const Findings findings =
      check_installation(folder, config::config_candidates(platform::kNativePathStyle, folder));
  platform::write_stdout(findings.report());
  return findings.exit_status();
}

}  // namespace driver
