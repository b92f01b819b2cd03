// The Submitted-file writer: stores one recipient's copy in the server's
// Submitted folder as quill-<pid>-<nanoseconds>.sub, through a temporary
// .tmp file that is written whole, flushed to disk and closed before it is
// renamed, so a .sub name only ever names a complete copy.
//
// Failures: each step's system error is returned as "description (os error
// N)"; a .tmp file left by a failed write, flush or rename stays in place.
// Limits: names are strictly increasing within one process, and a rename
// never replaces an existing .sub: on a clash the time part advances, at
// most kMaxRenameAttempts times.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace spool {

// A clash needs a clock set back onto our own earlier names; a handful of
// steps forward always clears it, so more tries mean something else is wrong.
inline constexpr int kMaxRenameAttempts = 16;

// An open temporary file, as the writer sees it.
class SpoolFile {
 public:
  virtual ~SpoolFile() = default;
  virtual base::Status write_all(std::span<const std::string_view> pieces) = 0;
  virtual base::Status sync() = 0;
  virtual base::Status close() = 0;
};

// The narrow seam through which the writer reaches the system, so tests can
// fail any step.
class SpoolFs {
 public:
  virtual ~SpoolFs() = default;
  virtual base::Status create_folders(std::string_view path) = 0;
  virtual base::Result<std::unique_ptr<SpoolFile>> create(std::string_view path) = 0;
  virtual base::Result<platform::RenameOutcome> rename_no_replace(std::string_view from,
                                                                  std::string_view to) = 0;
  virtual base::Status sync_folder(std::string_view path) = 0;
  virtual std::uint64_t now_ns() = 0;
  virtual std::uint64_t clock_step_ns() = 0;
  virtual std::uint64_t process_id() = 0;
};

// The real file system and clock.
SpoolFs& system_spool_fs();

// "quill-" pid "-" time: the base name shared by the .tmp and the .sub.
std::string base_name(std::uint64_t pid, std::uint64_t time_ns);

// Writes the copies of one run into one folder.
class SubmissionWriter {
 public:
  explicit SubmissionWriter(std::string folder, SpoolFs& fs = system_spool_fs());

  // Stores one copy, given as pieces written in order. Creates the folder
  // (and its parents) whenever the temporary file cannot be created, so a
  // folder missing at the start or removed mid-run comes back. Returns the
  // final path, or the failing step's error.
  base::Result<std::string> write_submission(std::span<const std::string_view> copy);
  base::Result<std::string> write_submission(std::string_view copy);

  // Flushes the folder's entries to disk so the renames survive a power cut.
  base::Status sync_folder();

  const std::string& folder() const { return folder_; }

 private:
  std::uint64_t next_time();

  std::string folder_;
  SpoolFs& fs_;
  std::uint64_t last_time_ = 0;
  std::uint64_t pid_ = 0;  // read once: it cannot change during the run
};

}  // namespace spool
