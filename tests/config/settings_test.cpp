#include "config/settings.hpp"

#include <gtest/gtest.h>

namespace config {
namespace {

using platform::PathStyle;

TEST(LogThreshold, Values) {
  struct Case {
    std::string_view value;
    unsigned want;
  };
  const Case cases[] = {
      {"4", 4},
      {"+4", 4},
      {"0004", 4},
      {"4.0", 3},
      {"", 3},
      {"-", 3},
      {"+", 3},
      {" 4", 3},
      {"4 ", 3},
      {"x", 3},
      {"-1", 255},
      {"256", 0},
      {"300", 44},
      {"0", 0},
      {"9223372036854775807", 255},
      {"9223372036854775808", 3},
      {"-9223372036854775808", 0},
      {"-9223372036854775809", 3},
      {"99999999999999999999", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    Config cfg;
    cfg["log_level"] = std::string(c.value);
    EXPECT_EQ(read_settings(cfg).log_level, c.want);
  }
  EXPECT_EQ(read_settings(Config{}).log_level, 3u);
}

TEST(Settings, DefaultsPerPlatform) {
  const Config empty;
  EXPECT_EQ(read_settings(empty, PathStyle::kWindows).cgp_base_dir, "C:\\CommuniGate Files");
  EXPECT_EQ(read_settings(empty, PathStyle::kWindows).submitted_folder,
            "C:\\CommuniGate Files\\Submitted");
  EXPECT_EQ(read_settings(empty, PathStyle::kPosix).cgp_base_dir, "/var/CommuniGate");
  EXPECT_EQ(read_settings(empty, PathStyle::kPosix).submitted_folder, "/var/CommuniGate/Submitted");

  Config base;
  base["cgp_base_dir"] = "D:\\CGP\\";
  EXPECT_EQ(read_settings(base, PathStyle::kWindows).submitted_folder, "D:\\CGP\\Submitted");
  base["submitted_dir"] = "rel\\spool";
  EXPECT_EQ(read_settings(base, PathStyle::kWindows).submitted_folder, "rel\\spool");
}

TEST(WriteThreadsSetting, Values) {
  struct Case {
    std::string_view name, value;
    unsigned want;
  };
  const Case cases[] = {
      {"not set", "", kDefaultWriteThreads},
      {"one at a time", "1", 1},
      {"four", "4", 4},
      {"the most", "8", 8},
      {"more than the most", "9", kMaxWriteThreads},
      {"far more", "1000000", kMaxWriteThreads},
      {"more than 64 bits hold", "99999999999999999999999", kMaxWriteThreads},
      {"none", "0", kDefaultWriteThreads},
      {"negative", "-2", kDefaultWriteThreads},
      {"a sign", "+4", kDefaultWriteThreads},
      {"a fraction", "4.0", kDefaultWriteThreads},
      {"a word", "four", kDefaultWriteThreads},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_threads_of(c.value), c.want);
  }
}

TEST(SettingRows, EveryKeyOnceAndFoundByName) {
  for (const SettingRow& row : setting_rows()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(find_setting(row.name), &row);
    EXPECT_EQ(row.shown == Shown::kEffective, row.effective != nullptr);
  }
  EXPECT_EQ(find_setting("no_such_key"), nullptr);
}

TEST(ReadSettings, TypedValues) {
  Config cfg{{"hmac_secret", "s"},
             {"gateway_url", "https://g/u"},
             {"list_domains", "A.org b.org"},
             {"one_click_unsubscribe", "YES"},
             {"write_threads", "2"}};
  const Settings s = read_settings(cfg);
  EXPECT_TRUE(s.links_configured());
  EXPECT_EQ(s.hosted_domains, (std::vector<std::string>{"a.org", "b.org"}));
  EXPECT_TRUE(s.one_click_unsubscribe);
  EXPECT_EQ(s.write_threads, 2u);
  cfg.erase("gateway_url");
  EXPECT_FALSE(read_settings(cfg).links_configured());
}

TEST(FromRewriteSetting, Values) {
  struct Case {
    std::string_view value;
    FromRewrite want;  // as a run takes it
    bool understood;   // check says nothing
  };
  const Case cases[] = {
      {"", FromRewrite::kNo, false},     {"no", FromRewrite::kNo, true},
      {"Yes", FromRewrite::kYes, true},  {"ALWAYS", FromRewrite::kAlways, true},
      {"true", FromRewrite::kNo, false}, {"yes ", FromRewrite::kNo, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    EXPECT_EQ(rewrite_setting_of(c.value).has_value(), c.understood);
    const Settings s = read_settings(Config{{"dmarc_from_rewrite", std::string(c.value)},
                                            {"dmarc_from_rewrite_domains", "Gmail.com, x.test"}});
    EXPECT_EQ(s.from_rewrite, c.want);
    EXPECT_EQ(s.from_rewrite_domains, (std::vector<std::string>{"gmail.com", "x.test"}));
  }
}

}  // namespace
}  // namespace config
