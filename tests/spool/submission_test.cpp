#include "spool/submission.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../temp_folder.hpp"

namespace spool {
namespace {

std::vector<std::string> list_folder(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(path, ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(WriteSubmission, OneCompleteFileWithTheRightName) {
  testing_support::TempFolder tmp;
  const std::string folder = tmp.join("deep\\er");  // a backslash is a name char on POSIX
  const std::string nested = platform::join_path(tmp.join("a"), "Submitted");
  SubmissionWriter w(nested);
  const std::string_view pieces[] = {"Header: 1\r\n", "\r\n", std::string_view("b\0dy", 4)};
  auto r = w.write_submission(pieces);
  ASSERT_TRUE(r.ok()) << r.reason();

  const auto names = list_folder(nested);
  ASSERT_EQ(names.size(), 1u);
  const std::string prefix = "quill-" + std::to_string(platform::process_id()) + "-";
  const std::string& name = names[0];
  ASSERT_EQ(name.substr(0, prefix.size()), prefix);
  ASSERT_GT(name.size(), prefix.size() + 4);
  EXPECT_EQ(name.substr(name.size() - 4), ".sub");
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  EXPECT_EQ(digits.size(), 19u);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(read_all(r.value()), std::string("Header: 1\r\n\r\nb\0dy", 17));
  (void)folder;
}

TEST(WriteSubmission, NamesStrictlyIncrease) {
  testing_support::TempFolder tmp;
  SubmissionWriter w(tmp.path());
  std::vector<std::string> paths;
  for (int i = 0; i < 50; ++i) {
    auto r = w.write_submission("x");
    ASSERT_TRUE(r.ok()) << r.reason();
    paths.push_back(r.value());
  }
  EXPECT_EQ(list_folder(tmp.path()).size(), 50u);
  for (std::size_t i = 1; i < paths.size(); ++i) {
    // Same length at present dates, so text order is number order.
    EXPECT_LT(paths[i - 1], paths[i]);
  }
}

TEST(WriteSubmission, FolderRemovedMidRunComesBack) {
  testing_support::TempFolder tmp;
  const std::string folder = platform::join_path(tmp.join("a"), "Submitted");
  SubmissionWriter w(folder);
  ASSERT_TRUE(w.write_submission("one").ok());
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(std::u8string(folder.begin(), folder.end())),
                              ec);
  ASSERT_FALSE(ec);
  auto r = w.write_submission("two");
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_EQ(read_all(r.value()), "two");
  EXPECT_EQ(list_folder(folder).size(), 1u);
}

TEST(WriteSubmission, FolderThatIsAFileFailsAndCreatesNothing) {
  testing_support::TempFolder tmp;
  const std::string file = tmp.join("Submitted");
  std::ofstream(file) << "not a folder";
  SubmissionWriter w(file);
  auto r = w.write_submission("x");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.reason().find("(os error "), std::string::npos);
  EXPECT_EQ(list_folder(tmp.path()), std::vector<std::string>{"Submitted"});
}

// A file system that records what the writer does and fails the step asked.
class FakeFs final : public SpoolFs {
 public:
  enum class Step { kNone, kFolder, kCreate, kWrite, kSync, kClose, kRename };
  Step fail = Step::kNone;
  std::map<std::string, std::string> files;
  std::vector<std::uint64_t> clock;  // readings handed out in turn
  std::size_t clock_next = 0;
  int renames = 0;

  class File final : public SpoolFile {
   public:
    File(FakeFs& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
    base::Status write_all(std::span<const std::string_view> pieces) override {
      if (fs_.fail == Step::kWrite) {
        fs_.files[path_] += "partial";
        return base::failure("disk full (os error 28)");
      }
      for (auto p : pieces) fs_.files[path_] += p;
      return base::success();
    }
    base::Status sync() override {
      return fs_.fail == Step::kSync ? base::failure("io (os error 5)") : base::success();
    }
    base::Status close() override {
      return fs_.fail == Step::kClose ? base::failure("io (os error 5)") : base::success();
    }

   private:
    FakeFs& fs_;
    std::string path_;
  };

  base::Status create_folders(std::string_view) override {
    return fail == Step::kFolder ? base::failure("exists (os error 17)") : base::success();
  }
  base::Result<std::unique_ptr<SpoolFile>> create(std::string_view path) override {
    if (fail == Step::kFolder) {
      // A folder that cannot be made is a folder that is not there.
      return base::Result<std::unique_ptr<SpoolFile>>::failure("no folder (os error 2)");
    }
    if (fail == Step::kCreate) {
      return base::Result<std::unique_ptr<SpoolFile>>::failure("denied (os error 13)");
    }
    files[std::string(path)];
    return std::unique_ptr<SpoolFile>(std::make_unique<File>(*this, std::string(path)));
  }
  base::Result<platform::RenameOutcome> rename_no_replace(std::string_view from,
                                                          std::string_view to) override {
    ++renames;
    if (fail == Step::kRename) {
      return base::Result<platform::RenameOutcome>::failure("busy (os error 16)");
    }
    if (files.count(std::string(to))) return platform::RenameOutcome::kTargetExists;
    auto node = files.extract(std::string(from));
    node.key() = std::string(to);
    files.insert(std::move(node));
    return platform::RenameOutcome::kRenamed;
  }
  base::Status sync_folder(std::string_view) override { return base::success(); }
  std::uint64_t now_ns() override {
    return clock_next < clock.size() ? clock[clock_next++] : clock.back();
  }
  std::uint64_t clock_step_ns() override { return 100; }
  std::uint64_t process_id() override { return 42; }
};

std::vector<std::string> keys(const std::map<std::string, std::string>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

TEST(WriteSubmission, EachFailingStepLeavesWhatItShould) {
  using Step = FakeFs::Step;
  struct Case {
    std::string_view name;
    Step step;
    std::string_view reason;
    std::vector<std::string> files_left;
  };
  const std::string tmp = platform::join_path("spool", "quill-42-1000.tmp");
  const Case cases[] = {
      {"folder", Step::kFolder, "exists (os error 17)", {}},
      {"create", Step::kCreate, "denied (os error 13)", {}},
      {"write", Step::kWrite, "disk full (os error 28)", {tmp}},
      {"sync", Step::kSync, "io (os error 5)", {tmp}},
      {"close", Step::kClose, "io (os error 5)", {tmp}},
      {"rename", Step::kRename, "busy (os error 16)", {tmp}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFs fs;
    fs.fail = c.step;
    fs.clock = {1000};
    SubmissionWriter w("spool", fs);
    auto r = w.write_submission("copy");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.reason(), c.reason);
    EXPECT_EQ(keys(fs.files), c.files_left);
  }
}

TEST(WriteSubmission, RepeatedClockAndClashNeverReplace) {
  FakeFs fs;
  fs.clock = {1000, 1000, 900};  // repeats, then steps back
  fs.files[platform::join_path("spool", "quill-42-1200.sub")] = "someone else's copy";
  SubmissionWriter w("spool", fs);
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) {
    auto r = w.write_submission("c" + std::to_string(i));
    ASSERT_TRUE(r.ok()) << r.reason();
    got.push_back(r.value());
  }
  EXPECT_EQ(got, (std::vector<std::string>{platform::join_path("spool", "quill-42-1000.sub"),
                                           platform::join_path("spool", "quill-42-1100.sub"),
                                           platform::join_path("spool", "quill-42-1300.sub")}));
  EXPECT_EQ(fs.files[platform::join_path("spool", "quill-42-1200.sub")], "someone else's copy");
}

TEST(WriteSubmission, GivesUpAfterBoundedClashes) {
  FakeFs fs;
  fs.clock = {1000};
  for (int i = 0; i < kMaxRenameAttempts; ++i) {
    fs.files[platform::join_path("spool", "quill-42-" + std::to_string(1000 + 100 * i) + ".sub")];
  }
  SubmissionWriter w("spool", fs);
  auto r = w.write_submission("c");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(fs.renames, kMaxRenameAttempts);
  EXPECT_EQ(fs.files.count(platform::join_path("spool", "quill-42-1000.tmp")), 1u);
}

}  // namespace
}  // namespace spool
