// The configuration file quire-stamp.cfg: where it is looked for, how its
// key = value lines become a table, and the defaults of the keys the program
// reads.
//
// Failures: none stop the program. A missing file is passed over for the
// next candidate; one that exists but cannot be used (unreadable, a folder
// or another file that is not a regular file, not UTF-8) too, and the loader
// says so in its outcome for the caller to log. Lines that do not fit are
// skipped; their effects show later (no footer without a secret).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace config {

inline constexpr std::string_view kConfigFileName = "quire-stamp.cfg";

// Keys in lower case, values trimmed but otherwise as the file wrote them.
using Config = std::map<std::string, std::string, std::less<>>;

// The value stored under `key`, or the empty text: a missing key and an empty
// value are the same to every reader.
std::string_view config_value(const Config& config, std::string_view key);

// Parses the text of a configuration file. Never fails.
Config parse_config(std::string_view text);

// The folder that holds the running program; the current folder when that is
// unknown; "." when both are.
std::string program_folder();

// The candidate files in the order they are tried.
std::vector<std::string> config_candidates(platform::PathStyle style,
                                           std::string_view program_folder);

enum class CandidateStatus {
  kUsed,      // read: its lines are the configuration
  kAbsent,    // nothing of that name
  kSkipped,   // exists but cannot be used; `why` says why
  kNotTried,  // comes after the one used
};

// The reason a candidate that is valid apart from its encoding is skipped.
inline constexpr std::string_view kNotUtf8 = "not UTF-8";

struct CandidateOutcome {
  std::string path;
  CandidateStatus status = CandidateStatus::kNotTried;
  // kSkipped only: the read failure ("description (os error N)", or "not a
  // regular file") or kNotUtf8.
  std::string why;
};

struct LoadedConfig {
  Config config;                             // empty when no candidate was used
  std::vector<CandidateOutcome> candidates;  // each candidate, in order
};

// Reads the first candidate that exists, can be read and is UTF-8, and
// tells what became of every candidate. An empty Config when none is used.
LoadedConfig load_config(std::string_view program_folder);
LoadedConfig load_config_from(const std::vector<std::string>& candidates);

// The log threshold that `log_level` gives: its low eight bits, or 3 when it
// is not a signed 64-bit decimal number.
unsigned log_threshold(const Config& config);

// The CommuniGate Pro base folder: `cgp_base_dir`, or the platform's default
// when empty ("C:\CommuniGate Files" on Windows, "/var/CommuniGate" on POSIX).
std::string cgp_base_dir(platform::PathStyle style, const Config& config);
inline std::string cgp_base_dir(const Config& config) {
  return cgp_base_dir(platform::kNativePathStyle, config);
}

// The folder that receives the copies: `submitted_dir` as it stands, or the
// base folder joined with "Submitted".
std::string submitted_folder(platform::PathStyle style, const Config& config);
inline std::string submitted_folder(const Config& config) {
  return submitted_folder(platform::kNativePathStyle, config);
}

// Lower-cases a key. ASCII letters and the common European alphabets (Latin,
// Greek, Cyrillic) are mapped; the keys the program reads are ASCII, so a
// key outside those alphabets can only ever be stored, never matched.
std::string lower_case_key(std::string_view key);

}  // namespace config
