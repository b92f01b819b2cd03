// The pure parts of the platform layer, built on every platform so that the
// Windows rules are tested on Linux too.
#include "platform/platform.hpp"

#include <charconv>

#include "base/text.hpp"

namespace platform {

namespace {

bool is_separator_char(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();

  // The program path: quotes only switch quoting and are dropped;
  // backslashes are ordinary characters.
  std::string program;
  bool quoted = false;
  for (; i < n; ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (is_separator_char(c) && !quoted) {
      break;
    } else {
      program.push_back(c);
    }
  }
  args.push_back(std::move(program));

  while (true) {
    while (i < n && is_separator_char(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    quoted = false;
    while (i < n) {
      const char c = line[i];
      if (is_separator_char(c) && !quoted) break;
      if (c == '\\') {
        std::size_t j = i;
        while (j < n && line[j] == '\\') ++j;
        const std::size_t count = j - i;
        if (j < n && line[j] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg.push_back('"');
            i = j + 1;
          } else {
            i = j;  // the quote itself is handled next
          }
        } else {
          arg.append(count, '\\');
          i = j;
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        const char32_t low = text[i + 1];
        base::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
      } else {
        base::append_utf8(out, kReplacement);
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      base::append_utf8(out, kReplacement);
    } else {
      base::append_utf8(out, u);
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = kReplacement;
    std::size_t len = base::decode_utf8(text.substr(i), cp);
    if (len == 0) {
      cp = kReplacement;  // one U+FFFD for each byte that starts no sequence
      len = 1;
    }
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

namespace {

bool is_path_separator(PathStyle style, char c) {
  return c == '/' || (style == PathStyle::kWindows && c == '\\');
}

}  // namespace

std::string join_path(PathStyle style, std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && !is_path_separator(style, out.back())) {
    out.push_back(style == PathStyle::kWindows ? '\\' : '/');
  }
  out.append(name);
  return out;
}

bool is_absolute_path(PathStyle style, std::string_view path) {
  if (style == PathStyle::kPosix) return !path.empty() && path[0] == '/';
  if (path.size() >= 2 && is_path_separator(style, path[0]) && is_path_separator(style, path[1])) {
    return true;  // \\server\share, \\?\..., \\.\device
  }
  if (path.size() >= 3) {
    const char d = path[0];
    const bool letter = (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
    return letter && path[1] == ':' && is_path_separator(style, path[2]);
  }
  return false;
}

std::optional<std::string> parent_folder(PathStyle style, std::string_view path) {
  std::size_t cut = std::string_view::npos;
  for (std::size_t i = path.size(); i > 0; --i) {
    if (is_path_separator(style, path[i - 1])) {
      cut = i - 1;
      break;
    }
  }
  if (cut == std::string_view::npos) return std::nullopt;
  // Keep the root's separator: "/prog" lives in "/", "C:\prog.exe" in "C:\".
  if (cut == 0) return std::string(path.substr(0, 1));
  if (style == PathStyle::kWindows && cut == 2 && path[1] == ':') {
    return std::string(path.substr(0, 3));
  }
  return std::string(path.substr(0, cut));
}

std::string os_error_text(std::string_view description, long long code) {
  std::string out(description);
  out.append(" (os error ");
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, code);
  out.append(buf, r.ptr);
  out.push_back(')');
  return out;
}

namespace {

std::string number_text(std::uint64_t n) {
  std::string out;
  base::append_decimal(out, n);
  return out;
}

std::string mode_text(std::uint32_t mode) {
  std::string out = " (mode ";
  for (int shift = 9; shift >= 0; shift -= 3)
    out.push_back(static_cast<char>('0' + ((mode >> shift) & 7)));
  out.push_back(')');
  return out;
}

// The problems both judgements share: a link, the wrong kind of entry.
std::optional<std::string> kind_problem(PathStyle style, const FileFacts& facts) {
  if (facts.link)
    return std::string(style == PathStyle::kWindows ? "a reparse point" : "a symbolic link");
  if (!facts.expected_kind) return std::string(facts.folder ? "not a folder" : kNotRegularFile);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> log_file_problem(PathStyle style, const FileFacts& facts) {
  if (auto problem = kind_problem(style, facts)) return problem;
  if (facts.links > 1) return "has " + number_text(facts.links) + " links";
  if (facts.owner && *facts.owner != facts.user) {
    return "owned by user " + number_text(*facts.owner) + ", not by the program's user " +
           number_text(facts.user);
  }
  return std::nullopt;
}

std::optional<std::string> trusted_file_problem(PathStyle style, const FileFacts& facts) {
  if (auto problem = kind_problem(style, facts)) return problem;
  if (!facts.owner) return std::nullopt;  // Windows: no owner or mode bits to judge
  if (*facts.owner != 0 && *facts.owner != facts.user) {
    return "owned by user " + number_text(*facts.owner) + ", neither root nor the program's user";
  }
  const std::uint32_t mode = facts.mode & 07777;
  if (mode & 0002) return "writable by others" + mode_text(mode);
  if (mode & 0020) return "writable by group" + mode_text(mode);
  return std::nullopt;
}

std::optional<std::string> key_file_problem(PathStyle style, const FileFacts& facts) {
  if (auto problem = trusted_file_problem(style, facts)) return problem;
  if (!facts.owner) return std::nullopt;
  const std::uint32_t mode = facts.mode & 07777;
  if (mode & 0044) return "readable by group or others" + mode_text(mode) + ": chmod 600 it";
  return std::nullopt;
}

}  // namespace platform
