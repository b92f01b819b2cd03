// Files, folders and renames against a real temporary folder. The same
// tests run on Linux and, as the .exe, under Wine, so paths are only ever
// built with join_path from the system's temporary folder.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.hpp"

namespace platform {
namespace {

using namespace std::string_view_literals;

std::string from_u8(const std::u8string& s) {
  return std::string(s.begin(), s.end());
}

std::filesystem::path fs_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string temp_root() {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::temp_directory_path(ec);
  return ec ? std::string(".") : from_u8(p.u8string());
}

bool is_folder(std::string_view path) {
  std::error_code ec;
  return std::filesystem::is_directory(fs_path(path), ec);
}

// "description (os error N)": a description without the line end or spaces
// the system's text may carry, and a decimal code.
bool is_os_error_text(std::string_view text) {
  constexpr std::string_view kMark = " (os error ";
  const std::size_t at = text.rfind(kMark);
  if (at == std::string_view::npos || at == 0 || text.back() != ')') return false;
  const char last = text[at - 1];
  if (last == '\r' || last == '\n' || last == ' ') return false;
  std::string_view code = text.substr(at + kMark.size());
  code.remove_suffix(1);
  if (code.empty()) return false;
  for (char c : code) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = join_path(temp_root(), "qs-platform-" + std::to_string(process_id()) + "-" +
                                       std::to_string(now_ns()));
    ASSERT_TRUE(create_folders(root_).ok());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(fs_path(root_), ec);
  }

  std::string path(std::string_view name) const { return join_path(root_, name); }

  static void put(const std::string& path, std::string_view bytes) {
    auto f = File::create_truncate(path);
    ASSERT_TRUE(f.ok()) << f.reason();
    ASSERT_TRUE(f.value().write_all(bytes).ok());
    ASSERT_TRUE(f.value().close().ok());
  }

  static std::string get(const std::string& path) {
    auto r = read_file(path);
    EXPECT_TRUE(r.ok()) << path << ": " << (r.ok() ? "" : r.reason());
    return r.ok() ? r.take() : std::string();
  }

  std::string root_;
};

TEST_F(FilesTest, ReadFileFailures) {
  put(path("plain.txt"), "x");
  struct Case {
    std::string_view name;
    std::string path;
    std::string_view want_suffix;
  };
  const Case cases[] = {
      {"a folder", root_, ")"},
      {"a missing file", path("missing.txt"), " (os error 2)"},
      {"a path through a file", join_path(path("plain.txt"), "x"), ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_file(c.path);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(is_os_error_text(r.reason())) << r.reason();
    EXPECT_TRUE(r.reason().ends_with(c.want_suffix)) << r.reason();
  }
}

TEST_F(FilesTest, ReadFileRefusesADeviceWithoutReadingIt) {
  // An endless device: read, it would fill the memory. (A FIFO is tested
  // from outside, where one can be made.)
  const std::string device = kNativePathStyle == PathStyle::kWindows ? "NUL" : "/dev/zero";
  auto r = read_file(device);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.reason(), kNotRegularFile);
}

TEST_F(FilesTest, ReadFileGivesEveryByte) {
  // Binary: no CR LF translation, and ^Z is no end of file.
  const std::string_view bytes =
      "a\r\nb\n\x1a"
      "after ^Z\0\xff\r"sv;
  put(path("bytes.bin"), bytes);
  put(path("empty.bin"), "");
  EXPECT_EQ(get(path("bytes.bin")), bytes);
  EXPECT_EQ(get(path("empty.bin")), "");
}

TEST_F(FilesTest, PathExists) {
  put(path("plain.txt"), "x");
  EXPECT_TRUE(path_exists(root_));
  EXPECT_TRUE(path_exists(path("plain.txt")));
  EXPECT_FALSE(path_exists(path("missing.txt")));
  EXPECT_FALSE(path_exists(join_path(path("missing"), "x")));
}

TEST_F(FilesTest, PathKindAndRemoveFile) {
  put(path("plain.txt"), "x");
  struct Case {
    std::string_view name;
    std::string path;
    PathKind want;
  };
  const Case cases[] = {
      {"a folder", root_, PathKind::kFolder},
      {"a file", path("plain.txt"), PathKind::kFile},
      {"nothing", path("missing.txt"), PathKind::kAbsent},
      {"below a missing folder", join_path(path("missing"), "x"), PathKind::kAbsent},
      {"below a file", join_path(path("plain.txt"), "x"), PathKind::kAbsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto kind = path_kind(c.path);
    ASSERT_TRUE(kind.ok()) << kind.reason();
    EXPECT_EQ(kind.value(), c.want);
  }

  EXPECT_TRUE(remove_file(path("plain.txt")).ok());
  EXPECT_FALSE(path_exists(path("plain.txt")));
  for (const std::string& gone : {path("plain.txt"), root_}) {
    auto removed = remove_file(gone);
    ASSERT_FALSE(removed.ok()) << gone;
    EXPECT_TRUE(is_os_error_text(removed.reason())) << removed.reason();
  }
  EXPECT_TRUE(is_folder(root_));
}

TEST_F(FilesTest, CreateFolders) {
  put(path("plain.txt"), "keep");
  const std::string_view sep = kNativePathStyle == PathStyle::kWindows ? "\\" : "/";
  struct Case {
    std::string_view name;
    std::string path;
    bool want_ok;
  };
  const Case cases[] = {
      {"the existing folder", root_, true},
      {"one new folder", path("one"), true},
      {"new folder with new parents", join_path(join_path(path("a"), "b"), "c"), true},
      {"the same again", join_path(join_path(path("a"), "b"), "c"), true},
      {"trailing separator", path("trailing") + std::string(sep), true},
      {"an existing file", path("plain.txt"), false},
      {"a path through an existing file", join_path(join_path(path("plain.txt"), "sub"), "deeper"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Status r = create_folders(c.path);
    EXPECT_EQ(r.ok(), c.want_ok) << (r.ok() ? "" : r.reason());
    if (c.want_ok) {
      EXPECT_TRUE(is_folder(c.path));
    } else {
      EXPECT_TRUE(is_os_error_text(r.reason())) << r.reason();
    }
  }
  EXPECT_TRUE(is_folder(join_path(path("a"), "b")));
  EXPECT_TRUE(is_folder(path("trailing")));
  // The file in the way is left as it was.
  EXPECT_EQ(get(path("plain.txt")), "keep");
}

TEST_F(FilesTest, WriteSyncCloseReadBack) {
  const std::string p = path("copy.tmp");
  const std::string_view bytes = "To: a@b.example\r\n\r\nbody\n\x1a\0end"sv;
  auto f = File::create_truncate(p);
  ASSERT_TRUE(f.ok()) << f.reason();
  EXPECT_TRUE(f.value().is_open());
  ASSERT_TRUE(f.value().write_all(bytes).ok());
  ASSERT_TRUE(f.value().sync().ok());
  // Others may read it while it is open.
  EXPECT_EQ(get(p), bytes);
  ASSERT_TRUE(f.value().close().ok());
  EXPECT_FALSE(f.value().is_open());
  EXPECT_TRUE(f.value().close().ok());
  EXPECT_EQ(get(p), bytes);
}

TEST_F(FilesTest, CreateTruncateEmptiesAnExistingFile) {
  const std::string p = path("copy.tmp");
  put(p, "a much longer earlier content");
  put(p, "new");
  EXPECT_EQ(get(p), "new");
}

// The reason an opening function gives when it fails; none when it opened.
template <typename Opened>
std::optional<std::string> reason_of(const base::Result<Opened>& r) {
  if (r.ok()) return std::nullopt;
  return r.reason();
}

TEST_F(FilesTest, OpenFailuresGiveTheSystemsReason) {
  using Open = std::optional<std::string> (*)(std::string_view);
  const Open create_truncate = [](std::string_view p) {
    return reason_of(File::create_truncate(p));
  };
  const Open create_new = [](std::string_view p) { return reason_of(File::create_new(p)); };
  const Open open_append = [](std::string_view p) { return reason_of(File::open_append(p)); };
  put(path("plain.txt"), "x");
  struct Case {
    std::string_view name;
    Open open;
    std::string path;
  };
  const Case cases[] = {
      {"create_truncate: a folder", create_truncate, root_},
      {"create_truncate: a missing folder", create_truncate,
       join_path(path("missing"), "copy.tmp")},
      {"create_truncate: a path through a file", create_truncate,
       join_path(path("plain.txt"), "copy.tmp")},
      {"create_new: a missing folder", create_new, join_path(path("missing"), "copy.tmp")},
      {"create_new: a path through a file", create_new, join_path(path("plain.txt"), "copy.tmp")},
      {"open_append: a folder", open_append, root_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> reason = c.open(c.path);
    ASSERT_TRUE(reason.has_value());
    EXPECT_TRUE(is_os_error_text(*reason)) << *reason;
  }
}

TEST_F(FilesTest, CreateNewMakesAFileThatWasNotThere) {
  const std::string p = path("quill-1-1.tmp");
  auto f = File::create_new(p);
  ASSERT_TRUE(f.ok()) << f.reason();
  ASSERT_TRUE(f.value().has_value());
  ASSERT_TRUE(f.value()->write_all("copy").ok());
  ASSERT_TRUE(f.value()->sync().ok());
  ASSERT_TRUE(f.value()->close().ok());
  EXPECT_EQ(get(p), "copy");
  if (kNativePathStyle == PathStyle::kPosix) {
    // Private list mail: the owner alone may read it.
    std::error_code ec;
    const auto perms = std::filesystem::status(fs_path(p), ec).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

TEST_F(FilesTest, CreateNewNeverOpensWhatIsAlreadyThere) {
  enum class Plant { kFile, kLinkToFile, kDanglingLink };
  struct Case {
    std::string_view name;
    Plant plant;
  };
  const Case cases[] = {
      {"a file", Plant::kFile},
      {"a link to a file", Plant::kLinkToFile},
      {"a link to a file not there yet", Plant::kDanglingLink},
  };
  const std::string victim = path("victim.txt");
  const std::string absent = path("absent.txt");
  put(victim, "keep me");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path("planted-" + std::to_string(n++) + ".tmp");
    std::error_code ec;
    if (c.plant == Plant::kFile) {
      put(p, "planted");
    } else {
      std::filesystem::create_symlink(fs_path(c.plant == Plant::kLinkToFile ? victim : absent),
                                      fs_path(p), ec);
      if (ec) {
        std::printf("no symbolic links here (%s): case skipped\n", ec.message().c_str());
        continue;
      }
    }
    auto f = File::create_new(p);
    ASSERT_TRUE(f.ok()) << f.reason();
    EXPECT_FALSE(f.value().has_value());
    EXPECT_EQ(get(victim), "keep me");
    EXPECT_FALSE(path_exists(absent));
    if (c.plant == Plant::kFile) {
      EXPECT_EQ(get(p), "planted");
    }
  }
}

TEST_F(FilesTest, CreatedFoldersArePrivate) {
  if (kNativePathStyle != PathStyle::kPosix) GTEST_SKIP() << "Windows folders keep their ACL";
  const std::string parent = path("new-parent");
  const std::string folder = join_path(parent, "Submitted");
  ASSERT_TRUE(create_folders(folder).ok());
  for (const std::string& p : {parent, folder}) {
    SCOPED_TRACE(p);
    std::error_code ec;
    const auto perms = std::filesystem::status(fs_path(p), ec).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  }
}

TEST_F(FilesTest, WriteAllManyPieces) {
  // More pieces than one gather call takes, empty ones among them, and
  // pieces both smaller and larger than any internal batch.
  std::vector<std::string> storage;
  for (int i = 0; i < 1000; ++i) {
    storage.emplace_back(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26));
  }
  storage.emplace_back(700 * 1024, 'L');
  storage.emplace_back("\r\n");
  storage.emplace_back(3 * 1024 * 1024 + 1, 'H');
  storage.emplace_back("end");
  std::vector<std::string_view> pieces(storage.begin(), storage.end());
  std::string want;
  for (const std::string& s : storage) want += s;

  const std::string p = path("pieces.tmp");
  auto f = File::create_truncate(p);
  ASSERT_TRUE(f.ok()) << f.reason();
  ASSERT_TRUE(f.value().write_all(std::span<const std::string_view>(pieces)).ok());
  ASSERT_TRUE(f.value().write_all(std::span<const std::string_view>()).ok());
  ASSERT_TRUE(f.value().close().ok());
  EXPECT_EQ(get(p), want);
}

TEST_F(FilesTest, OpenAppendAddsAtTheEnd) {
  const std::string p = path("quire-stamp.log");
  put(p, "earlier line\n");
  {
    auto log = File::open_append(p);
    ASSERT_TRUE(log.ok()) << log.reason();
    ASSERT_TRUE(log.value().write_once("one\n").ok());
    ASSERT_TRUE(log.value().close().ok());
  }
  auto a = File::open_append(p);
  auto b = File::open_append(p);
  ASSERT_TRUE(a.ok()) << a.reason();
  ASSERT_TRUE(b.ok()) << b.reason();
  // Two writers on one file, as two processes sharing the log: each write
  // lands at the current end, none overwrites the other.
  ASSERT_TRUE(a.value().write_once("a1\n").ok());
  ASSERT_TRUE(b.value().write_once("b1\n").ok());
  ASSERT_TRUE(a.value().write_all("a2\n").ok());
  EXPECT_EQ(get(p), "earlier line\none\na1\nb1\na2\n");
  ASSERT_TRUE(a.value().close().ok());
  ASSERT_TRUE(b.value().close().ok());
}

TEST_F(FilesTest, OpenAppendCreatesAMissingFile) {
  const std::string p = path("new.log");
  auto log = File::open_append(p);
  ASSERT_TRUE(log.ok()) << log.reason();
  ASSERT_TRUE(log.value().write_once("first\n").ok());
  ASSERT_TRUE(log.value().close().ok());
  EXPECT_EQ(get(p), "first\n");
}

TEST_F(FilesTest, OpenAppendCreatesAPrivateFileAndKeepsAnExistingMode) {
  if (kNativePathStyle == PathStyle::kWindows) GTEST_SKIP() << "a new file takes its folder's ACL";
  namespace fs = std::filesystem;
  constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;
  const std::string fresh = path("fresh.log");
  auto log = File::open_append(fresh);
  ASSERT_TRUE(log.ok()) << log.reason();
  EXPECT_EQ(fs::status(fs_path(fresh)).permissions(), kOwnerOnly);

  const std::string shared = path("shared.log");
  put(shared, "x\n");
  constexpr fs::perms kGroupReads = kOwnerOnly | fs::perms::group_read;
  fs::permissions(fs_path(shared), kGroupReads);
  auto again = File::open_append(shared);
  ASSERT_TRUE(again.ok()) << again.reason();
  EXPECT_EQ(fs::status(fs_path(shared)).permissions(), kGroupReads);
}

// A log, configuration or template planted as a link or a second name of
// another file is refused, and that file is left alone. Wine cannot always
// make a symbolic link; the hard link it can.
TEST_F(FilesTest, PlantedLinksAreRefused) {
  namespace fs = std::filesystem;
  const std::string target = path("root-script.sh");
  put(target, "#!/bin/sh\n");
  const std::string hard = path("hard.log");
  std::error_code ec;
  fs::create_hard_link(fs_path(target), fs_path(hard), ec);
  ASSERT_FALSE(ec) << ec.message();
  auto log = File::open_append(hard);
  ASSERT_FALSE(log.ok());
  EXPECT_EQ(log.reason(), "has 2 links");

  const std::string soft = path("soft.log");
  const std::string folder_link = path("folder-link");
  fs::create_symlink(fs_path(target), fs_path(soft), ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  fs::create_directory_symlink(fs_path(root_), fs_path(folder_link), ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::string_view kLink =
      kNativePathStyle == PathStyle::kWindows ? "a reparse point" : "a symbolic link";
  log = File::open_append(soft);
  ASSERT_FALSE(log.ok());
  EXPECT_EQ(log.reason(), kLink);
  auto read = read_trusted_file(soft, 100);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.reason(), kLink);
  auto folder = check_trusted_folder(folder_link);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.reason(), kLink);
  fs::remove(fs_path(soft), ec);
  // The dangling link must not be followed to create the file either.
  const std::string dangling_target = path("made-through-link");
  fs::create_symlink(fs_path(dangling_target), fs_path(soft), ec);
  ASSERT_FALSE(ec) << ec.message();
  log = File::open_append(soft);
  EXPECT_FALSE(log.ok());
  EXPECT_FALSE(path_exists(dangling_target));
  EXPECT_EQ(get(target), "#!/bin/sh\n");
}

TEST_F(FilesTest, ReadTrustedFileReadsAtMostOneByteAboveTheLimit) {
  const std::string p = path("template.txt");
  put(p, "0123456789");
  struct Case {
    std::string_view name;
    std::size_t limit;
    std::string_view want;
  };
  const Case cases[] = {
      {"no limit", SIZE_MAX, "0123456789"},
      {"exactly the size", 10, "0123456789"},
      {"below the size", 4, "01234"},
      {"zero", 0, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_trusted_file(p, c.limit);
    ASSERT_TRUE(r.ok()) << r.reason();
    EXPECT_EQ(r.value(), c.want);
  }
  EXPECT_TRUE(check_trusted_folder(root_).ok());
  auto missing = check_trusted_folder(path("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(is_os_error_text(missing.reason())) << missing.reason();
  auto file = check_trusted_folder(p);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.reason(), "not a folder");
}

TEST_F(FilesTest, AnOpenLogCanBeRenamed) {
  const std::string p = path("quire-stamp.log");
  const std::string moved = path("quire-stamp.log.1");
  auto log = File::open_append(p);
  ASSERT_TRUE(log.ok()) << log.reason();
  ASSERT_TRUE(log.value().write_once("before\n").ok());
  auto r = rename_no_replace(p, moved);
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_EQ(r.value(), RenameOutcome::kRenamed);
  // The open log follows its file.
  ASSERT_TRUE(log.value().write_once("after\n").ok());
  ASSERT_TRUE(log.value().close().ok());
  EXPECT_FALSE(path_exists(p));
  EXPECT_EQ(get(moved), "before\nafter\n");
}

TEST_F(FilesTest, MovedFileKeepsItsHandle) {
  const std::string p = path("moved.tmp");
  const std::string q = path("other.tmp");
  File empty;
  EXPECT_FALSE(empty.is_open());
  EXPECT_TRUE(empty.close().ok());

  auto made = File::create_truncate(p);
  ASSERT_TRUE(made.ok()) << made.reason();
  File f(std::move(made.value()));
  EXPECT_FALSE(made.value().is_open());
  ASSERT_TRUE(f.is_open());
  ASSERT_TRUE(f.write_all("to p").ok());

  auto other = File::create_truncate(q);
  ASSERT_TRUE(other.ok()) << other.reason();
  ASSERT_TRUE(other.value().write_all("to q").ok());
  // Taking over another file closes the one held before.
  other.value() = std::move(f);
  EXPECT_FALSE(f.is_open());
  ASSERT_TRUE(other.value().write_all(", still p").ok());
  ASSERT_TRUE(other.value().close().ok());
  EXPECT_EQ(get(p), "to p, still p");
  EXPECT_EQ(get(q), "to q");
}

TEST_F(FilesTest, RenameNoReplace) {
  const std::string from = path("quill-1-100.tmp");
  const std::string to = path("quill-1-100.sub");
  put(from, "copy");
  auto r = rename_no_replace(from, to);
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_EQ(r.value(), RenameOutcome::kRenamed);
  EXPECT_FALSE(path_exists(from));
  EXPECT_EQ(get(to), "copy");
}

TEST_F(FilesTest, RenameNeverReplacesAnExistingTarget) {
  const std::string from = path("quill-1-200.tmp");
  const std::string to = path("quill-1-200.sub");
  put(from, "second copy");
  put(to, "first copy");
  auto r = rename_no_replace(from, to);
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_EQ(r.value(), RenameOutcome::kTargetExists);
  EXPECT_EQ(get(from), "second copy");
  EXPECT_EQ(get(to), "first copy");
}

TEST_F(FilesTest, RenameOfAMissingFileFails) {
  auto r = rename_no_replace(path("missing.tmp"), path("missing.sub"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.reason().ends_with(" (os error 2)")) << r.reason();
  EXPECT_FALSE(path_exists(path("missing.sub")));
}

TEST_F(FilesTest, SyncFolder) {
  EXPECT_TRUE(sync_folder(root_).ok());
}

TEST_F(FilesTest, NonAsciiNames) {
  const std::string folder = join_path(path("dossier-\xC3\xA9"), "Submitted-\xE2\x82\xAC");
  ASSERT_TRUE(create_folders(folder).ok());
  const std::string tmp = join_path(folder, "copie-\xC3\x9F.tmp");
  const std::string sub = join_path(folder, "copie-\xC3\x9F-\xF0\x9F\x98\x80.sub");
  put(tmp, "bytes");
  auto r = rename_no_replace(tmp, sub);
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_EQ(r.value(), RenameOutcome::kRenamed);
  EXPECT_TRUE(path_exists(sub));
  EXPECT_EQ(get(sub), "bytes");
  auto log = File::open_append(join_path(folder, "journal-\xC3\xA9.log"));
  ASSERT_TRUE(log.ok()) << log.reason();
  ASSERT_TRUE(log.value().close().ok());

  // The names the system holds are exactly these characters, as another
  // program listing the folder sees them.
  std::error_code ec;
  std::vector<std::string> top;
  for (const auto& e : std::filesystem::directory_iterator(fs_path(root_), ec)) {
    top.push_back(from_u8(e.path().filename().u8string()));
  }
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(top, std::vector<std::string>{"dossier-\xC3\xA9"});
  std::vector<std::string> inner;
  for (const auto& e : std::filesystem::directory_iterator(fs_path(folder), ec)) {
    inner.push_back(from_u8(e.path().filename().u8string()));
  }
  ASSERT_FALSE(ec) << ec.message();
  std::sort(inner.begin(), inner.end());
  EXPECT_EQ(inner, (std::vector<std::string>{"copie-\xC3\x9F-\xF0\x9F\x98\x80.sub",
                                             "journal-\xC3\xA9.log"}));
}

}  // namespace
}  // namespace platform
