// Private key files on Windows: the folder that holds them and each file are
// checked before a byte is read. Kept apart from the general rules for
// trusted files. Windows grants access by ACL, not by mode bits: here links
// (reparse points) are refused and only regular files are read; who may read
// the file is the folder's ACL's business.
//
// Failures: the system's error as "description (os error N)", or a fixed
// text naming the rule the file breaks.
#include <windows.h>

#include "platform/platform.hpp"

namespace platform {

using base::failure;
using base::Result;
using base::Status;
using base::success;

namespace {

std::wstring widen(std::string_view utf8) {
  const std::u16string u16 = utf8_to_utf16(utf8);
  return std::wstring(u16.begin(), u16.end());
}

std::string last_error_text() {
  const DWORD code = GetLastError();
  wchar_t buf[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buf, 512, nullptr);
  while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
  const std::u16string u16(buf, buf + n);
  return os_error_text(n > 0 ? utf16_to_utf8(u16) : std::string("unknown error"), code);
}

// Owns a handle from CreateFileW.
struct OwnedHandle {
  HANDLE h;
  explicit OwnedHandle(HANDLE handle) : h(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Owns a FindFirstFileW search.
struct FindHandle {
  HANDLE h;
  explicit FindHandle(HANDLE handle) : h(handle) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  }
};

}  // namespace

Result<std::vector<std::string>> list_folder(std::string_view path) {
  using R = Result<std::vector<std::string>>;
  WIN32_FIND_DATAW data{};
  FindHandle find(FindFirstFileW(widen(join_path(path, "*")).c_str(), &data));
  if (find.h == INVALID_HANDLE_VALUE) return R::failure(last_error_text());
  std::vector<std::string> names;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    names.push_back(utf16_to_utf8(std::u16string(name.begin(), name.end())));
  } while (FindNextFileW(find.h, &data));
  if (GetLastError() != ERROR_NO_MORE_FILES) return R::failure(last_error_text());
  return names;
}

Status check_key_folder(std::string_view path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failure(last_error_text());
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return failure("a symbolic link");
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return failure("not a folder");
  return success();
}

Result<std::string> read_private_key_file(std::string_view path) {
  using R = Result<std::string>;
  // FILE_FLAG_OPEN_REPARSE_POINT: a link is opened as itself, then refused.
  OwnedHandle f(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (f.h == INVALID_HANDLE_VALUE) return R::failure(last_error_text());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(f.h, &info)) return R::failure(last_error_text());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return R::failure("a symbolic link");
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(f.h) != FILE_TYPE_DISK) {
    return R::failure(std::string(kNotRegularFile));
  }
  constexpr DWORD kMaxKeyFile = 64 * 1024;  // a 4096-bit PEM key is about 3.3 KB
  if (info.nFileSizeHigh != 0 || info.nFileSizeLow > kMaxKeyFile) {
    return R::failure("too large for a key file");
  }
  // Sized once, so no reallocation leaves a copy of the key behind.
  std::string bytes(info.nFileSizeLow, '\0');
  DWORD got = 0;
  if (!bytes.empty() && !ReadFile(f.h, bytes.data(), info.nFileSizeLow, &got, nullptr)) {
    const std::string why = last_error_text();
    wipe_secret(bytes);
    return R::failure(why);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace platform
