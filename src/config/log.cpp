#include "config/log.hpp"

#include <mutex>

#include "base/text.hpp"
#include "config/secret.hpp"

namespace config {

namespace {

struct LogState {
  unsigned threshold = 3;
  platform::File file;
  std::mutex lock;
  std::vector<CapturedLine>* capture = nullptr;
  unsigned capture_threshold = 0;
  std::string secret;  // never written: a line holding it shows kHiddenSecret
  std::uint64_t pid = platform::process_id();
};

LogState& state() {
  static LogState s;
  return s;
}

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::kError:
      return "ERROR";
    case LogLevel::kWarn:
      return "WARN";
    case LogLevel::kInfo:
      return "INFO";
    case LogLevel::kDebug:
      return "DEBUG";
  }
  return "DEBUG";
}

}  // namespace

std::string log_path(const Settings& settings, std::string_view program_folder) {
  std::string_view dir = settings.log_dir;
  if (dir.empty()) dir = program_folder;
  return platform::join_path(dir, kLogFileName);
}

void init_log(const Settings& settings, std::string_view program_folder) {
  LogState& s = state();
  const std::string path = log_path(settings, program_folder);
  s.threshold = settings.log_level;
  hide_in_log(settings.hmac_secret);
  if (auto parent = platform::parent_folder(platform::kNativePathStyle, path)) {
    (void)platform::create_folders(*parent);  // the open below tells
  }
  auto file = platform::File::open_append(path);
  if (file.ok()) s.file = file.take();
}

void hide_in_log(std::string_view secret) {
  LogState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.secret.assign(secret);
}

void capture_log_for_tests(std::vector<CapturedLine>* lines, unsigned threshold) {
  LogState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.capture = lines;
  s.capture_threshold = threshold;
}

bool log_enabled(LogLevel level) {
  LogState& s = state();
  if (s.capture != nullptr) return static_cast<unsigned>(level) <= s.capture_threshold;
  return static_cast<unsigned>(level) <= s.threshold && s.file.is_open();
}

void append_log_line(std::string& out, std::string_view time_stamp, LogLevel level,
                     std::uint64_t pid, std::string_view message) {
  out.append(time_stamp);
  out.push_back(' ');
  out.append(level_name(level));
  out.append(" [");
  base::append_decimal(out, pid);
  out.append("] ");
  out.append(message);
  out.push_back('\n');
}

std::string format_log_line(std::string_view time_stamp, LogLevel level, std::uint64_t pid,
                            std::string_view message) {
  std::string line;
  line.reserve(time_stamp.size() + message.size() + kLogLineOverhead);
  append_log_line(line, time_stamp, level, pid, message);
  return line;
}

void log_line(LogLevel level, std::string_view message) {
  if (!log_enabled(level)) return;
  LogState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  std::string hidden;
  if (holds_secret(s.secret, message)) {
    hidden = without_secret(s.secret, message);
    message = hidden;
  }
  if (s.capture != nullptr) {
    s.capture->push_back({level, std::string(message)});
    return;
  }
  const std::string line = format_log_line(platform::local_time_stamp(), level, s.pid, message);
  (void)s.file.write_once(line);  // a lost line is lost; the run goes on
}

void log_line_in(std::string& room, LogLevel level, std::string_view message) {
  if (!log_enabled(level)) return;
  LogState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  room.clear();
  // The line that reports running out of memory names no configured value;
  // should one hold the secret all the same, the secret goes, memory or not.
  if (holds_secret(s.secret, message)) {
    append_log_line(room, platform::local_time_stamp(), level, s.pid,
                    without_secret(s.secret, message));
  } else {
    append_log_line(room, platform::local_time_stamp(), level, s.pid, message);
  }
  (void)s.file.write_once(room);
}

}  // namespace config
