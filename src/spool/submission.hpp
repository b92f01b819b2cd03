// The Submitted-file writer: stores one recipient's copy in the server's
// Submitted folder as quill-<pid>-<nanoseconds>.sub, through a temporary
// .tmp file that is created new (never an existing file, never through a
// link), written whole, flushed to disk and closed before it is renamed, so
// a .sub name only ever names a complete copy.
//
// A copy goes in two steps, so that several can be written at once while
// their final names still come in recipient order: write_temporary (any
// thread, several copies at a time) and publish (one copy at a time, in
// recipient order). write_submission does both for one copy.
//
// Failures: each step's system error is returned as "description (os error
// N)"; a .tmp file left by a failed write, flush or rename stays in place.
// When the temporary file cannot be created and the folder cannot be made
// either, the create's error is the one returned: it says what went wrong.
// Limits: the time parts of the .sub names strictly increase in publish
// order within one process, and neither a create nor a rename ever takes a
// name already there: on a clash the time part advances, at most
// kMaxRenameAttempts times.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace spool {

// A clash needs a clock set back onto our own earlier names (or a name
// planted ahead of us); a handful of steps forward always clears it, so more
// tries mean something else is wrong.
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
// fail any step. Writer threads call create, create_folders, rename_no_replace
// and the files' calls at the same time, for different copies.
class SpoolFs {
 public:
  virtual ~SpoolFs() = default;
  virtual base::Status create_folders(std::string_view path) = 0;
  // A new file that did not exist; an empty pointer when the name is taken
  // (by anything, a symbolic link included).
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

// A copy written, flushed and closed under its temporary name.
struct TemporaryCopy {
  std::string path;
  std::uint64_t time = 0;  // the time part of that name
};

// Writes the copies of one run into one folder.
class SubmissionWriter {
 public:
  // Reads the process id from `fs` once: it cannot change during the run.
  explicit SubmissionWriter(std::string folder, SpoolFs& fs = system_spool_fs());

  // The time part for the next copy's temporary name, strictly increasing.
  // Called from one thread, once per copy, in recipient order.
  std::uint64_t next_time();

  // Writes the copy, given as pieces in order, to a new temporary file named
  // with `time` (advanced past names already taken), flushes and closes it.
  // Creates the folder (and its parents) whenever the file cannot be created,
  // so a folder missing at the start or removed mid-run comes back. Returns
  // the temporary file, or the failing step's error. Safe to call from
  // several threads at once for different copies.
  base::Result<TemporaryCopy> write_temporary(std::uint64_t time,
                                              std::span<const std::string_view> copy);

  // Renames a written copy to its .sub name, whose time part is the
  // temporary's or, when that would not come after the last one published,
  // the next step after it; a taken name is passed over. Returns the final
  // path or the rename's error. Called one copy at a time, in recipient
  // order.
  base::Result<std::string> publish(const TemporaryCopy& copy);

  // Both steps for one copy. Returns the final path, or the failing step's
  // error.
  base::Result<std::string> write_submission(std::span<const std::string_view> copy);
  base::Result<std::string> write_submission(std::string_view copy);

  // Flushes the folder's entries to disk so the renames survive a power cut.
  base::Status sync_folder();

  const std::string& folder() const { return folder_; }

 private:
  base::Result<std::unique_ptr<SpoolFile>> create_temporary(std::uint64_t& time, std::string& path);

  std::string folder_;
  SpoolFs& fs_;
  const std::uint64_t pid_;
  const std::uint64_t step_;
  std::uint64_t last_time_ = 0;  // next_time()'s thread only
  // Written in publish()'s turn; next_time() reads it to keep the temporary
  // names after a published name that a clash pushed ahead.
  std::atomic<std::uint64_t> last_published_ = 0;
};

}  // namespace spool
