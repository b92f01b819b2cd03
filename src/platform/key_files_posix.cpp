// Private key files on POSIX systems: the folder that holds them and each
// file are checked before a byte is read. Kept apart from the general rules
// for trusted files: a key must also be unreadable by group and others.
//
// Failures: the system's error as "description (os error N)", or a fixed
// text naming the rule the file breaks.
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.hpp"

namespace platform {

using base::failure;
using base::Result;
using base::Status;
using base::success;

namespace {

std::string errno_text(int err) {
  return os_error_text(std::strerror(err), err);
}

// Owns a file descriptor.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Owns a DIR stream.
struct Dir {
  DIR* dir = nullptr;
  explicit Dir(DIR* d) : dir(d) {}
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() {
    if (dir != nullptr) closedir(dir);
  }
};

// The owner and writability rules folders and key files share.
Status check_owner_and_writers(const struct stat& st) {
  if (st.st_uid != 0 && st.st_uid != geteuid()) return failure("owned by another user");
  if (st.st_mode & S_IWOTH) return failure("writable by others");
  return success();
}

}  // namespace

Result<std::vector<std::string>> list_folder(std::string_view path) {
  using R = Result<std::vector<std::string>>;
  Dir d(opendir(std::string(path).c_str()));
  if (d.dir == nullptr) return R::failure(errno_text(errno));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(d.dir);
    if (e == nullptr) break;
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return R::failure(errno_text(errno));
  return names;
}

Status check_key_folder(std::string_view path) {
  struct stat st {};
  if (lstat(std::string(path).c_str(), &st) != 0) return failure(errno_text(errno));
  if (S_ISLNK(st.st_mode)) return failure("a symbolic link");
  if (!S_ISDIR(st.st_mode)) return failure("not a folder");
  return check_owner_and_writers(st);
}

Result<std::string> read_private_key_file(std::string_view path) {
  using R = Result<std::string>;
  // O_NOFOLLOW: a link is refused, not followed; O_NONBLOCK: a FIFO cannot
  // hang the run. The checks then look at what was opened.
  Fd f(open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (f.fd < 0) {
    if (errno == ELOOP) return R::failure("a symbolic link");
    return R::failure(errno_text(errno));
  }
  struct stat st {};
  if (fstat(f.fd, &st) != 0) return R::failure(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return R::failure(std::string(kNotRegularFile));
  if (Status s = check_owner_and_writers(st); !s) return R::failure(s.reason());
  if (st.st_mode & (S_IRGRP | S_IROTH)) {
    return R::failure("readable by group or others (chmod 600 it)");
  }
  // Sized once, so no reallocation leaves a copy of the key behind.
  constexpr off_t kMaxKeyFile = 64 * 1024;  // a 4096-bit PEM key is about 3.3 KB
  if (st.st_size > kMaxKeyFile) return R::failure("too large for a key file");
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(f.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      wipe_secret(bytes);
      return R::failure(errno_text(err));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace platform
