#include "config/templates.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>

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
// templates for two lists, one of them with the plain form only.
class LoadFooterTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(tmp_.join("server.txt"), "server text {link}\n");
    write_file(tmp_.join("server.html"), "<p>server {link}</p>\n");
    ASSERT_TRUE(platform::create_folders(tmp_.join("lists")).ok());
    write_file(lists("dev@example.org.txt"), "dev text {link}\r\n");
    write_file(lists("dev@example.org.html"), "<p>dev {link}</p>\n");
    write_file(lists("news@example.org.txt"), "news text {link}\n");
    config_ = parse_config(
        "footer_text_file = server.txt\n"
        "footer_html_file = server.html\n"
        "footer_folder = lists\n");
  }
  std::string lists(std::string_view name) const {
    return platform::join_path(tmp_.join("lists"), name);
  }
  FooterTemplateFiles load(std::string_view identity) const {
    return load_footer_templates(config_, tmp_.path(), identity);
  }

  testing_support::TempFolder tmp_;
  Config config_;
};

TEST_F(LoadFooterTemplates, PerListWinsOverServerWide) {
  const FooterTemplateFiles got = load("Dev@Example.org");
  EXPECT_EQ(describe(got.text), lists("dev@example.org.txt") + ": dev text {link}\r\n");
  EXPECT_EQ(describe(got.html), lists("dev@example.org.html") + ": <p>dev {link}</p>\n");
  EXPECT_TRUE(got.problems.empty());
}

TEST_F(LoadFooterTemplates, EachFormChosenOnItsOwn) {
  const FooterTemplateFiles got = load("news@example.org");
  EXPECT_EQ(describe(got.text), lists("news@example.org.txt") + ": news text {link}\n");
  EXPECT_EQ(describe(got.html), tmp_.join("server.html") + ": <p>server {link}</p>\n");
  EXPECT_TRUE(got.problems.empty());
}

TEST_F(LoadFooterTemplates, ListWithoutFilesOrIdentityGetsServerWide) {
  for (const std::string_view identity : {"other@example.org", ""}) {
    SCOPED_TRACE(identity);
    const FooterTemplateFiles got = load(identity);
    EXPECT_EQ(describe(got.text), tmp_.join("server.txt") + ": server text {link}\n");
    EXPECT_EQ(describe(got.html), tmp_.join("server.html") + ": <p>server {link}</p>\n");
    EXPECT_TRUE(got.problems.empty());
  }
}

TEST_F(LoadFooterTemplates, UnsafeIdentityNotLookedUp) {
  // The file exists under the name the identity would give, but the space
  // keeps the identity from being looked up at all.
  write_file(lists("evil list@example.org.txt"), "evil {link}\n");
  const FooterTemplateFiles got = load("Evil List@example.org");
  EXPECT_EQ(describe(got.text), tmp_.join("server.txt") + ": server text {link}\n");
  EXPECT_TRUE(got.problems.empty());
}

TEST_F(LoadFooterTemplates, MissingServerWideFileFallsBackAndIsReported) {
  config_ = parse_config("footer_text_file = gone.txt\nfooter_html_file = server.html\n");
  const FooterTemplateFiles got = load("dev@example.org");
  EXPECT_EQ(describe(got.text), "built-in");
  EXPECT_EQ(describe(got.html), tmp_.join("server.html") + ": <p>server {link}</p>\n");
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_EQ(got.problems[0].path, tmp_.join("gone.txt"));
  EXPECT_EQ(got.problems[0].why, "file not found");
}

TEST_F(LoadFooterTemplates, BrokenPerListFileGivesTheBuiltInForm) {
  write_file(lists("dev@example.org.html"), "<p>caf\xE9 {link}</p>\n");  // Latin-1
  const FooterTemplateFiles got = load("dev@example.org");
  EXPECT_EQ(describe(got.text), lists("dev@example.org.txt") + ": dev text {link}\r\n");
  EXPECT_EQ(describe(got.html), "built-in");
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_EQ(got.problems[0].path, lists("dev@example.org.html"));
  EXPECT_EQ(got.problems[0].why, "not UTF-8");
}

TEST_F(LoadFooterTemplates, UnreadableFileGivesTheSystemsReason) {
  ASSERT_TRUE(platform::create_folders(tmp_.join("folder.txt")).ok());
  config_ = parse_config("footer_text_file = folder.txt\n");
  const FooterTemplateFiles got = load("");
  EXPECT_EQ(describe(got.text), "built-in");
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_EQ(got.problems[0].path, tmp_.join("folder.txt"));
  const auto direct = platform::read_file(tmp_.join("folder.txt"));
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(got.problems[0].why, direct.reason());
}

TEST_F(LoadFooterTemplates, OneProblemPerFile) {
  config_ = parse_config("footer_text_file = gone\nfooter_html_file = gone\n");
  const FooterTemplateFiles got = load("");
  EXPECT_EQ(describe(got.text), "built-in");
  EXPECT_EQ(describe(got.html), "built-in");
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_EQ(got.problems[0].path, tmp_.join("gone"));
}

TEST_F(LoadFooterTemplates, NoSettingsNoTemplates) {
  config_ = Config();
  const FooterTemplateFiles got = load("dev@example.org");
  EXPECT_EQ(describe(got.text), "built-in");
  EXPECT_EQ(describe(got.html), "built-in");
  EXPECT_TRUE(got.problems.empty());
}

TEST_F(LoadFooterTemplates, AbsoluteFolderAndFolderOnly) {
  config_ = parse_config("footer_folder = " + tmp_.join("lists") + "\n");
  const FooterTemplateFiles got = load_footer_templates(config_, "/nowhere", "news@example.org");
  EXPECT_EQ(describe(got.text), lists("news@example.org.txt") + ": news text {link}\n");
  EXPECT_EQ(describe(got.html), "built-in");
  EXPECT_TRUE(got.problems.empty());
}

}  // namespace
}  // namespace config
