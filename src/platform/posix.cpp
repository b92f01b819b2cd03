// The platform layer on POSIX systems (Linux first): files, folders,
// clocks and streams. The crypto lives in crypto_posix.cpp.
#include "platform/platform.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {

using base::failure;
using base::Result;
using base::Status;
using base::success;

const PathStyle kNativePathStyle = PathStyle::kPosix;

namespace {

std::string errno_text(int err) {
  return os_error_text(std::strerror(err), err);
}

template <class T>
Result<T> errno_failure(int err) {
  return Result<T>::failure(errno_text(err));
}

// Copies and the folders made for them hold private list mail and signed
// links: only the owner (the mail server's account) may read them.
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;

FileFacts facts_of(const struct stat& st, bool folder) {
  FileFacts facts;
  facts.link = S_ISLNK(st.st_mode);
  facts.folder = folder;
  facts.expected_kind = folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  facts.links = static_cast<std::uint64_t>(st.st_nlink);
  facts.owner = static_cast<std::uint32_t>(st.st_uid);
  facts.user = static_cast<std::uint32_t>(geteuid());
  facts.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  return facts;
}

// Why an open with O_NOFOLLOW failed: ELOOP names a link in the last part
// of the path, which is told as a link; any other error as the system's.
template <class T>
Result<T> nofollow_failure(const std::string& path, int err) {
  struct stat st {};
  if (err == ELOOP && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    FileFacts facts;
    facts.link = true;
    return Result<T>::failure(*trusted_file_problem(PathStyle::kPosix, facts));
  }
  return errno_failure<T>(err);
}

}  // namespace

std::vector<std::string> command_line(int argc, char** argv) {
  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 1);
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  if (args.empty()) args.emplace_back();
  return args;
}

Result<std::string> executable_path() {
  std::string buf(PATH_MAX, '\0');
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return errno_failure<std::string>(errno);
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

Result<std::string> current_folder() {
  std::string buf(PATH_MAX, '\0');
  if (getcwd(buf.data(), buf.size()) == nullptr) return errno_failure<std::string>(errno);
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

std::uint64_t process_id() {
  return static_cast<std::uint64_t>(getpid());
}

std::uint64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t clock_step_ns() {
  return 1;
}

std::string local_time_stamp() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

bool path_exists(std::string_view path) {
  struct stat st {};
  return stat(std::string(path).c_str(), &st) == 0;
}

Result<PathKind> path_kind(std::string_view path) {
  struct stat st {};
  if (stat(std::string(path).c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return PathKind::kAbsent;
    return errno_failure<PathKind>(errno);
  }
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  return PathKind::kOther;
}

bool path_is_link(std::string_view path) {
  struct stat st {};
  return lstat(std::string(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::uint32_t> permission_bits(std::string_view path) {
  struct stat st {};
  if (stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(st.st_mode & 07777);
}

Status check_folder_listable(std::string_view path) {
  DIR* dir = opendir(std::string(path).c_str());
  if (dir == nullptr) return failure(errno_text(errno));
  errno = 0;
  const bool read_one = readdir(dir) != nullptr || errno == 0;
  const int err = errno;
  closedir(dir);
  if (!read_one) return failure(errno_text(err));
  return success();
}

Status remove_file(std::string_view path) {
  if (unlink(std::string(path).c_str()) != 0) return failure(errno_text(errno));
  return success();
}

namespace {

// Reads to the end, or until more than `limit` bytes are in.
Result<std::string> read_fd(int fd, std::size_t limit = SIZE_MAX) {
  std::string out;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(std::min(static_cast<std::size_t>(st.st_size), limit));
  }
  char buf[1 << 16];
  while (out.size() <= limit) {
    const std::size_t room = limit - out.size();  // one byte more tells "above the limit"
    const std::size_t ask = room >= sizeof buf ? sizeof buf : room + 1;
    const ssize_t n = read(fd, buf, ask);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_failure<std::string>(errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

Result<std::string> read_file(std::string_view path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer. O_NOCTTY: a
  // terminal never becomes ours. What was opened is checked before a byte
  // is read, so a FIFO cannot hang the run and a device such as /dev/zero
  // cannot fill the memory.
  const int fd = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno_failure<std::string>(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return errno_failure<std::string>(err);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    if (S_ISDIR(st.st_mode)) return errno_failure<std::string>(EISDIR);
    return Result<std::string>::failure(std::string(kNotRegularFile));
  }
  // A regular file reads the same either way; blocking reads are the
  // ordinary kind for the rest.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  auto r = read_fd(fd);
  close(fd);
  return r;
}

Result<std::string> read_trusted_file(std::string_view path, std::size_t max_bytes) {
  const std::string p(path);
  const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return nofollow_failure<std::string>(p, errno);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return errno_failure<std::string>(err);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return errno_failure<std::string>(EISDIR);
  }
  if (auto problem = trusted_file_problem(PathStyle::kPosix, facts_of(st, false))) {
    close(fd);
    return Result<std::string>::failure(std::move(*problem));
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  auto r = read_fd(fd, max_bytes);
  close(fd);
  return r;
}

Status check_trusted_folder(std::string_view path) {
  struct stat st {};
  if (lstat(std::string(path).c_str(), &st) != 0) return failure(errno_text(errno));
  if (auto problem = trusted_file_problem(PathStyle::kPosix, facts_of(st, true))) {
    return failure(std::move(*problem));
  }
  return success();
}

Result<std::vector<std::string>> list_folder(std::string_view path) {
  using R = Result<std::vector<std::string>>;
  DIR* d = opendir(std::string(path).c_str());
  if (d == nullptr) return R::failure(errno_text(errno));
  std::vector<std::string> names;
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(d);
    if (e == nullptr) {
      err = errno;
      break;
    }
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(d);
  if (err != 0) return R::failure(errno_text(err));
  return names;
}

Result<std::string> read_private_key_file(std::string_view path) {
  using R = Result<std::string>;
  const std::string p(path);
  // O_NONBLOCK: a FIFO planted as a key cannot hang the run.
  const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nofollow_failure<std::string>(p, errno);
  struct stat st {};
  std::optional<std::string> problem;
  if (fstat(fd, &st) != 0) {
    problem = errno_text(errno);
  } else if (S_ISDIR(st.st_mode)) {
    problem = errno_text(EISDIR);
  } else {
    problem = key_file_problem(PathStyle::kPosix, facts_of(st, false));
  }
  if (!problem && st.st_size > kMaxKeyFileBytes) problem = "too large for a key file";
  if (problem) {
    close(fd);
    return R::failure(std::move(*problem));
  }
  // Sized once, so no reallocation leaves a copy of the key behind.
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      wipe_secret(bytes);
      return R::failure(errno_text(err));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  return bytes;
}

Result<std::string> read_stdin() {
  return read_fd(STDIN_FILENO);
}

namespace {

void write_stream(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void write_stdout(std::string_view bytes) {
  write_stream(STDOUT_FILENO, bytes);
}

void write_stderr(std::string_view bytes) {
  write_stream(STDERR_FILENO, bytes);
}

bool stdin_is_terminal() {
  return isatty(STDIN_FILENO) == 1;
}

Status create_folders(std::string_view path) {
  if (path.empty()) return success();
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  if (stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return success();
    return failure(errno_text(EEXIST));
  }
  const std::size_t slash = p.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    auto parent = create_folders(std::string_view(p).substr(0, slash));
    if (!parent.ok()) return parent;
  }
  if (mkdir(p.c_str(), kPrivateFolderMode) == 0) {
    // The umask may have taken bits the owner needs; a folder made by
    // someone else in the meantime is left as it is.
    if (chmod(p.c_str(), kPrivateFolderMode) != 0) return failure(errno_text(errno));
    return success();
  }
  if (errno != EEXIST) return failure(errno_text(errno));
  if (stat(p.c_str(), &st) != 0) return failure(errno_text(errno));
  if (!S_ISDIR(st.st_mode)) return failure(errno_text(EEXIST));
  return success();
}

File::~File() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

Result<File> File::create_truncate(std::string_view path) {
  const int fd = open(std::string(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno_failure<File>(errno);
  File f;
  f.handle_ = fd;
  return f;
}

Result<std::optional<File>> File::create_new(std::string_view path) {
  using R = Result<std::optional<File>>;
  // O_EXCL fails on any existing entry, a symbolic link included, and
  // O_NOFOLLOW says the same again for systems that look at links first.
  const int fd = open(std::string(path).c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) {
    if (errno == EEXIST || errno == ELOOP) return R(std::nullopt);
    return errno_failure<std::optional<File>>(errno);
  }
  File f;
  f.handle_ = fd;
  // The umask may have taken the owner's own bits.
  if (fchmod(fd, kPrivateFileMode) != 0) return errno_failure<std::optional<File>>(errno);
  return R(std::move(f));
}

Result<File> File::open_append(std::string_view path) {
  // The log names subscribers: a file we create is the owner's alone (0600)
  // whatever the umask, while a log that already exists keeps the mode its
  // administrator gave it. Neither open follows a link in the last part of
  // the path, and an existing file is judged after it is open, so what is
  // judged is what is written to. Between the two opens the file may be
  // renamed away (a rotation) or made by another run: the pair is tried once
  // more, and a second miss is beyond any real race.
  constexpr int kOpenAttempts = 2;
  const std::string p(path);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                  kPrivateFileMode);
    if (fd >= 0) {
      // A umask that takes the owner's own bits away must not leave a log
      // the program cannot reopen: the mode is set outright. A file system
      // without modes refuses, and the file stays as it was made.
      (void)fchmod(fd, kPrivateFileMode);
      File f;
      f.handle_ = fd;
      return f;
    }
    if (errno != EEXIST) return nofollow_failure<File>(p, errno);
    // O_NONBLOCK: a FIFO planted as the log must not wait for a reader.
    fd = open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) continue;  // renamed away in between
    if (fd < 0) return nofollow_failure<File>(p, errno);
    File f;
    f.handle_ = fd;
    struct stat st {};
    if (fstat(fd, &st) != 0) return errno_failure<File>(errno);
    if (auto problem = log_file_problem(PathStyle::kPosix, facts_of(st, false))) {
      return Result<File>::failure(std::move(*problem));
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return f;
  }
  return errno_failure<File>(ENOENT);
}

bool File::is_open() const {
  return handle_ != kNone;
}

Status File::write_all(std::string_view bytes) {
  std::string_view one[] = {bytes};
  return write_all(one);
}

Status File::write_all(std::span<const std::string_view> pieces) {
  constexpr std::size_t kMaxIov = 64;
  std::size_t index = 0;
  std::size_t offset = 0;  // bytes of pieces[index] already written
  while (index < pieces.size()) {
    iovec iov[kMaxIov];
    int count = 0;
    for (std::size_t k = index; k < pieces.size() && count < static_cast<int>(kMaxIov); ++k) {
      std::string_view p = pieces[k];
      if (k == index) p.remove_prefix(offset);
      if (p.empty()) continue;
      iov[count].iov_base = const_cast<char*>(p.data());
      iov[count].iov_len = p.size();
      ++count;
    }
    if (count == 0) break;
    const ssize_t n = writev(static_cast<int>(handle_), iov, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno_text(errno));
    }
    if (n == 0) return failure("failed to write whole buffer");
    auto left = static_cast<std::size_t>(n);
    while (index < pieces.size() && left > 0) {
      const std::size_t rest = pieces[index].size() - offset;
      if (left >= rest) {
        left -= rest;
        ++index;
        offset = 0;
      } else {
        offset += left;
        left = 0;
      }
    }
    while (index < pieces.size() && pieces[index].size() == offset) {
      ++index;
      offset = 0;
    }
  }
  return success();
}

Status File::write_once(std::string_view bytes) {
  while (true) {
    const ssize_t n = write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(errno_text(errno));
    if (static_cast<std::size_t>(n) < bytes.size()) return failure("failed to write whole buffer");
    return success();
  }
}

Status File::sync() {
  if (fsync(static_cast<int>(handle_)) != 0) return failure(errno_text(errno));
  return success();
}

Status File::close() {
  if (handle_ == kNone) return success();
  const int fd = static_cast<int>(std::exchange(handle_, kNone));
  if (::close(fd) != 0 && errno != EINTR) return failure(errno_text(errno));
  return success();
}

Result<RenameOutcome> rename_no_replace(std::string_view from, std::string_view to) {
  const std::string f(from);
  const std::string t(to);
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) {
    return RenameOutcome::kRenamed;
  }
  if (errno == EEXIST) return RenameOutcome::kTargetExists;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return errno_failure<RenameOutcome>(errno);
#endif
  // A file system without the flag: a hard link refuses to replace too.
  if (link(f.c_str(), t.c_str()) != 0) {
    if (errno == EEXIST) return RenameOutcome::kTargetExists;
    return errno_failure<RenameOutcome>(errno);
  }
  // The file has its new name now, and a copy under it will be delivered:
  // that is the outcome, whether or not the old name goes. One left behind
  // is a second name of a complete file, harmless like the temporary of a
  // failed write; calling this a failure would report a delivered copy lost.
  (void)unlink(f.c_str());
  return RenameOutcome::kRenamed;
}

Status sync_folder(std::string_view path) {
  const int fd = open(std::string(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure(errno_text(errno));
  const int rc = fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return failure(errno_text(err));
  return success();
}

void set_binary_stdio() {}

}  // namespace platform
