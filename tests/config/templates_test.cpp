#include "config/templates.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../temp_folder.hpp"

namespace config {
namespace {

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// "path: text", or "built-in", for comparing a choice in one line.
std::string describe(const std::optional<TemplateFile>& f) {
  return f ? f->path + ": " + f->text : "built-in";
}

TEST(ListTemplateStem, OnlySafeIdentities) {
  struct Case {
    std::string_view identity;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"List@Example.ORG", "list@example.org"},
      {"a+b_c-d.e@x.org", "a+b_c-d.e@x.org"},
      {"0.9@x", "0.9@x"},
      {"con@example.org", "con@example.org"},  // "con@example" before the dot
      {"console.x@y", "console.x@y"},
      {"", std::nullopt},
      {"../x@y", std::nullopt},
      {"a/b@x", std::nullopt},
      {"a\\b@x", std::nullopt},
      {"c:x@y", std::nullopt},
      {"a b@x", std::nullopt},
      {"a*@x", std::nullopt},
      {"\xC3\x84rger@x", std::nullopt},
      {"nul.x@y", std::nullopt},
      {"NUL.x@y", std::nullopt},
      {"aux.x@y", std::nullopt},
      {"com1.x@y", std::nullopt},
      {"LPT9.x@y", std::nullopt},
      {"com10.x@y", "com10.x@y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identity);
    const std::optional<std::string> got = list_template_stem(c.identity);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST(SettingPath, RelativeToTheProgramFolder) {
  testing_support::TempFolder tmp;
  EXPECT_EQ(setting_path("", tmp.path()), "");
  EXPECT_EQ(setting_path("footer.txt", tmp.path()), tmp.join("footer.txt"));
  EXPECT_EQ(setting_path(tmp.join("abs.txt"), "/elsewhere"), tmp.join("abs.txt"));
}

TEST(TemplateProblemText, NamesTheFile) {
  EXPECT_EQ(template_problem_text({"/etc/qs/footer.txt", "not UTF-8"}),
            "footer template /etc/qs/footer.txt not used: not UTF-8 \xE2\x80\x94 using the "
            "built-in footer");
}

// A program folder with server-wide templates and a footer folder holding
// templates for lists: dev has both forms, news the plain form only, broken
// a plain form and an HTML one in Latin-1; "evil list" names a file that an
// unsafe identity would give. folder.txt is a folder, so it cannot be read.
class LoadFooterTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(tmp_.join("server.txt"), "server text {link}\n");
    write_file(tmp_.join("server.html"), "<p>server {link}</p>\n");
    ASSERT_TRUE(platform::create_folders(tmp_.join("lists")).ok());
    ASSERT_TRUE(platform::create_folders(tmp_.join("folder.txt")).ok());
    write_file(lists("dev@example.org.txt"), "dev text {link}\r\n");
    write_file(lists("dev@example.org.html"), "<p>dev {link}</p>\n");
    write_file(lists("news@example.org.txt"), "news text {link}\n");
    write_file(lists("broken@example.org.txt"), "broken text {link}\n");
    write_file(lists("broken@example.org.html"), "<p>caf\xE9 {link}</p>\n");  // Latin-1
    write_file(lists("evil list@example.org.txt"), "evil {link}\n");
  }
  std::string lists(std::string_view name) const {
    return platform::join_path(tmp_.join("lists"), name);
  }
  // The text with {tmp} and {lists} standing for the test's folders, and the
  // "/" after either for the system's separator.
  std::string expand(std::string_view text) const {
    const std::string sep = tmp_.join("x").substr(tmp_.path().size(), 1);
    const std::pair<std::string, std::string> tokens[] = {
        {"{tmp}/", tmp_.path() + sep},
        {"{lists}/", tmp_.join("lists") + sep},
        {"{tmp}", tmp_.path()},
        {"{lists}", tmp_.join("lists")},
    };
    std::string out(text);
    for (const auto& [token, folder] : tokens) {
      for (std::size_t at = out.find(token); at != std::string::npos;
           at = out.find(token, at + folder.size())) {
        out.replace(at, token.size(), folder);
      }
    }
    return out;
  }

  testing_support::TempFolder tmp_;
};

constexpr std::string_view kServerAndLists =
    "footer_text_file = server.txt\n"
    "footer_html_file = server.html\n"
    "footer_folder = lists\n";

TEST_F(LoadFooterTemplates, ChoosesEachFormAndReportsWhatItCannotUse) {
  // A choice reads "path: text" or "built-in"; a problem "path: why", where
  // the why "{system}" is the system's own reason for reading the file.
  struct Case {
    std::string_view what;
    std::string_view config;  // {tmp} and {lists} as in expand()
    std::string_view program_folder;
    std::string_view identity;
    std::string_view text;
    std::string_view html;
    std::string_view problem;  // at most one; "" for none
  };
  const Case cases[] = {
      {"the list's own files win over the server-wide ones", kServerAndLists, "{tmp}",
       "Dev@Example.org", "{lists}/dev@example.org.txt: dev text {link}\r\n",
       "{lists}/dev@example.org.html: <p>dev {link}</p>\n", ""},
      {"each form is chosen on its own", kServerAndLists, "{tmp}", "news@example.org",
       "{lists}/news@example.org.txt: news text {link}\n",
       "{tmp}/server.html: <p>server {link}</p>\n", ""},
      {"a list without files gets the server-wide ones", kServerAndLists, "{tmp}",
       "other@example.org", "{tmp}/server.txt: server text {link}\n",
       "{tmp}/server.html: <p>server {link}</p>\n", ""},
      {"so does a message without an identity", kServerAndLists, "{tmp}", "",
       "{tmp}/server.txt: server text {link}\n", "{tmp}/server.html: <p>server {link}</p>\n", ""},
      // The space keeps the identity from being looked up at all.
      {"an unsafe identity is not looked up", kServerAndLists, "{tmp}", "Evil List@example.org",
       "{tmp}/server.txt: server text {link}\n", "{tmp}/server.html: <p>server {link}</p>\n", ""},
      {"a missing server-wide file falls back and is reported",
       "footer_text_file = gone.txt\nfooter_html_file = server.html\n", "{tmp}", "dev@example.org",
       "built-in", "{tmp}/server.html: <p>server {link}</p>\n", "{tmp}/gone.txt: file not found"},
      {"a broken per-list file gives the built-in form", kServerAndLists, "{tmp}",
       "broken@example.org", "{lists}/broken@example.org.txt: broken text {link}\n", "built-in",
       "{lists}/broken@example.org.html: not UTF-8"},
      {"an unreadable file gives the system's reason", "footer_text_file = folder.txt\n", "{tmp}",
       "", "built-in", "built-in", "{tmp}/folder.txt: {system}"},
      {"one problem per file", "footer_text_file = gone\nfooter_html_file = gone\n", "{tmp}", "",
       "built-in", "built-in", "{tmp}/gone: file not found"},
      {"no settings, no templates", "", "{tmp}", "dev@example.org", "built-in", "built-in", ""},
      {"an absolute footer folder alone", "footer_folder = {lists}\n", "/nowhere",
       "news@example.org", "{lists}/news@example.org.txt: news text {link}\n", "built-in", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FooterTemplateFiles got =
        load_footer_templates(parse_config(expand(c.config)), expand(c.program_folder), c.identity);
    EXPECT_EQ(describe(got.text), expand(c.text));
    EXPECT_EQ(describe(got.html), expand(c.html));
    std::vector<std::string> problems;
    for (const auto& p : got.problems) problems.push_back(p.path + ": " + p.why);
    std::vector<std::string> want;
    if (!c.problem.empty()) want.push_back(expand(c.problem));
    if (c.problem.ends_with("{system}")) {
      const auto direct = platform::read_file(tmp_.join("folder.txt"));
      ASSERT_FALSE(direct.ok());
      want[0] = tmp_.join("folder.txt") + ": " + direct.reason();
    }
    EXPECT_EQ(problems, want);
  }
}

}  // namespace
}  // namespace config
