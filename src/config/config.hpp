// The configuration file quire-stamp.cfg: where it is looked for, how its
// bytes are decoded (UTF-8, with or without a byte order mark, or UTF-16 with
// one) and how its key = value lines become a table (a line ends with LF,
// CR LF or a bare CR). What each key means is config/settings.hpp's.
//
// Failures: none are reported here. A missing, unreadable or undecodable file
// is passed over for the next candidate, and the outcome of each candidate is
// handed back as data (probe_config_candidates) for whoever wants to tell;
// lines that do not fit are skipped. The effects show later (no footer
// without a secret, no log without a folder).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace config {

inline constexpr std::string_view kConfigFileName = "quire-stamp.cfg";

// Keys in lower case; values trimmed, less one pair of enclosing double
// quotes, otherwise as the file wrote them.
using Config = std::map<std::string, std::string, std::less<>>;

// The value stored under `key`, or the empty text: a missing key and an empty
// value are the same to every reader.
std::string_view config_value(const Config& config, std::string_view key);

// How a configuration file's bytes were written.
enum class TextForm { kUtf8, kUtf8WithBom, kUtf16Le, kUtf16Be };

// A configuration file's text, decoded.
struct ConfigText {
  std::string text;  // UTF-8, without the byte order mark
  TextForm form = TextForm::kUtf8;
};

// Why a file that exists gives no configuration (besides the system's own
// reason when it cannot be read).
inline constexpr std::string_view kSkipNotUtf8 = "not UTF-8";
inline constexpr std::string_view kSkipNotUtf16 = "starts like UTF-16 but is not UTF-16";

// Decodes a file's bytes. A UTF-8 byte order mark at the start is dropped
// (editors write one; it is no part of the first key). A UTF-16 byte order
// mark (FF FE little-endian, FE FF big-endian) makes the rest UTF-16, which
// must be whole code units without an unpaired surrogate. Anything else must
// be UTF-8. Declines with kSkipNotUtf8 or kSkipNotUtf16.
[[nodiscard]] base::Result<ConfigText> decode_config_text(std::string_view bytes);

// One line of a configuration file that is neither blank nor a comment.
struct ConfigEntry {
  std::size_t line = 0;      // 1-based; LF, CR LF and CR each end a line
  bool has_equals = false;   // a line without "=" sets nothing
  std::string key;           // lower case; empty without "="
  std::string_view written;  // the value as the line holds it, trimmed (the
                             // whole line without "="); points into the
                             // parsed text
  std::string value;         // what the key is set to: `written` less one pair
                             // of enclosing double quotes
};

// The value a written value sets: without the double quotes when it starts
// and ends with one (and is at least two characters long), else as written.
// The result points into `written`.
std::string_view unquoted_value(std::string_view written);

// The lines of a decoded configuration text, in order. Never fails.
std::vector<ConfigEntry> parse_config_entries(std::string_view text);

// The table those lines give: the last line of a key wins. Never fails.
Config parse_config(std::string_view text);

// The folder that holds the running program; the current folder when that is
// unknown; "." when both are.
std::string program_folder();

// The candidate files in the order they are tried.
std::vector<std::string> config_candidates(platform::PathStyle style,
                                           std::string_view program_folder);

// What became of one candidate file.
struct CandidateOutcome {
  enum class State {
    kUsed,      // the configuration comes from it
    kAbsent,    // nothing there
    kSkipped,   // there but not usable; `why` says why
    kNotTried,  // after the used one: never looked at
  };
  std::string path;
  State state = State::kNotTried;
  std::string why;
};

// The candidates tried in order and the configuration they gave.
struct ConfigProbe {
  std::vector<CandidateOutcome> candidates;  // one per candidate, in order
  Config config;                             // empty when none is used
  ConfigText text;                           // the used file's text
};

// Tries the candidates in order: the first that exists, can be read and
// decodes is used; the ones after it are not looked at. A file is read with
// platform::read_trusted_file, so one that is a link, or on POSIX is owned
// by another user than root or the program's, or is writable by group or
// others, is skipped with that reason ("writable by others (mode 0666)").
ConfigProbe probe_config_candidates(const std::vector<std::string>& candidates);

// probe_config_candidates over the candidates for `program_folder`: the
// configuration (empty when no candidate is used) and what became of every
// candidate, for the run to log the skipped ones.
ConfigProbe load_config(std::string_view program_folder);

// Lower-cases a key. ASCII letters and the common European alphabets (Latin,
// Greek, Cyrillic) are mapped; the keys the program reads are ASCII, so a
// key outside those alphabets can only ever be stored, never matched.
std::string lower_case_key(std::string_view key);

}  // namespace config
