#include "spool/submission.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace spool {

namespace {

class SystemFile final : public SpoolFile {
 public:
  explicit SystemFile(platform::File f) : f_(std::move(f)) {}
  base::Status write_all(std::span<const std::string_view> pieces) override {
    return f_.write_all(pieces);
  }
  base::Status sync() override { return f_.sync(); }
  base::Status close() override { return f_.close(); }

 private:
  platform::File f_;
};

class SystemFs final : public SpoolFs {
 public:
  base::Status create_folders(std::string_view path) override {
    return platform::create_folders(path);
  }
  base::Result<std::unique_ptr<SpoolFile>> create(std::string_view path) override {
    using R = base::Result<std::unique_ptr<SpoolFile>>;
    auto f = platform::File::create_new(path);
    if (!f.ok()) return R::failure(f.reason());
    if (!f.value()) return R(nullptr);
    return R(std::make_unique<SystemFile>(std::move(*f.value())));
  }
  base::Result<platform::RenameOutcome> rename_no_replace(std::string_view from,
                                                          std::string_view to) override {
    return platform::rename_no_replace(from, to);
  }
  base::Status sync_folder(std::string_view path) override { return platform::sync_folder(path); }
  std::uint64_t now_ns() override { return platform::now_ns(); }
  std::uint64_t clock_step_ns() override { return platform::clock_step_ns(); }
  std::uint64_t process_id() override { return platform::process_id(); }
};

std::string no_free_name() {
  return "no free name for the copy after " + base::decimal(kMaxRenameAttempts) + " tries";
}

}  // namespace

SpoolFs& system_spool_fs() {
  static SystemFs fs;
  return fs;
}

std::string base_name(std::uint64_t pid, std::uint64_t time_ns) {
  std::string out = "quill-";
  base::append_decimal(out, pid);
  out.push_back('-');
  base::append_decimal(out, time_ns);
  return out;
}

SubmissionWriter::SubmissionWriter(std::string folder, SpoolFs& fs)
    : folder_(std::move(folder)), fs_(fs), pid_(fs.process_id()), step_(fs.clock_step_ns()) {}

std::uint64_t SubmissionWriter::next_time() {
  // Strictly increasing within the process: a clock that repeats a reading
  // or steps back must not give a second copy the name of the first.
  const std::uint64_t floor = std::max(last_time_, last_published_.load(std::memory_order_relaxed));
  std::uint64_t t = fs_.now_ns();
  if (floor != 0 && t <= floor) t = floor + step_;
  last_time_ = t;
  return t;
}

base::Result<std::unique_ptr<SpoolFile>> SubmissionWriter::create_temporary(std::uint64_t& time,
                                                                            std::string& path) {
  using R = base::Result<std::unique_ptr<SpoolFile>>;
  for (int attempt = 0; attempt < kMaxRenameAttempts; ++attempt, time += step_) {
    path = platform::join_path(folder_, base_name(pid_, time) + ".tmp");
    auto file = fs_.create(path);
    if (!file.ok()) {
      // The folder is made (with its parents) whenever the file cannot be
      // created, so a folder removed during a run comes back; looking for it
      // before every copy would cost a system call per recipient for
      // nothing. When it cannot be made, the create's error says why (a
      // plain file where a folder should be), not the folder's.
      if (!fs_.create_folders(folder_).ok()) return file;
      file = fs_.create(path);
      if (!file.ok()) return file;
    }
    // A name already taken, by a copy or by a link planted to catch our
    // bytes, is never opened: move past it.
    if (file.value()) return file;
  }
  return R::failure(no_free_name());
}

base::Result<TemporaryCopy> SubmissionWriter::write_temporary(
    std::uint64_t time, std::span<const std::string_view> copy) {
  using R = base::Result<TemporaryCopy>;
  TemporaryCopy out;
  out.time = time;
  auto file = create_temporary(out.time, out.path);
  if (!file.ok()) return R::failure(file.reason());
  std::unique_ptr<SpoolFile> f = file.take();
  if (auto s = f->write_all(copy); !s.ok()) {
    (void)f->close();
    return R::failure(s.reason());
  }
  if (auto s = f->sync(); !s.ok()) {
    (void)f->close();
    return R::failure(s.reason());
  }
  if (auto s = f->close(); !s.ok()) return R::failure(s.reason());
  return out;
}

base::Result<std::string> SubmissionWriter::publish(const TemporaryCopy& copy) {
  using R = base::Result<std::string>;
  const std::uint64_t last = last_published_.load(std::memory_order_relaxed);
  std::uint64_t time = (last != 0 && copy.time <= last) ? last + step_ : copy.time;
  for (int attempt = 0; attempt < kMaxRenameAttempts; ++attempt, time += step_) {
    std::string final_path = platform::join_path(folder_, base_name(pid_, time) + ".sub");
    auto r = fs_.rename_no_replace(copy.path, final_path);
    if (!r.ok()) return R::failure(r.reason());
    if (r.value() == platform::RenameOutcome::kRenamed) {
      last_published_.store(time, std::memory_order_relaxed);
      return final_path;
    }
    // Another copy holds this name: never replace it, move past it.
  }
  // The names tried stay passed over, so the next copy does not try them.
  last_published_.store(time - step_, std::memory_order_relaxed);
  return R::failure(no_free_name());
}

base::Result<std::string> SubmissionWriter::write_submission(std::string_view copy) {
  const std::string_view pieces[] = {copy};
  return write_submission(pieces);
}

base::Result<std::string> SubmissionWriter::write_submission(
    std::span<const std::string_view> copy) {
  auto written = write_temporary(next_time(), copy);
  if (!written.ok()) return base::Result<std::string>::failure(written.reason());
  return publish(written.value());
}

base::Status SubmissionWriter::sync_folder() {
  return fs_.sync_folder(folder_);
}

}  // namespace spool
