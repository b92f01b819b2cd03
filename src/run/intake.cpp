#include "run/intake.hpp"

#include "base/text.hpp"
#include "config/log.hpp"
#include "config/log_form.hpp"

namespace run {

namespace {

using config::log_line;
using config::LogLevel;

std::string bytes_line(std::string_view prefix, std::size_t n, std::string_view suffix) {
  std::string out(prefix);
  base::append_decimal(out, n);
  out.append(suffix);
  return out;
}

}  // namespace

std::string resolve_queue_file(platform::PathStyle style, std::string_view queue_file,
                               std::string_view base) {
  if (platform::is_absolute_path(style, queue_file)) return std::string(queue_file);
  return platform::join_path(style, base, queue_file);
}

Intake read_message(const std::optional<std::string>& queue_file, std::string_view cgp_base_dir,
                    QueueFileTried* tried) {
  if (!queue_file) {
    auto in = platform::read_stdin();
    if (!in.ok()) {
      log_line(LogLevel::kError, "stdin read failed: " + in.reason());
      return {std::string(), false};
    }
    log_line(LogLevel::kDebug, bytes_line("read ", in.value().size(), " bytes from stdin"));
    return {in.take(), true};
  }
  const std::string path =
      resolve_queue_file(platform::kNativePathStyle, *queue_file, cgp_base_dir);
  auto file = platform::read_file(path);
  if (tried != nullptr) *tried = {path, !file.ok()};
  if (file.ok()) {
    log_line(LogLevel::kDebug, bytes_line("read ", file.value().size(), " bytes from queue file ") +
                                   config::log_form(path));
    return {file.take(), true};
  }
  log_line(LogLevel::kError, "read queue file " + config::log_form(path) + " failed: " +
                                 file.reason() + " \xE2\x80\x94 falling back to stdin");
  // A failure of the fallback read is not logged here: the run refuses the
  // incomplete message with an ERROR line of its own.
  auto in = platform::read_stdin();
  if (in.ok()) return {in.take(), true};
  return {std::string(), false};
}

std::string refusal_line(std::string_view refusal, std::string_view queue_file,
                         bool queue_file_failed) {
  constexpr std::string_view kFileHint = " (does the rule pass [FILE]?)";
  if (queue_file.empty() || !refusal.ends_with(kFileHint)) return std::string(refusal);
  std::string line(refusal.substr(0, refusal.size() - kFileHint.size()));
  line.append(queue_file_failed ? " (the queue file " : " (queue file ");
  line.append(config::log_form(queue_file));
  line.append(queue_file_failed ? " could not be read)" : ")");
  return line;
}

}  // namespace run
