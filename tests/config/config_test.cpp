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
      {"one pair of double quotes goes", "gateway_url=\"https://x\"\n", "gateway_url", "https://x"},
      {"white space inside the quotes stays", "hmac_secret = \" a b \" \n", "hmac_secret", " a b "},
      {"only one pair goes", "hmac_secret=\"\"x\"\"\n", "hmac_secret", "\"x\""},
      {"two quotes are the empty value", "log_dir=\"\"\n", "log_dir", ""},
      {"a lone quote stays", "log_dir=\"\n", "log_dir", "\""},
      {"a quote at one end stays", "log_dir=\"C:\\x\n", "log_dir", "\"C:\\x"},
      {"single quotes stay", "log_dir='x'\n", "log_dir", "'x'"},
      {"quotes inside stay", "hmac_secret=a\"b\"c\n", "hmac_secret", "a\"b\"c"},
      {"remark is part of the value", "log_level = 4   # four\n", "log_level", "4   # four"},
      {"comment after spaces", "   # log_level = 4\n", "log_level", ""},
      {"hash inside the key", "a#b = 1\n", "a#b", "1"},
      {"colon is no separator", "log_level: 4\n", "log_level", ""},
      {"hyphen is another key", "log-level = 4\n", "log_level", ""},
      {"space in key is another key", "log level = 4\n", "log_level", ""},
      {"unicode white space trimmed", "\xE3\x80\x80log_dir\xC2\xA0=\xE2\x80\x83x\xE2\x80\xA8\n",
       "log_dir", "x"},
      {"cr alone ends a line", "log_level=4\rlog_dir=x\r", "log_level", "4"},
      {"cr alone ends the secret's line too", "cgp_base_dir=/v\rhmac_secret=s\r", "cgp_base_dir",
       "/v"},
      {"the line after a bare cr", "log_level=4\rlog_dir=x\r", "log_dir", "x"},
      {"mixed line ends", "a=1\r\rb=2\n\r\nc=3", "c", "3"},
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

TEST(LoadConfig, FirstFileThatDecodesWins) {
  testing_support::TempFolder tmp;
  const std::string missing = tmp.join("missing.cfg");
  const std::string folder = tmp.join("folder.cfg");
  const std::string utf16 = tmp.join("broken-utf16.cfg");
  const std::string empty = tmp.join("empty.cfg");
  const std::string full = tmp.join("full.cfg");
  ASSERT_TRUE(platform::create_folders(folder).ok());
  write_file(utf16, std::string("\xFF\xFEl\0o\0g", 7));  // half a code unit at the end
  write_file(empty, "");
  write_file(full, "log_level = 4\n");

  EXPECT_EQ(
      config_value(probe_config_candidates({missing, folder, utf16, full}).config, "log_level"),
      "4");
  // An empty file is still the file: later candidates are not read.
  EXPECT_TRUE(probe_config_candidates({empty, full}).config.empty());
  EXPECT_TRUE(probe_config_candidates({missing, folder}).config.empty());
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

  const ConfigProbe loaded = probe_config_candidates({missing, folder, latin1, full, later});
  EXPECT_EQ(config_value(loaded.config, "log_level"), "4");
  struct Want {
    std::string_view name;
    const std::string& path;
    CandidateOutcome::State status;
    bool has_why;
  };
  const Want want[] = {
      {"missing", missing, CandidateOutcome::State::kAbsent, false},
      {"a folder", folder, CandidateOutcome::State::kSkipped, true},
      {"not UTF-8", latin1, CandidateOutcome::State::kSkipped, true},
      {"the one used", full, CandidateOutcome::State::kUsed, false},
      {"after the one used", later, CandidateOutcome::State::kNotTried, false},
  };
  ASSERT_EQ(loaded.candidates.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].name);
    const CandidateOutcome& got = loaded.candidates[i];
    EXPECT_EQ(got.path, want[i].path);
    EXPECT_EQ(got.state, want[i].status);
    EXPECT_EQ(!got.why.empty(), want[i].has_why) << got.why;
  }
  EXPECT_EQ(loaded.candidates[2].why, "not UTF-8");
  // A folder's reason is the system's: "description (os error N)".
  EXPECT_NE(loaded.candidates[1].why.find(" (os error "), std::string::npos)
      << loaded.candidates[1].why;
}

TEST(DecodeConfigText, Forms) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view name;
    std::string_view bytes;
    std::string_view want_text;  // or the reason, when it declines
    bool ok;
    TextForm want_form;
  };
  const Case cases[] = {
      {"plain UTF-8", "log_level=4\n", "log_level=4\n", true, TextForm::kUtf8},
      {"a UTF-8 byte order mark is dropped", "\xEF\xBB\xBFlog_level=4\n", "log_level=4\n", true,
       TextForm::kUtf8WithBom},
      {"only the first byte order mark", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx", true,
       TextForm::kUtf8WithBom},
      {"empty", "", "", true, TextForm::kUtf8},
      {"UTF-16 little-endian", "\xFF\xFEk\0=\0\xE9\0\n\0"sv, "k=\xC3\xA9\n", true,
       TextForm::kUtf16Le},
      {"UTF-16 big-endian", "\xFE\xFF\0k\0=\0\xE9\0\n"sv, "k=\xC3\xA9\n", true, TextForm::kUtf16Be},
      {"UTF-16 with a surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"sv, "\xF0\x9F\x98\x80", true,
       TextForm::kUtf16Le},
      {"a UTF-16 byte order mark alone", "\xFE\xFF", "", true, TextForm::kUtf16Be},
      {"UTF-16 of an odd length", "\xFF\xFEk\0="sv, kSkipNotUtf16, false, TextForm::kUtf8},
      {"UTF-16 with a high surrogate alone", "\xFF\xFE\x3D\xD8k\0"sv, kSkipNotUtf16, false,
       TextForm::kUtf8},
      {"UTF-16 ending in a high surrogate", "\xFF\xFEk\0\x3D\xD8"sv, kSkipNotUtf16, false,
       TextForm::kUtf8},
      {"UTF-16 with a low surrogate alone", "\xFE\xFF\xDC\x00"sv, kSkipNotUtf16, false,
       TextForm::kUtf8},
      {"Latin-1", "hmac_secret=caf\xE9\n", kSkipNotUtf8, false, TextForm::kUtf8},
      {"a UTF-8 byte order mark before Latin-1", "\xEF\xBB\xBF\xE9", kSkipNotUtf8, false,
       TextForm::kUtf8},
      {"UTF-16 without a byte order mark is read as UTF-8", "k\0=\0"sv, "k\0=\0"sv, true,
       TextForm::kUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_config_text(c.bytes);
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value().text, c.want_text);
      EXPECT_EQ(r.value().form, c.want_form);
    } else {
      EXPECT_EQ(r.reason(), c.want_text);
    }
  }
}

TEST(ParseConfigEntries, LinesAsWritten) {
  const std::vector<ConfigEntry> entries = parse_config_entries(
      "# comment\r\n\rLOG_LEVEL = 4\r\nhmac_secret = \"a # b\"\nno equals here\r  =x");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].line, 3u);
  EXPECT_TRUE(entries[0].has_equals);
  EXPECT_EQ(entries[0].key, "log_level");
  EXPECT_EQ(entries[0].written, "4");
  EXPECT_EQ(entries[0].value, "4");
  EXPECT_EQ(entries[1].line, 4u);
  EXPECT_EQ(entries[1].written, "\"a # b\"");
  EXPECT_EQ(entries[1].value, "a # b");
  EXPECT_EQ(entries[2].line, 5u);
  EXPECT_FALSE(entries[2].has_equals);
  EXPECT_EQ(entries[2].key, "");
  EXPECT_EQ(entries[3].line, 6u);
  EXPECT_EQ(entries[3].key, "");
  EXPECT_EQ(entries[3].value, "x");
}

TEST(ProbeConfigCandidates, OneOutcomePerCandidate) {
  using State = CandidateOutcome::State;
  testing_support::TempFolder tmp;
  const std::string missing = tmp.join("missing.cfg");
  const std::string folder = tmp.join("folder.cfg");
  const std::string latin1 = tmp.join("latin1.cfg");
  const std::string utf16 = tmp.join("utf16.cfg");
  const std::string later = tmp.join("later.cfg");
  ASSERT_TRUE(platform::create_folders(folder).ok());
  write_file(latin1, "hmac_secret = caf\xE9\n");
  write_file(utf16, std::string("\xFF\xFEk\0=\0v\0", 8));
  write_file(later, "log_level = 4\n");

  const ConfigProbe probe = probe_config_candidates({missing, folder, latin1, utf16, later});
  ASSERT_EQ(probe.candidates.size(), 5u);
  const State want[] = {State::kAbsent, State::kSkipped, State::kSkipped, State::kUsed,
                        State::kNotTried};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(probe.candidates[i].path);
    EXPECT_EQ(probe.candidates[i].state, want[i]);
  }
  EXPECT_EQ(probe.candidates[0].path, missing);
  EXPECT_NE(probe.candidates[1].why.find("(os error "), std::string::npos)
      << probe.candidates[1].why;
  EXPECT_EQ(probe.candidates[2].why, kSkipNotUtf8);
  EXPECT_EQ(probe.text.form, TextForm::kUtf16Le);
  EXPECT_EQ(probe.text.text, "k=v");
  EXPECT_EQ(probe.config, (Config{{"k", "v"}}));

  const ConfigProbe none = probe_config_candidates({missing});
  EXPECT_TRUE(none.config.empty());
  EXPECT_EQ(none.candidates[0].state, State::kAbsent);
}

}  // namespace
}  // namespace config
