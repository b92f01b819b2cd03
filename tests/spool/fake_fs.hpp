// A file system in memory for the spool writer: it records what the writer
// does and fails the step it is told to, for every copy or only for the copy
// whose temporary name holds a given text. Safe for several writer threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spool/submission.hpp"

namespace spool_test {

using spool::SpoolFile;
using spool::SpoolFs;

class FakeFs final : public SpoolFs {
 public:
  enum class Step { kNone, kFolder, kCreate, kWrite, kSync, kClose, kRename };
  Step fail = Step::kNone;
  // When set, only the copy whose temporary path holds this text fails.
  std::string fail_only;
  // Path -> contents of every file there is.
  std::map<std::string, std::string> files;
  // Clock readings handed out in turn, the last one repeated; when empty,
  // 1000, 2000, 3000 ... so the k-th copy's name holds k * 1000.
  std::vector<std::uint64_t> clock;
  std::size_t clock_reads = 0;
  int renames = 0;
  int folder_syncs = 0;
  std::vector<std::string> renamed;  // final names, in rename order

  // Called before each step of an open file (kWrite, kSync, kClose), with
  // nothing locked: a test may wait there for another copy to get ahead.
  std::function<void(Step step, const std::string& path)> on_step;

  std::mutex lock;

  class File final : public SpoolFile {
   public:
    File(FakeFs& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
    base::Status write_all(std::span<const std::string_view> pieces) override {
      if (fs_.on_step) fs_.on_step(Step::kWrite, path_);
      std::lock_guard<std::mutex> guard(fs_.lock);
      if (fs_.fails(Step::kWrite, path_)) {
        fs_.files[path_] += "partial";
        return base::failure("disk full (os error 28)");
      }
      for (auto p : pieces) fs_.files[path_] += p;
      return base::success();
    }
    base::Status sync() override {
      if (fs_.on_step) fs_.on_step(Step::kSync, path_);
      std::lock_guard<std::mutex> guard(fs_.lock);
      return fs_.fails(Step::kSync, path_) ? base::failure("io (os error 5)") : base::success();
    }
    base::Status close() override {
      if (fs_.on_step) fs_.on_step(Step::kClose, path_);
      std::lock_guard<std::mutex> guard(fs_.lock);
      return fs_.fails(Step::kClose, path_) ? base::failure("io (os error 5)") : base::success();
    }

   private:
    FakeFs& fs_;
    std::string path_;
  };

  base::Status create_folders(std::string_view) override {
    std::lock_guard<std::mutex> guard(lock);
    return fail == Step::kFolder ? base::failure("exists (os error 17)") : base::success();
  }
  base::Result<std::unique_ptr<SpoolFile>> create(std::string_view path) override {
    using R = base::Result<std::unique_ptr<SpoolFile>>;
    std::lock_guard<std::mutex> guard(lock);
    const std::string p(path);
    // A folder that cannot be made is a folder that is not there.
    if (fails(Step::kFolder, p)) return R::failure("no folder (os error 2)");
    if (fails(Step::kCreate, p)) return R::failure("denied (os error 13)");
    if (files.count(p)) return R(nullptr);
    files[p];
    return R(std::make_unique<File>(*this, p));
  }
  base::Result<platform::RenameOutcome> rename_no_replace(std::string_view from,
                                                          std::string_view to) override {
    std::lock_guard<std::mutex> guard(lock);
    ++renames;
    if (fails(Step::kRename, std::string(from))) {
      return base::Result<platform::RenameOutcome>::failure("busy (os error 16)");
    }
    if (files.count(std::string(to))) return platform::RenameOutcome::kTargetExists;
    auto node = files.extract(std::string(from));
    node.key() = std::string(to);
    files.insert(std::move(node));
    renamed.emplace_back(to);
    return platform::RenameOutcome::kRenamed;
  }
  base::Status sync_folder(std::string_view) override {
    std::lock_guard<std::mutex> guard(lock);
    ++folder_syncs;
    return base::success();
  }
  std::uint64_t now_ns() override {
    std::lock_guard<std::mutex> guard(lock);
    const std::size_t k = clock_reads++;
    if (clock.empty()) return 1000 * (k + 1);
    return k < clock.size() ? clock[k] : clock.back();
  }
  std::uint64_t clock_step_ns() override { return 100; }
  std::uint64_t process_id() override { return 42; }

  // Names of the files there are, in order.
  std::vector<std::string> names() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> out;
    for (const auto& [k, v] : files) out.push_back(k);
    return out;
  }

 private:
  bool fails(Step step, const std::string& path) const {
    return fail == step && (fail_only.empty() || path.find(fail_only) != std::string::npos);
  }
};

}  // namespace spool_test
