// The platform layer on Windows. Only the wide ...W calls are used: every
// text crosses the boundary as UTF-16 and comes back as UTF-8, so folders
// and files with non-ASCII names work whatever the ANSI code page is.
// The crypto lives in crypto_win32.cpp.
//
// Failures carry FormatMessageW's description of GetLastError() with its
// trailing line end removed, in the form "description (os error N)".
#include "platform/platform.hpp"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <iterator>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace platform {

using base::failure;
using base::Result;
using base::Status;
using base::success;

const PathStyle kNativePathStyle = PathStyle::kWindows;

namespace {

// File keeps its HANDLE as an integer so that the shared header needs no
// Windows type.
HANDLE native(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// ---- Texts across the boundary ----

std::wstring widen(std::string_view utf8) {
  const std::u16string u16 = utf8_to_utf16(utf8);
  return std::wstring(u16.begin(), u16.end());
}

std::string narrow(const wchar_t* text, std::size_t length) {
  const std::u16string u16(text, text + length);
  return utf16_to_utf8(u16);
}

std::string error_text(DWORD code) {
  wchar_t buf[1024];
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     buf, static_cast<DWORD>(std::size(buf)), nullptr);
  std::size_t len = n;
  // The system's texts end with CR LF (sometimes after a space); the log
  // line goes on after the description, so only those are dropped.
  while (len > 0 && (buf[len - 1] == L'\r' || buf[len - 1] == L'\n' || buf[len - 1] == L' ')) {
    --len;
  }
  const std::string description = len > 0 ? narrow(buf, len) : std::string("unknown error");
  return os_error_text(description, static_cast<long long>(code));
}

template <class T>
Result<T> error_failure(DWORD code) {
  return Result<T>::failure(error_text(code));
}

template <class T>
Result<T> last_error_failure() {
  return error_failure<T>(GetLastError());
}

Status last_error_status() {
  return failure(error_text(GetLastError()));
}

// ---- Handles ----

// Owns a kernel handle. Every handle this file opens lives in one of these
// (or in a File), so no early return can leak it.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() {
    if (h_ != nullptr) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      if (h_ != nullptr) CloseHandle(h_);
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }

  bool valid() const { return h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  Status close() {
    if (h_ == nullptr) return success();
    if (!CloseHandle(std::exchange(h_, nullptr))) return last_error_status();
    return success();
  }

 private:
  HANDLE h_ = nullptr;
};

// Other processes may read, write, rename and delete what we hold open: the
// log is shared by every running copy of the program, and a spool file must
// not stop the server from taking it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The largest amount one ReadFile or WriteFile call is asked to move.
constexpr DWORD kMaxIo = DWORD{1} << 30;

Status write_fully(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kMaxIo));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), ask, &written, nullptr)) return last_error_status();
    if (written == 0) return failure("failed to write whole buffer");
    bytes.remove_prefix(written);
  }
  return success();
}

// Reads until the end. A pipe whose writer has gone reports
// ERROR_BROKEN_PIPE, which is its end of file.
// Reads to the end, or until more than `limit` bytes are in.
Result<std::string> read_all(HANDLE h, std::size_t size_hint, std::size_t limit = SIZE_MAX) {
  std::string out;
  out.reserve(std::min(size_hint, limit));
  char buf[1 << 16];
  while (out.size() <= limit) {
    const std::size_t room = limit - out.size();  // one byte more tells "above the limit"
    const auto ask = static_cast<DWORD>(room >= sizeof buf ? sizeof buf : room + 1);
    DWORD got = 0;
    if (!ReadFile(h, buf, ask, &got, nullptr)) {
      const DWORD err = GetLastError();
      if (err == ERROR_BROKEN_PIPE) break;
      return error_failure<std::string>(err);
    }
    if (got == 0) break;
    out.append(buf, got);
  }
  return out;
}

}  // namespace

// ---- Process ----

std::vector<std::string> command_line(int /*argc*/, char** /*argv*/) {
  // The C runtime's argv went through the ANSI code page and lost every
  // character outside it; the wide command line has them all.
  const wchar_t* line = GetCommandLineW();
  if (line == nullptr) return {std::string()};
  return split_command_line(narrow(line, std::wcslen(line)));
}

Result<std::string> executable_path() {
  // Long paths can exceed MAX_PATH; grow until the name fits.
  constexpr DWORD kMaxLength = 32768;
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return last_error_failure<std::string>();
    if (n < buf.size()) return narrow(buf.data(), n);
    if (buf.size() >= kMaxLength) return error_failure<std::string>(ERROR_INSUFFICIENT_BUFFER);
    buf.resize(buf.size() * 2);
  }
}

Result<std::string> current_folder() {
  std::wstring buf;
  // The folder can change between the two calls; try again with the new size.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD need = GetCurrentDirectoryW(0, nullptr);
    if (need == 0) return last_error_failure<std::string>();
    buf.assign(need, L'\0');
    const DWORD n = GetCurrentDirectoryW(need, buf.data());
    if (n == 0) return last_error_failure<std::string>();
    if (n < need) return narrow(buf.data(), n);
  }
  return error_failure<std::string>(ERROR_INSUFFICIENT_BUFFER);
}

std::uint64_t process_id() {
  return GetCurrentProcessId();
}

// ---- Time ----

std::uint64_t now_ns() {
  // FILETIME counts 100 ns steps since 1601-01-01 UTC.
  constexpr std::uint64_t kSteps1601To1970 = 116444736000000000u;
  FILETIME ft{};
  GetSystemTimePreciseAsFileTime(&ft);
  const std::uint64_t steps =
      (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  if (steps < kSteps1601To1970) return 0;
  return (steps - kSteps1601To1970) * 100u;
}

std::uint64_t clock_step_ns() {
  return 100;
}

namespace {

void append_digits(std::string& out, unsigned value, int width) {
  char buf[8];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

}  // namespace

std::string local_time_stamp() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  std::string out;
  out.reserve(19);
  append_digits(out, t.wYear, 4);
  out.push_back('-');
  append_digits(out, t.wMonth, 2);
  out.push_back('-');
  append_digits(out, t.wDay, 2);
  out.push_back(' ');
  append_digits(out, t.wHour, 2);
  out.push_back(':');
  append_digits(out, t.wMinute, 2);
  out.push_back(':');
  append_digits(out, t.wSecond, 2);
  return out;
}

// ---- Files ----

bool path_exists(std::string_view path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<PathKind> path_kind(std::string_view path) {
  const DWORD attrs = GetFileAttributesW(widen(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return PathKind::kAbsent;
    return error_failure<PathKind>(err);
  }
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kFolder;
  if (attrs & FILE_ATTRIBUTE_DEVICE) return PathKind::kOther;
  return PathKind::kFile;
}

bool path_is_link(std::string_view path) {
  const DWORD attrs = GetFileAttributesW(widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::optional<std::uint32_t> permission_bits(std::string_view) {
  return std::nullopt;
}

Status check_folder_listable(std::string_view path) {
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = widen(join_path(PathStyle::kWindows, path, "*"));
  HANDLE h = FindFirstFileW(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    // An empty folder still has "." and "..", so no match at all is an error.
    return last_error_status();
  }
  FindClose(h);
  return success();
}

Status remove_file(std::string_view path) {
  if (!DeleteFileW(widen(path).c_str())) return last_error_status();
  return success();
}

namespace {

// What an open handle names, for log_file_problem and trusted_file_problem.
// A pipe or device is not a regular file; Windows has no owner or mode bits
// to report here.
Result<FileFacts> facts_of(HANDLE h) {
  FileFacts facts;
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(h);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    return last_error_failure<FileFacts>();
  }
  if (type != FILE_TYPE_DISK) {
    facts.expected_kind = false;
    return facts;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return last_error_failure<FileFacts>();
  facts.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  facts.expected_kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  facts.links = info.nNumberOfLinks;
  return facts;
}

}  // namespace

Result<std::string> read_trusted_file(std::string_view path, std::size_t max_bytes) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself, never
  // what it points at, so the check below sees it.
  Handle h(CreateFileW(widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return last_error_failure<std::string>();
  auto facts = facts_of(h.get());
  if (!facts.ok()) return Result<std::string>::failure(facts.reason());
  if (auto problem = trusted_file_problem(PathStyle::kWindows, facts.value())) {
    return Result<std::string>::failure(std::move(*problem));
  }
  auto r = read_all(h.get(), 0, max_bytes);
  if (!r.ok()) return r;
  auto closed = h.close();
  if (!closed.ok()) return Result<std::string>::failure(closed.reason());
  return r;
}

Status check_trusted_folder(std::string_view path) {
  const DWORD attrs = GetFileAttributesW(widen(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return last_error_status();
  FileFacts facts;
  facts.folder = true;
  facts.link = (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  facts.expected_kind = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (auto problem = trusted_file_problem(PathStyle::kWindows, facts)) {
    return failure(std::move(*problem));
  }
  return success();
}

Result<std::vector<std::string>> list_folder(std::string_view path) {
  WIN32_FIND_DATAW data{};
  const HANDLE find = FindFirstFileW(widen(join_path(path, "*")).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return last_error_failure<std::vector<std::string>>();
  std::vector<std::string> names;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    names.push_back(utf16_to_utf8(std::u16string(name.begin(), name.end())));
  } while (FindNextFileW(find, &data));
  const DWORD err = GetLastError();
  FindClose(find);
  if (err != ERROR_NO_MORE_FILES) return error_failure<std::vector<std::string>>(err);
  return names;
}

Result<std::string> read_private_key_file(std::string_view path) {
  using R = Result<std::string>;
  // FILE_FLAG_OPEN_REPARSE_POINT: a link is opened as itself, then refused.
  Handle h(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return last_error_failure<std::string>();
  auto facts = facts_of(h.get());
  if (!facts.ok()) return R::failure(facts.reason());
  if (auto problem = key_file_problem(PathStyle::kWindows, facts.value())) {
    return R::failure(std::move(*problem));
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h.get(), &size)) return last_error_failure<std::string>();
  if (size.QuadPart > kMaxKeyFileBytes) return R::failure("too large for a key file");
  // Sized once, so no reallocation leaves a copy of the key behind.
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!bytes.empty() &&
      !ReadFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) {
    const DWORD err = GetLastError();
    wipe_secret(bytes);
    return error_failure<std::string>(err);
  }
  bytes.resize(got);
  return bytes;
}

Result<std::string> read_file(std::string_view path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open, so a folder
  // is refused by the system itself.
  Handle h(CreateFileW(widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return last_error_failure<std::string>();
  // A device (NUL, CON, COM1) or a pipe is checked before a byte is read: a
  // pipe could hang the run, a device never end.
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(h.get());
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    return last_error_failure<std::string>();
  }
  if (type != FILE_TYPE_DISK) return Result<std::string>::failure(std::string(kNotRegularFile));
  BY_HANDLE_FILE_INFORMATION info{};
  std::size_t hint = 0;
  if (GetFileInformationByHandle(h.get(), &info)) {
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      return error_failure<std::string>(ERROR_ACCESS_DENIED);
    }
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size <= kMaxIo) hint = static_cast<std::size_t>(size);
  }
  auto r = read_all(h.get(), hint);
  if (!r.ok()) return r;
  auto closed = h.close();
  if (!closed.ok()) return Result<std::string>::failure(closed.reason());
  return r;
}

Result<std::string> read_stdin() {
  // The raw handle: no C runtime text mode in between, so neither CR LF
  // nor ^Z is touched. A process without standard input gets a null handle,
  // which ReadFile refuses with the system's own error.
  return read_all(GetStdHandle(STD_INPUT_HANDLE), 0);
}

namespace {

void write_std_handle(DWORD which, std::string_view bytes) {
  const HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  (void)write_fully(h, bytes);
}

}  // namespace

void write_stdout(std::string_view bytes) {
  write_std_handle(STD_OUTPUT_HANDLE, bytes);
}

void write_stderr(std::string_view bytes) {
  write_std_handle(STD_ERROR_HANDLE, bytes);
}

bool stdin_is_terminal() {
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  // The null device is a character device too, and a server may well start
  // us with it: only a console has a console mode.
  DWORD mode = 0;
  return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode) != 0;
}

Status create_folders(std::string_view path) {
  if (path.empty()) return success();
  std::string p(path);
  // "C:\dir\" names "C:\dir"; a root keeps its separator.
  while (p.size() > 1 && (p.back() == '\\' || p.back() == '/') && !(p.size() == 3 && p[1] == ':')) {
    p.pop_back();
  }
  const std::wstring wide = widen(p);
  DWORD attrs = GetFileAttributesW(wide.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return success();
    return failure(error_text(ERROR_ALREADY_EXISTS));
  }
  // Each parent is strictly shorter, so this ends at a root, a drive or a
  // relative first name.
  if (auto parent = parent_folder(PathStyle::kWindows, p); parent && parent->size() < p.size()) {
    auto made = create_folders(*parent);
    if (!made.ok()) return made;
  }
  if (CreateDirectoryW(wide.c_str(), nullptr)) return success();
  const DWORD err = GetLastError();
  // Another process may have made it in the meantime.
  attrs = GetFileAttributesW(wide.c_str());
  if (err == ERROR_ALREADY_EXISTS && attrs != INVALID_FILE_ATTRIBUTES &&
      (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    return success();
  }
  return failure(error_text(err));
}

File::~File() {
  if (handle_ != kNone) CloseHandle(native(handle_));
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) CloseHandle(native(handle_));
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

Result<File> File::create_truncate(std::string_view path) {
  Handle h(CreateFileW(widen(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return last_error_failure<File>();
  File f;
  f.handle_ = reinterpret_cast<std::intptr_t>(h.release());
  return f;
}

Result<std::optional<File>> File::create_new(std::string_view path) {
  // CREATE_NEW fails on any existing entry; FILE_FLAG_OPEN_REPARSE_POINT
  // keeps a symbolic link or junction at the name from being followed.
  Handle h(CreateFileW(widen(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) {
      return Result<std::optional<File>>(std::nullopt);
    }
    return error_failure<std::optional<File>>(err);
  }
  File f;
  f.handle_ = reinterpret_cast<std::intptr_t>(h.release());
  return Result<std::optional<File>>(std::move(f));
}

Result<File> File::open_append(std::string_view path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: the system puts every write at
  // the end of the file, even when other processes append at the same time.
  // FILE_FLAG_OPEN_REPARSE_POINT: a planted link or junction is opened
  // itself, never followed, and refused below with what else is wrong.
  Handle h(CreateFileW(widen(path).c_str(), FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return last_error_failure<File>();
  auto facts = facts_of(h.get());
  if (!facts.ok()) return Result<File>::failure(facts.reason());
  if (auto problem = log_file_problem(PathStyle::kWindows, facts.value())) {
    return Result<File>::failure(std::move(*problem));
  }
  File f;
  f.handle_ = reinterpret_cast<std::intptr_t>(h.release());
  return f;
}

bool File::is_open() const {
  return handle_ != kNone;
}

Status File::write_all(std::string_view bytes) {
  return write_fully(native(handle_), bytes);
}

Status File::write_all(std::span<const std::string_view> pieces) {
  // Windows has no gather write for ordinary buffered files: small pieces
  // are gathered here, large ones go out as they are.
  constexpr std::size_t kBatch = 256 * 1024;
  std::size_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  std::string batch;
  batch.reserve(std::min(total, kBatch));
  for (std::string_view p : pieces) {
    if (batch.size() + p.size() > kBatch && !batch.empty()) {
      auto r = write_fully(native(handle_), batch);
      if (!r.ok()) return r;
      batch.clear();
    }
    if (p.size() >= kBatch) {
      auto r = write_fully(native(handle_), p);
      if (!r.ok()) return r;
    } else {
      batch.append(p);
    }
  }
  return write_fully(native(handle_), batch);
}

Status File::write_once(std::string_view bytes) {
  const auto ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kMaxIo));
  DWORD written = 0;
  if (!WriteFile(native(handle_), bytes.data(), ask, &written, nullptr)) return last_error_status();
  if (written < bytes.size()) return failure("failed to write whole buffer");
  return success();
}

Status File::sync() {
  if (!FlushFileBuffers(native(handle_))) return last_error_status();
  return success();
}

Status File::close() {
  if (handle_ == kNone) return success();
  if (!CloseHandle(native(std::exchange(handle_, kNone)))) return last_error_status();
  return success();
}

Result<RenameOutcome> rename_no_replace(std::string_view from, std::string_view to) {
  // No MOVEFILE_REPLACE_EXISTING: a clash must never replace another copy.
  // No MOVEFILE_COPY_ALLOWED: the move stays within one folder.
  // MOVEFILE_WRITE_THROUGH: the new name is on the disk when this returns,
  // as the system offers no folder flush to do it later.
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return RenameOutcome::kRenamed;
  }
  const DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return RenameOutcome::kTargetExists;
  return error_failure<RenameOutcome>(err);
}

Status sync_folder(std::string_view /*path*/) {
  // A folder's entries reach the disk with the file system's own journal;
  // Windows offers no call to force them.
  return success();
}

void set_binary_stdio() {
  (void)_setmode(0, _O_BINARY);
  (void)_setmode(1, _O_BINARY);
}

}  // namespace platform
