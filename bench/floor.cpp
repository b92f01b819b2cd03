// The floors of the whole-process benchmark (bench/run): writes N copies of
// the same bytes into a folder the way the spool writer must, and does
// nothing else. Each copy gets a new temporary file (never an existing
// name, never through a link, mode 0600) named with the process id and a
// strictly increasing clock reading, is written whole, flushed to disk and
// closed, then renamed to its final name without replacing anything; the
// folder is flushed at the end. Whatever quire-stamp spends beyond this is
// its own work.
//
// With THREADS = 1 the copies go one after another: the sequential floor.
// With more, that many threads each take the next copy and do all of it,
// renaming as soon as they are done, in no particular order: the parallel
// floor, the least time the same work can take when the flushes overlap.
//
// It calls the system directly, not through our platform layer, so that it
// carries none of the program's costs (libcrypto among them) into the
// comparison. Linux only, like the rest of bench/.
//
// Usage: spool_floor FOLDER N FILE [THREADS]. Failures: a message on stderr
// and exit status 1 at the first failing call.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// Clock readings made strictly increasing across threads, as the program's
// names are.
std::atomic<unsigned long long> last_time{0};

unsigned long long next_time() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const unsigned long long now = static_cast<unsigned long long>(ts.tv_sec) * 1000000000ULL +
                                 static_cast<unsigned long long>(ts.tv_nsec);
  unsigned long long last = last_time.load();
  unsigned long long t = 0;
  do {
    t = std::max(now, last + 1);
  } while (!last_time.compare_exchange_weak(last, t));
  return t;
}

// One copy, start to end; 0 or the exit status of a failure.
int write_copy(const std::string& folder, const std::string& bytes, unsigned long long pid) {
  std::string base = folder + "/quill-";
  append_number(base, pid);
  base.push_back('-');
  append_number(base, next_time());
  const std::string tmp = base + ".tmp";
  const std::string sub = base + ".sub";

  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("create", tmp);
  if (fchmod(fd, 0600) != 0) return fail("chmod", tmp);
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
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: spool_floor FOLDER N FILE [THREADS]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const unsigned long long n = std::strtoull(argv[2], nullptr, 10);
  const unsigned long long threads = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1;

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
  if (threads <= 1) {
    for (unsigned long long i = 0; i < n; ++i) {
      if (const int rc = write_copy(folder, bytes, pid)) return rc;
    }
  } else {
    std::atomic<unsigned long long> next{0};
    std::atomic<int> status{0};
    std::vector<std::thread> pool;
    for (unsigned long long k = 0; k < threads; ++k) {
      pool.emplace_back([&] {
        while (status.load() == 0 && next++ < n) {
          if (const int rc = write_copy(folder, bytes, pid)) status = rc;
        }
      });
    }
    for (std::thread& t : pool) t.join();
    if (status.load() != 0) return status.load();
  }

  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail("open", folder);
  if (fsync(dir) != 0) return fail("fsync", folder);
  close(dir);
  return 0;
}
