#include "config/config.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../temp_folder.hpp"

namespace config {
namespace {

using platform::PathStyle;

struct ParseCase {
  std::string_view name;
  std::string_view text;
  std::string_view key;
  std::string_view want;  // config_value of `key`
};

TEST(ParseConfig, Lines) {
  const ParseCase cases[] = {
      {"plain", "hmac_secret = s3cret\n", "hmac_secret", "s3cret"},
      {"key in capitals with spaces", "LOG_LEVEL   =   4", "log_level", "4"},
      {"crlf line ends", "a=1\r\nb=2\r\n", "b", "2"},
      {"last occurrence wins in any case", "log_level=1\nLog_Level=4\n", "log_level", "4"},
      {"value keeps later equals signs", "hmac_secret=abc==\n", "hmac_secret", "abc=="},
      {"quotes stay", "gateway_url=\"https://x\"\n", "gateway_url", "\"https://x\""},
      {"remark is part of the value", "log_level = 4   # four\n", "log_level", "4   # four"},
      {"comment after spaces", "   # log_level = 4\n", "log_level", ""},
      {"hash inside the key", "a#b = 1\n", "a#b", "1"},
      {"colon is no separator", "log_level: 4\n", "log_level", ""},
      {"hyphen is another key", "log-level = 4\n", "log_level", ""},
      {"space in key is another key", "log level = 4\n", "log_level", ""},
      {"unicode white space trimmed", "\xE3\x80\x80log_dir\xC2\xA0=\xE2\x80\x83x\xE2\x80\xA8\n",
       "log_dir", "x"},
      {"bom keeps the first key from matching", "\xEF\xBB\xBFlog_level=4\nlog_dir=d\n", "log_level",
       ""},
      {"line after a bom works", "\xEF\xBB\xBFlog_level=4\nlog_dir=d\n", "log_dir", "d"},
      {"cr alone ends no line", "log_level=4\rlog_dir=x\r", "log_level", "4\rlog_dir=x"},
      {"no final line feed", "log_dir=x", "log_dir", "x"},
      {"empty value", "cgp_base_dir =\n", "cgp_base_dir", ""},
      {"greek key lowered", "\xCE\xA3=1\n", "\xCF\x83", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(config_value(parse_config(c.text), c.key), c.want);
  }
}

TEST(ParseConfig, EmptyKeyIsStoredAndHarmless) {
  const Config cfg = parse_config("= x\n");
  EXPECT_EQ(cfg.size(), 1u);
  EXPECT_EQ(config_value(cfg, ""), "x");
}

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
    EXPECT_EQ(log_threshold(cfg), c.want);
  }
  EXPECT_EQ(log_threshold(Config{}), 3u);
}

TEST(Settings, DefaultsPerPlatform) {
  const Config empty;
  EXPECT_EQ(cgp_base_dir(PathStyle::kWindows, empty), "C:\\CommuniGate Files");
  EXPECT_EQ(submitted_folder(PathStyle::kWindows, empty), "C:\\CommuniGate Files\\Submitted");
  EXPECT_EQ(cgp_base_dir(PathStyle::kPosix, empty), "/var/CommuniGate");
  EXPECT_EQ(submitted_folder(PathStyle::kPosix, empty), "/var/CommuniGate/Submitted");

  Config base;
  base["cgp_base_dir"] = "D:\\CGP\\";
  EXPECT_EQ(submitted_folder(PathStyle::kWindows, base), "D:\\CGP\\Submitted");
  base["submitted_dir"] = "rel\\spool";
  EXPECT_EQ(submitted_folder(PathStyle::kWindows, base), "rel\\spool");
}

TEST(Candidates, OrderPerPlatform) {
  // Each installed path only on its own platform: "/var/..." on Windows is
  // a folder of the current drive that anyone may create.
  EXPECT_EQ(
      config_candidates(PathStyle::kWindows, "C:\\Prog"),
      (std::vector<std::string>{"C:\\Prog\\quire-stamp.cfg",
                                "C:\\CommuniGate Files\\Helpers\\quire-stamp\\quire-stamp.cfg"}));
  EXPECT_EQ(config_candidates(PathStyle::kPosix, "/opt/qs"),
            (std::vector<std::string>{"/opt/qs/quire-stamp.cfg",
                                      "/var/CommuniGate/Helpers/quire-stamp/quire-stamp.cfg"}));
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(LoadConfig, FirstReadableUtf8FileWins) {
  testing_support::TempFolder tmp;
  const std::string missing = tmp.join("missing.cfg");
  const std::string folder = tmp.join("folder.cfg");
  const std::string utf16 = tmp.join("utf16.cfg");
  const std::string empty = tmp.join("empty.cfg");
  const std::string full = tmp.join("full.cfg");
  ASSERT_TRUE(platform::create_folders(folder).ok());
  write_file(utf16, std::string("\xFF\xFEl\0o\0g\0", 8));
  write_file(empty, "");
  write_file(full, "log_level = 4\n");

  EXPECT_EQ(config_value(load_config_from({missing, folder, utf16, full}).config, "log_level"),
            "4");
  // An empty file is still the file: later candidates are not read.
  EXPECT_TRUE(load_config_from({empty, full}).config.empty());
  EXPECT_TRUE(load_config_from({missing, folder}).config.empty());
}

TEST(LoadConfig, TellsWhatBecameOfEachCandidate) {
  testing_support::TempFolder tmp;
  const std::string missing = tmp.join("missing.cfg");
  const std::string folder = tmp.join("folder.cfg");
  const std::string latin1 = tmp.join("latin1.cfg");
  const std::string full = tmp.join("full.cfg");
  const std::string later = tmp.join("later.cfg");
  ASSERT_TRUE(platform::create_folders(folder).ok());
  write_file(latin1, "hmac_secret = caf\xE9\n");
  write_file(full, "log_level = 4\n");
  write_file(later, "log_level = 1\n");

  const LoadedConfig loaded = load_config_from({missing, folder, latin1, full, later});
  EXPECT_EQ(config_value(loaded.config, "log_level"), "4");
  struct Want {
    std::string_view name;
    const std::string& path;
    CandidateStatus status;
    bool has_why;
  };
  const Want want[] = {
      {"missing", missing, CandidateStatus::kAbsent, false},
      {"a folder", folder, CandidateStatus::kSkipped, true},
      {"not UTF-8", latin1, CandidateStatus::kSkipped, true},
      {"the one used", full, CandidateStatus::kUsed, false},
      {"after the one used", later, CandidateStatus::kNotTried, false},
  };
  ASSERT_EQ(loaded.candidates.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].name);
    const CandidateOutcome& got = loaded.candidates[i];
    EXPECT_EQ(got.path, want[i].path);
    EXPECT_EQ(got.status, want[i].status);
    EXPECT_EQ(!got.why.empty(), want[i].has_why) << got.why;
  }
  EXPECT_EQ(loaded.candidates[2].why, "not UTF-8");
  // A folder's reason is the system's: "description (os error N)".
  EXPECT_NE(loaded.candidates[1].why.find(" (os error "), std::string::npos)
      << loaded.candidates[1].why;
}

}  // namespace
}  // namespace config
