// The program's settings, in one table: a row per configuration key with
// its name, what an unset key means, the parser that turns the file's value
// into the typed field, how `check` shows the value and which check `check`
// runs for it. A helper run, `preview` and `check` all read the typed
// Settings that read_settings makes from the table, so each key is parsed in
// one place and named in one place. The operator guide lists the same keys
// in the same order.
//
// Failures: none. Every parser takes any text: a value that does not parse
// gives the key's default (check says so, the run goes on).
//
// Limits: write_threads at most spool's kMaxWriteThreads (a larger value is
// taken as that); nothing else.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "platform/platform.hpp"

namespace config {

// The `dmarc_from_rewrite` setting: never; when the author's domain asks
// receivers to reject or quarantine mail that fails DMARC (or is listed,
// or cannot be looked up); for every list message.
enum class FromRewrite { kNo, kYes, kAlways };

// The settings as the program uses them, every default applied.
struct Settings {
  // The CommuniGate Pro base folder: `cgp_base_dir`, or the platform's.
  std::string cgp_base_dir;
  // The folder that receives the copies: `submitted_dir`, or the base
  // folder's Submitted.
  std::string submitted_folder;
  std::string hmac_secret;
  std::string gateway_url;
  // `log_dir` as set; empty means the program folder.
  std::string log_dir;
  // The log threshold (log_threshold_of).
  unsigned log_level = 3;
  // The footer template settings as set (paths relative to the program
  // folder); empty means the built-in footer, or no per-list folder.
  std::string footer_text_file;
  std::string footer_html_file;
  std::string footer_folder;
  // The lists whose copies may get footers (`list_domains`), ASCII-folded;
  // empty: all.
  std::vector<std::string> hosted_domains;
  // `one_click_unsubscribe = yes`: copies with a footer carry the
  // List-Unsubscribe pair (RFC 8058) with their own link.
  bool one_click_unsubscribe = false;
  // `dkim_key_folder` as set (relative to the program folder): the folder
  // of the keys that sign copies; empty: copies are not signed.
  std::string dkim_key_folder;
  // Copies written at once (write_threads_of).
  unsigned write_threads = 8;
  // `dmarc_from_rewrite`: whether copies go out From the list address on
  // the author's behalf (rewrite_setting_of).
  FromRewrite from_rewrite = FromRewrite::kNo;
  // `dmarc_from_rewrite_domains`: author domains rewritten whenever
  // from_rewrite is kYes, whatever they publish; ASCII-folded.
  std::vector<std::string> from_rewrite_domains;

  // Whether links can be signed at all: both the secret and the gateway are
  // set. Without them every copy is the passthrough copy.
  bool links_configured() const { return !hmac_secret.empty() && !gateway_url.empty(); }
};

// How `check` shows a key's value.
enum class Shown {
  kAsSet,      // the value as the file sets it
  kEffective,  // the value the program uses (SettingRow::effective)
  kSecret,     // only whether it is set, and its length in characters
};

// The check `check` runs for a key, beyond the shape of its line.
enum class KeyCheck {
  kNone,
  kRelativePath,        // a relative path depends on the starting folder
  kBaseFolder,          // relative path; the folder exists and holds a readable Queue
  kSubmittedFolder,     // relative path; the folder exists and takes files
  kSecret,              // set, and long enough
  kGateway,             // set, and makes links that open and verify
  kLogFile,             // relative path; the log can be opened or created
  kLogLevel,            // a whole number in 0..255
  kTextTemplate,        // the plain-text template is readable and has {link}
  kHtmlTemplate,        // the HTML template is readable and has {link}
  kFooterFolder,        // the per-list folder exists and may be trusted
  kListDomains,         // names the domains footers are limited to
  kYesNo,               // yes or no
  kWriteThreads,        // a whole number in 1..kMaxWriteThreads
  kFromRewrite,         // no, yes or always; with yes, the resolver answers
  kFromRewriteDomains,  // names the author domains always rewritten
  kDkimKeys,            // relative path; every key listed, its record, a sample signed and verified
};

struct SettingRow {
  std::string_view name;           // lower case, as the file's keys are read
  std::string_view default_value;  // what an unset or empty key means
  // Stores the file's value (empty when unset) in its field. Rows are read
  // in table order, so a row may use the fields of the rows before it.
  void (*parse)(std::string_view value, platform::PathStyle style, Settings& out);
  Shown shown;
  KeyCheck check;
  // kEffective: the value the program uses, as text; `program_folder`
  // stands for what an empty path setting means.
  std::string (*effective)(const Settings&, std::string_view program_folder) = nullptr;
};

// Every key the program reads, in the order the operator guide lists them.
std::span<const SettingRow> setting_rows();

// The row named `key`, or null for a key the program does not read.
const SettingRow* find_setting(std::string_view key);

// The typed settings of a configuration; paths in the style `style`.
[[nodiscard]] Settings read_settings(const Config& config,
                                     platform::PathStyle style = platform::kNativePathStyle);

// The `log_level` setting: its low eight bits, or 3 when it is not a signed
// 64-bit decimal number.
unsigned log_threshold_of(std::string_view value);

// The `write_threads` setting: a whole number from 1 up, at most
// kMaxWriteThreads (a larger one is taken as that); empty, 0 or anything
// else gives kDefaultWriteThreads.
unsigned write_threads_of(std::string_view value);
inline constexpr unsigned kMaxWriteThreads = 8;
// The best of 1, 2, 4 and 8 writers measured on a virtual server disk with
// 60 KB copies (bench/run); 1 writes one copy at a time, as the program did.
inline constexpr unsigned kDefaultWriteThreads = 8;

// The `dmarc_from_rewrite` setting: "no", "yes" or "always" (ASCII case
// ignored); nothing for anything else, which the run takes as "no".
std::optional<FromRewrite> rewrite_setting_of(std::string_view value);

// The `list_domains` setting: domains separated by white space or commas,
// ASCII-folded. Empty means every list is hosted here.
std::vector<std::string> parse_list_domains(std::string_view value);

}  // namespace config
