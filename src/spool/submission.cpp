#include "spool/submission.hpp"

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
    auto f = platform::File::create_truncate(path);
    if (!f.ok()) return base::Result<std::unique_ptr<SpoolFile>>::failure(f.reason());
    return std::unique_ptr<SpoolFile>(std::make_unique<SystemFile>(f.take()));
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
    : folder_(std::move(folder)), fs_(fs) {}

std::uint64_t SubmissionWriter::next_time() {
  // Strictly increasing within the process: a clock that repeats a reading
  // or steps back must not give a second copy the name of the first.
  std::uint64_t t = fs_.now_ns();
  if (last_time_ != 0 && t <= last_time_) t = last_time_ + fs_.clock_step_ns();
  last_time_ = t;
  return t;
}

base::Result<std::string> SubmissionWriter::write_submission(std::string_view copy) {
  const std::string_view pieces[] = {copy};
  return write_submission(pieces);
}

base::Result<std::string> SubmissionWriter::write_submission(
    std::span<const std::string_view> copy) {
  using R = base::Result<std::string>;
  if (pid_ == 0) pid_ = fs_.process_id();
  const std::uint64_t pid = pid_;
  std::uint64_t time = next_time();
  const std::string tmp_path = platform::join_path(folder_, base_name(pid, time) + ".tmp");

  // The folder is made (with its parents) whenever the file cannot be
  // created, so a folder removed during a run comes back; looking for it
  // before every copy would cost a system call per recipient for nothing.
  auto file = fs_.create(tmp_path);
  if (!file.ok()) {
    if (auto s = fs_.create_folders(folder_); !s.ok()) return R::failure(s.reason());
    file = fs_.create(tmp_path);
    if (!file.ok()) return R::failure(file.reason());
  }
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

  for (int attempt = 0; attempt < kMaxRenameAttempts; ++attempt) {
    std::string final_path = platform::join_path(folder_, base_name(pid, time) + ".sub");
    auto r = fs_.rename_no_replace(tmp_path, final_path);
    if (!r.ok()) return R::failure(r.reason());
    if (r.value() == platform::RenameOutcome::kRenamed) return final_path;
    // Another copy holds this name: never replace it, move past it.
    time += fs_.clock_step_ns();
    if (time > last_time_) last_time_ = time;
  }
  return R::failure("no free name for the copy after " + std::to_string(kMaxRenameAttempts) +
                    " tries");
}

base::Status SubmissionWriter::sync_folder() {
  return fs_.sync_folder(folder_);
}

}  // namespace spool
