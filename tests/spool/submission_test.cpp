#include "spool/submission.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../temp_folder.hpp"
#include "fake_fs.hpp"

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

using spool_test::FakeFs;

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
      // The folder is made only because the create failed; when that fails
      // too, the create's error is the one that says what is wrong.
      {"folder", Step::kFolder, "no folder (os error 2)", {}},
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
  struct Case {
    std::string_view name;
    std::string_view taken;  // the ending of the names already there
    int renames;
    bool temporary_left;
  };
  const Case cases[] = {
      {"final names taken", ".sub", kMaxRenameAttempts, true},
      {"temporary names taken", ".tmp", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFs fs;
    fs.clock = {1000};
    for (int i = 0; i < kMaxRenameAttempts; ++i) {
      fs.files[platform::join_path(
          "spool", "quill-42-" + std::to_string(1000 + 100 * i) + std::string(c.taken))];
    }
    SubmissionWriter w("spool", fs);
    auto r = w.write_submission("c");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.reason(), "no free name for the copy after 16 tries");
    EXPECT_EQ(fs.renames, c.renames);
    EXPECT_EQ(fs.files.count(platform::join_path("spool", "quill-42-1000.tmp")),
              c.temporary_left || c.taken == ".tmp" ? 1u : 0u);
    EXPECT_EQ(fs.files.size(), kMaxRenameAttempts + (c.temporary_left ? 1u : 0u));
  }
}

TEST(WriteSubmission, TakenTemporaryNamesArePassedOver) {
  const std::string taken0 = platform::join_path("spool", "quill-42-1000.tmp");
  const std::string taken1 = platform::join_path("spool", "quill-42-1100.tmp");
  FakeFs fs;
  fs.clock = {1000};
  fs.files[taken0] = "another run's file";
  fs.files[taken1] = "a planted file";
  SubmissionWriter w("spool", fs);
  auto r = w.write_submission("copy");
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_EQ(r.value(), platform::join_path("spool", "quill-42-1200.sub"));
  EXPECT_EQ(fs.files[r.value()], "copy");
  EXPECT_EQ(fs.files[taken0], "another run's file");
  EXPECT_EQ(fs.files[taken1], "a planted file");
  EXPECT_EQ(fs.files.size(), 3u);
}

// The real file system with a clock that always reads the same, so that a
// test knows the name the next copy will try.
class FixedClockFs final : public SpoolFs {
 public:
  explicit FixedClockFs(std::uint64_t time) : time_(time) {}
  base::Status create_folders(std::string_view path) override {
    return system_spool_fs().create_folders(path);
  }
  base::Result<std::unique_ptr<SpoolFile>> create(std::string_view path) override {
    return system_spool_fs().create(path);
  }
  base::Result<platform::RenameOutcome> rename_no_replace(std::string_view from,
                                                          std::string_view to) override {
    return system_spool_fs().rename_no_replace(from, to);
  }
  base::Status sync_folder(std::string_view path) override {
    return system_spool_fs().sync_folder(path);
  }
  std::uint64_t now_ns() override { return time_; }
  std::uint64_t clock_step_ns() override { return system_spool_fs().clock_step_ns(); }
  std::uint64_t process_id() override { return system_spool_fs().process_id(); }

 private:
  std::uint64_t time_;
};

std::filesystem::path fs_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

TEST(WriteSubmission, APlantedEntryAtTheNextNameIsNeverWrittenThrough) {
  enum class Plant { kLinkToFile, kDanglingLink, kFile };
  struct Case {
    std::string_view name;
    Plant plant;
  };
  const Case cases[] = {
      {"a plain file", Plant::kFile},
      {"a link to another file", Plant::kLinkToFile},
      {"a link to a file not there yet", Plant::kDanglingLink},
  };
  constexpr std::uint64_t kTime = 1700000000000000000u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempFolder tmp;
    const std::string folder = tmp.join("Submitted");
    const std::string victim = tmp.join("victim.txt");
    std::filesystem::create_directories(fs_path(folder));
    std::ofstream(fs_path(victim), std::ios::binary) << "keep me";
    FixedClockFs fs(kTime);
    const std::string planted =
        platform::join_path(folder, base_name(fs.process_id(), kTime) + ".tmp");
    const std::string target = c.plant == Plant::kDanglingLink ? tmp.join("not-yet.txt") : victim;
    std::error_code ec;
    if (c.plant == Plant::kFile) {
      std::ofstream(fs_path(planted), std::ios::binary) << "planted";
    } else {
      std::filesystem::create_symlink(fs_path(target), fs_path(planted), ec);
      if (ec) {
        std::printf("no symbolic links here (%s): case skipped\n", ec.message().c_str());
        continue;
      }
    }

    SubmissionWriter w(folder, fs);
    auto r = w.write_submission("the copy");
    ASSERT_TRUE(r.ok()) << r.reason();
    EXPECT_EQ(r.value(),
              platform::join_path(folder,
                                  base_name(fs.process_id(), kTime + fs.clock_step_ns()) + ".sub"));
    EXPECT_EQ(read_all(r.value()), "the copy");
    EXPECT_EQ(read_all(victim), "keep me");
    EXPECT_FALSE(std::filesystem::exists(fs_path(tmp.join("not-yet.txt")), ec));
    if (c.plant == Plant::kFile) {
      EXPECT_EQ(read_all(planted), "planted");
    }
    EXPECT_EQ(list_folder(folder).size(), 2u);
  }
}

}  // namespace
}  // namespace spool
