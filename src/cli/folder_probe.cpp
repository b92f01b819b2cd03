#include "cli/folder_probe.hpp"

#include "base/text.hpp"
#include "platform/platform.hpp"
#include "spool/submission.hpp"

namespace cli {

// A probe file's name: the server takes .sub files only, and the pid keeps
// two checks apart.
namespace {

std::string probe_path(std::string_view folder) {
  std::string name = "quire-stamp-check-";
  base::append_decimal(name, platform::process_id());
  name.append(".tmp");
  return platform::join_path(folder, name);
}

}  // namespace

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

}  // namespace cli
