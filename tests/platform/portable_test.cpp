// The pure rules of the platform layer: command-line splitting, UTF-16
// conversion, path rules of both styles and the OS error text. They run on
// every platform, so the Windows rules are checked on Linux as well.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.hpp"

namespace platform {
namespace {

TEST(SplitCommandLine, MicrosoftRuntimeRules) {
  struct Case {
    std::string_view name;
    std::string_view line;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"empty line", "", {""}},
      {"program only", R"(quire-stamp.exe)", {"quire-stamp.exe"}},
      {"program and command", R"(quire-stamp.exe help)", {"quire-stamp.exe", "help"}},
      {"quoted program with space",
       R"("C:\Program Files\quire-stamp.exe" -r a@b.example)",
       {R"(C:\Program Files\quire-stamp.exe)", "-r", "a@b.example"}},
      {"program: quotes inside only switch quoting",
       R"(C:\"Program Files"\q.exe x)",
       {R"(C:\Program Files\q.exe)", "x"}},
      {"program: backslashes before a quote are ordinary",
       R"(C:\dir\\"a b"\q.exe x)",
       {R"(C:\dir\\a b\q.exe)", "x"}},
      {"program: backslash then closing quote", R"("C:\dir\"q.exe x)", {R"(C:\dir\q.exe)", "x"}},
      {"program: unterminated quote takes the rest", R"("C:\a b\q.exe x)", {R"(C:\a b\q.exe x)"}},
      {"program ends at a tab", "q.exe\thelp", {"q.exe", "help"}},
      {"leading space gives an empty program path", " help", {"", "help"}},
      {"run of separators is one", "p  a \t b\t\t c", {"p", "a", "b", "c"}},
      {"trailing separators add nothing", "p a  \t", {"p", "a"}},
      {"separators inside quotes are kept", "p \"a \t b\"", {"p", "a \t b"}},
      {"quotes in the middle of an argument", R"(p a"b c"d)", {"p", "ab cd"}},
      {"unterminated quote runs to the end", R"(p "a b)", {"p", "a b"}},
      {"backslashes without a quote are kept",
       R"(p a\\b\c C:\dir\)",
       {"p", R"(a\\b\c)", R"(C:\dir\)"}},
      {"one backslash keeps the quote", R"(p a\"b)", {"p", R"(a"b)"}},
      {"two backslashes become one and quote", R"(p a\\"b c")", {"p", R"(a\b c)"}},
      {"three backslashes: one and a kept quote", R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {"four backslashes become two and quote", R"(p a\\\\"b c" d)", {"p", R"(a\\b c)", "d"}},
      {"five backslashes: two and a kept quote", R"(p a\\\\\"b)", {"p", R"(a\\"b)"}},
      {"quoted folder with trailing backslash", R"(p "C:\dir\\" x)", {"p", R"(C:\dir\)", "x"}},
      {"kept quote inside quotes", R"(p "a\"b c")", {"p", R"(a"b c)"}},
      {"doubled quote inside quotes", R"(p "a""b" c)", {"p", R"(a"b)", "c"}},
      {"doubled quote keeps quoting on", R"(p "a"" b")", {"p", R"(a" b)"}},
      {"four quotes give one quote", R"(p """")", {"p", R"(")"}},
      {"doubled quote outside quotes opens and closes", R"(p a""b)", {"p", "ab"}},
      {"empty argument between separators", R"(p "" x)", {"p", "", "x"}},
      {"empty argument at the end", R"(p x "")", {"p", "x", ""}},
      {"several empty arguments", "p \"\"\t\"\" \"\"", {"p", "", "", ""}},
      {"UTF-8 passes through", "p \xC3\xA9 \"\xC3\xBC x\"", {"p", "\xC3\xA9", "\xC3\xBC x"}},
      {"rule arguments",
       R"("C:\CGP\quire-stamp.exe" -f "Queue\12345.msg" -p "<a@b.example>" -r <c@d.example>)",
       {R"(C:\CGP\quire-stamp.exe)", "-f", R"(Queue\12345.msg)", "-p", "<a@b.example>", "-r",
        "<c@d.example>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_command_line(c.line), c.want);
  }
}

TEST(Utf16ToUtf8, ConvertsAndReplacesUnpairedSurrogates) {
  struct Case {
    std::string_view name;
    std::u16string input;
    std::string_view want;
  };
  const Case cases[] = {
      {"empty", u"", ""},
      {"ASCII", u"quire-stamp help", "quire-stamp help"},
      {"two-byte", u"dossier-\u00E9", "dossier-\xC3\xA9"},
      {"three-byte", u"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF"},
      {"surrogate pair", u"a\U0001F600b",
       "a\xF0\x9F\x98\x80"
       "b"},
      {"highest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"high surrogate at the end", std::u16string{u'a', char16_t{0xD83D}}, "a\xEF\xBF\xBD"},
      {"high surrogate before ASCII", std::u16string{char16_t{0xD83D}, u'x'}, "\xEF\xBF\xBDx"},
      {"lone low surrogate", std::u16string{u'x', char16_t{0xDE00}, u'y'}, "x\xEF\xBF\xBDy"},
      {"pair in the wrong order", std::u16string{char16_t{0xDE00}, char16_t{0xD83D}},
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"two high surrogates then a low one",
       std::u16string{char16_t{0xD83D}, char16_t{0xD83D}, char16_t{0xDE00}},
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16_to_utf8(c.input), c.want);
  }
}

TEST(Utf8ToUtf16, ConvertsAndReplacesInvalidBytes) {
  struct Case {
    std::string_view name;
    std::string_view input;
    std::u16string want;
  };
  const Case cases[] = {
      {"empty", "", u""},
      {"ASCII", "C:\\Submitted", u"C:\\Submitted"},
      {"two-byte", "dossier-\xC3\xA9", u"dossier-\u00E9"},
      {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
      {"four-byte becomes a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"byte that never starts a sequence", "\xFF", u"\uFFFD"},
      {"overlong two-byte", "\xC0\x80", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_to_utf16(c.input), c.want);
  }
}

TEST(JoinPath, BothStyles) {
  struct Case {
    std::string_view name;
    PathStyle style;
    std::string_view folder, file, want;
  };
  const Case cases[] = {
      {"posix plain", PathStyle::kPosix, "/var/CommuniGate", "Submitted",
       "/var/CommuniGate/Submitted"},
      {"posix trailing slash", PathStyle::kPosix, "/var/CommuniGate/", "Submitted",
       "/var/CommuniGate/Submitted"},
      {"posix root", PathStyle::kPosix, "/", "quire-stamp.log", "/quire-stamp.log"},
      {"posix relative", PathStyle::kPosix, "logs", "quire-stamp.log", "logs/quire-stamp.log"},
      {"posix empty folder", PathStyle::kPosix, "", "quire-stamp.log", "quire-stamp.log"},
      {"posix backslash is no separator", PathStyle::kPosix, "dir\\", "x", "dir\\/x"},
      {"windows plain", PathStyle::kWindows, R"(C:\CommuniGate Files)", "Submitted",
       R"(C:\CommuniGate Files\Submitted)"},
      {"windows trailing backslash", PathStyle::kWindows, R"(C:\CommuniGate Files\)", "Submitted",
       R"(C:\CommuniGate Files\Submitted)"},
      {"windows trailing slash", PathStyle::kWindows, "C:/CGP/", "Submitted", "C:/CGP/Submitted"},
      {"windows drive root", PathStyle::kWindows, R"(D:\)", "quire-stamp.log",
       R"(D:\quire-stamp.log)"},
      {"windows bare drive", PathStyle::kWindows, "D:", "x", R"(D:\x)"},
      {"windows share", PathStyle::kWindows, R"(\\server\share)", "Submitted",
       R"(\\server\share\Submitted)"},
      {"windows relative", PathStyle::kWindows, "logs", "quire-stamp.log",
       R"(logs\quire-stamp.log)"},
      {"windows empty folder", PathStyle::kWindows, "", "quire-stamp.log", "quire-stamp.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(join_path(c.style, c.folder, c.file), c.want);
  }
}

TEST(IsAbsolutePath, BothStyles) {
  struct Case {
    std::string_view name;
    PathStyle style;
    std::string_view path;
    bool want;
  };
  const Case cases[] = {
      {"posix root", PathStyle::kPosix, "/", true},
      {"posix absolute", PathStyle::kPosix, "/var/CommuniGate/Queue/1.msg", true},
      {"posix relative", PathStyle::kPosix, "Queue/1.msg", false},
      {"posix dot", PathStyle::kPosix, "./1.msg", false},
      {"posix empty", PathStyle::kPosix, "", false},
      {"posix drive path is relative", PathStyle::kPosix, R"(C:\Queue\1.msg)", false},
      {"posix backslashes are relative", PathStyle::kPosix, R"(\\server\share)", false},
      {"windows drive and backslash", PathStyle::kWindows, R"(C:\Queue\1.msg)", true},
      {"windows small drive and slash", PathStyle::kWindows, "c:/Queue/1.msg", true},
      {"windows drive root", PathStyle::kWindows, R"(C:\)", true},
      {"windows drive-relative", PathStyle::kWindows, R"(C:Queue\1.msg)", false},
      {"windows bare drive", PathStyle::kWindows, "C:", false},
      {"windows digit is no drive", PathStyle::kWindows, R"(1:\x)", false},
      {"windows share", PathStyle::kWindows, R"(\\server\share\1.msg)", true},
      {"windows share with slashes", PathStyle::kWindows, "//server/share/1.msg", true},
      {"windows device path", PathStyle::kWindows, R"(\\?\C:\Queue\1.msg)", true},
      {"windows root of current drive", PathStyle::kWindows, R"(\Queue\1.msg)", false},
      {"windows relative", PathStyle::kWindows, R"(Queue\1.msg)", false},
      {"windows posix absolute", PathStyle::kWindows, "/var/1.msg", false},
      {"windows empty", PathStyle::kWindows, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_absolute_path(c.style, c.path), c.want);
  }
}

TEST(ParentFolder, BothStyles) {
  struct Case {
    std::string_view name;
    PathStyle style;
    std::string_view path;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"posix nested", PathStyle::kPosix, "/opt/quire-stamp/quire-stamp", "/opt/quire-stamp"},
      {"posix in root", PathStyle::kPosix, "/quire-stamp", "/"},
      {"posix relative", PathStyle::kPosix, "bin/quire-stamp", "bin"},
      {"posix bare name", PathStyle::kPosix, "quire-stamp", std::nullopt},
      {"posix empty", PathStyle::kPosix, "", std::nullopt},
      {"posix backslash is no separator", PathStyle::kPosix, R"(C:\CGP\q.exe)", std::nullopt},
      {"windows nested", PathStyle::kWindows, R"(C:\CGP\Helpers\quire-stamp.exe)",
       R"(C:\CGP\Helpers)"},
      {"windows in drive root", PathStyle::kWindows, R"(C:\quire-stamp.exe)", R"(C:\)"},
      {"windows slashes", PathStyle::kWindows, "C:/CGP/quire-stamp.exe", "C:/CGP"},
      {"windows mixed separators", PathStyle::kWindows, R"(C:\CGP/Helpers\q.exe)",
       R"(C:\CGP/Helpers)"},
      {"windows share", PathStyle::kWindows, R"(\\server\share\q.exe)", R"(\\server\share)"},
      {"windows bare name", PathStyle::kWindows, "quire-stamp.exe", std::nullopt},
      {"windows drive-relative name", PathStyle::kWindows, "C:q.exe", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parent_folder(c.style, c.path), c.want);
  }
}

TEST(OsErrorText, DescriptionThenCode) {
  struct Case {
    std::string_view name;
    std::string_view description;
    long long code;
    std::string_view want;
  };
  const Case cases[] = {
      {"windows text keeps its period", "Access is denied.", 5, "Access is denied. (os error 5)"},
      {"posix text", "No such file or directory", 2, "No such file or directory (os error 2)"},
      {"zero", "Success", 0, "Success (os error 0)"},
      {"largest DWORD", "x", 4294967295LL, "x (os error 4294967295)"},
      {"negative", "x", -1, "x (os error -1)"},
      {"empty description", "", 3, " (os error 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(os_error_text(c.description, c.code), c.want);
  }
}

TEST(FileProblems, LogAndTrustedFiles) {
  struct Case {
    std::string_view name;
    PathStyle style;
    FileFacts facts;
    std::optional<std::string_view> log, trusted;  // none: no problem
  };
  auto posix = [](std::uint32_t owner, std::uint32_t user, std::uint32_t mode) {
    FileFacts f;
    f.owner = owner;
    f.user = user;
    f.mode = mode;
    return f;
  };
  FileFacts link = posix(0, 0, 0777);
  link.link = true;
  FileFacts reparse;
  reparse.link = true;
  FileFacts two_names;
  two_names.links = 2;
  FileFacts fifo = posix(0, 0, 0644);
  fifo.expected_kind = false;
  FileFacts file_for_folder = posix(0, 0, 0755);
  file_for_folder.folder = true;
  file_for_folder.expected_kind = false;
  FileFacts sticky_folder = posix(0, 0, 01777);
  sticky_folder.folder = true;
  const std::string_view nobody = "owned by user 65534, neither root nor the program's user";
  const Case cases[] = {
      {"root's file, root runs", PathStyle::kPosix, posix(0, 0, 0600), {}, {}},
      {"own file of a service user", PathStyle::kPosix, posix(998, 998, 0644), {}, {}},
      {"root's file, a service user runs",
       PathStyle::kPosix,
       posix(0, 998, 0644),
       "owned by user 0, not by the program's user 998",
       {}},
      {"another user's file", PathStyle::kPosix, posix(65534, 0, 0600),
       "owned by user 65534, not by the program's user 0", nobody},
      {"writable by others",
       PathStyle::kPosix,
       posix(0, 0, 0666),
       {},
       "writable by others (mode 0666)"},
      {"writable by group",
       PathStyle::kPosix,
       posix(0, 0, 0664),
       {},
       "writable by group (mode 0664)"},
      {"writable by both: others named",
       PathStyle::kPosix,
       posix(0, 0, 0777),
       {},
       "writable by others (mode 0777)"},
      {"set-id bits shown",
       PathStyle::kPosix,
       posix(0, 0, 04620),
       {},
       "writable by group (mode 4620)"},
      {"symbolic link", PathStyle::kPosix, link, "a symbolic link", "a symbolic link"},
      {"reparse point", PathStyle::kWindows, reparse, "a reparse point", "a reparse point"},
      {"second name", PathStyle::kWindows, two_names, "has 2 links", {}},
      {"windows file", PathStyle::kWindows, FileFacts{}, {}, {}},
      {"fifo", PathStyle::kPosix, fifo, "not a regular file", "not a regular file"},
      {"a file where a folder is asked for", PathStyle::kPosix, file_for_folder, "not a folder",
       "not a folder"},
      {"a folder anyone may write",
       PathStyle::kPosix,
       sticky_folder,
       {},
       "writable by others (mode 1777)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(log_file_problem(c.style, c.facts), c.log);
    EXPECT_EQ(trusted_file_problem(c.style, c.facts), c.trusted);
  }
}

TEST(FileProblems, KeyFilesAreTrustedFilesNobodyElseMayRead) {
  const auto posix = [](std::uint32_t owner, std::uint32_t mode) {
    FileFacts f;
    f.owner = owner;
    f.mode = mode;
    return f;
  };
  FileFacts link = posix(0, 0600);
  link.link = true;
  const struct {
    const char* name;
    PathStyle style;
    FileFacts facts;
    std::optional<std::string> problem;
  } cases[] = {
      {"private", PathStyle::kPosix, posix(0, 0600), {}},
      {"owner may only read", PathStyle::kPosix, posix(0, 0400), {}},
      {"group may read", PathStyle::kPosix, posix(0, 0640),
       "readable by group or others (mode 0640): chmod 600 it"},
      {"others may read", PathStyle::kPosix, posix(0, 0604),
       "readable by group or others (mode 0604): chmod 600 it"},
      {"the trusted rules come first", PathStyle::kPosix, posix(0, 0664),
       "writable by group (mode 0664)"},
      {"another user's", PathStyle::kPosix, posix(65534, 0600),
       "owned by user 65534, neither root nor the program's user"},
      {"a link", PathStyle::kPosix, link, "a symbolic link"},
      {"windows file", PathStyle::kWindows, FileFacts{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key_file_problem(c.style, c.facts), c.problem);
  }
}

}  // namespace
}  // namespace platform
