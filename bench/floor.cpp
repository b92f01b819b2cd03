// The floor of the whole-process benchmark (bench/run): writes N copies of
// the same bytes into a folder the way the spool writer must, and does
// nothing else. Each copy gets a temporary name made of the process id and
// the clock, is written whole, flushed to disk and closed, then renamed to
// its final name without replacing anything; the folder is flushed at the
// end. Whatever quire-stamp spends beyond this is its own work.
//
// It calls the system directly, not through our platform layer, so that it
// carries none of the program's costs (libcrypto among them) into the
// comparison. Linux only, like the rest of bench/.
//
// Usage: spool_floor FOLDER N FILE. Failures: a message on stderr and exit
// status 1 at the first failing call.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

int fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "spool_floor: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  return 1;
}

void append_number(std::string& out, unsigned long long n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: spool_floor FOLDER N FILE\n");
    return 2;
  }
  const std::string folder = argv[1];
  const unsigned long long n = std::strtoull(argv[2], nullptr, 10);

  std::string bytes;
  {
    const int fd = open(argv[3], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("open", argv[3]);
    struct stat st {};
    if (fstat(fd, &st) == 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
      const ssize_t got = read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail("read", argv[3]);
      if (got == 0) break;
      bytes.append(buf, static_cast<std::size_t>(got));
    }
    close(fd);
  }

  const auto pid = static_cast<unsigned long long>(getpid());
  for (unsigned long long i = 0; i < n; ++i) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::string base = folder + "/quill-";
    append_number(base, pid);
    base.push_back('-');
    append_number(base, static_cast<unsigned long long>(ts.tv_sec) * 1000000000ULL +
                            static_cast<unsigned long long>(ts.tv_nsec));
    const std::string tmp = base + ".tmp";
    const std::string sub = base + ".sub";

    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail("create", tmp);
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t put = write(fd, rest.data(), rest.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return fail("write", tmp);
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    if (fsync(fd) != 0) return fail("fsync", tmp);
    if (close(fd) != 0) return fail("close", tmp);
    if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, sub.c_str(), RENAME_NOREPLACE) != 0) {
      return fail("rename", sub);
    }
  }

  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail("open", folder);
  if (fsync(dir) != 0) return fail("fsync", folder);
  close(dir);
  return 0;
}
