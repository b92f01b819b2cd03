// The log file quire-stamp.log: opened once per helper run for appending,
// one line per call, stamped with the local time, a level name and the
// process id (so the lines of runs that write at once can be told apart),
// written only when its level passes the configured threshold.
//
// Failures: none reach the caller. A log that cannot be opened or written
// loses its lines silently; the run's work never depends on it. Each line is
// handed to the system in one write, so lines of processes sharing the file
// never mix within a line. The signing secret is never written: wherever a
// line would carry its text, it shows "(hidden: holds the secret)".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"

namespace config {

enum class LogLevel : unsigned { kError = 1, kWarn = 2, kInfo = 3, kDebug = 4 };

inline constexpr std::string_view kLogFileName = "quire-stamp.log";

// The log file's path: `log_dir`, or the program folder when it is empty,
// joined with quire-stamp.log.
std::string log_path(const Settings& settings, std::string_view program_folder);

// Sets the threshold and opens the log file, creating its folders. Called at
// most once per process; never fails.
void init_log(const Settings& settings, std::string_view program_folder);

// From now on every line (captured ones too) shows kHiddenSecret wherever it
// would hold `secret`'s text. init_log calls it with the configured secret;
// an empty secret hides nothing.
void hide_in_log(std::string_view secret);

// Whether a line of this level would be written (threshold and open file).
bool log_enabled(LogLevel level);

// Writes "YYYY-MM-DD HH:MM:SS LEVEL [PID] message\n", or nothing.
void log_line(LogLevel level, std::string_view message);

// Writes the same line as log_line, built in `room`: a caller that reserved
// the room beforehand (kLogLineOverhead more than the message) needs no new
// memory for the line but the few bytes of the time stamp. For the line
// that reports that memory has run out, after the run's own memory is
// released. Throws std::bad_alloc when even those bytes cannot be had, or
// the room was too small and cannot grow.
void log_line_in(std::string& room, LogLevel level, std::string_view message);

// What a line adds to its message: the time stamp, the level, the process
// id in brackets (20 digits at most) and the spaces and line end around them.
inline constexpr std::size_t kLogLineOverhead = 56;

// Tests only: while `lines` is set, every line of a level up to `threshold`
// is appended to it (level and message, no time stamp) instead of being
// written; nullptr ends the capture. Not for use while lines are logged.
struct CapturedLine {
  LogLevel level;
  std::string message;
  bool operator==(const CapturedLine&) const = default;
};
void capture_log_for_tests(std::vector<CapturedLine>* lines, unsigned threshold);

// The text of one line, without the time stamp's reading of the clock:
// "{time_stamp} {LEVEL} [{pid}] {message}\n".
std::string format_log_line(std::string_view time_stamp, LogLevel level, std::uint64_t pid,
                            std::string_view message);
// The same, appended to `out`.
void append_log_line(std::string& out, std::string_view time_stamp, LogLevel level,
                     std::uint64_t pid, std::string_view message);

}  // namespace config
