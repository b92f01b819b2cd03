#include "cli/check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "../temp_folder.hpp"
#include "config/settings.hpp"

namespace cli {
namespace {

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(CheckInstallation, CandidatesAfterTheOneUsed) {
  testing_support::TempFolder tmp;
  const std::string used = tmp.join("used.cfg");
  const std::string later = tmp.join("later.cfg");
  const std::string missing = tmp.join("missing.cfg");
  write_file(used, "log_level = 4\n");
  write_file(later, "log_level = 1\n");

  const Findings f = check_installation(tmp.path(), {missing, used, used, later, missing});
  const std::vector<std::string> lines = f.lines();
  ASSERT_GE(lines.size(), 6u);
  const std::vector<std::string> want = {
      "program folder: " + tmp.path(),
      "configuration " + missing + ": absent",
      "configuration " + used + ": used",
      "configuration " + later + ": skipped: an earlier file is used",
  };
  // Each place once, however often it is among the candidates.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), want);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "log_level: 4 (file, line 1)"), lines.end());
}

TEST(CheckInstallation, EveryKnownKeyHasItsLineAndTheSecretStaysHidden) {
  testing_support::TempFolder tmp;
  const std::string cfg = tmp.join("quire-stamp.cfg");
  write_file(cfg, "hmac_secret = \"top secret value 123\"\nHMAC_SECRET = Zq8-hidden-\xC3\xA9-1\n");
  const Findings f = check_installation(tmp.path(), {cfg});
  const std::string report = f.report();
  EXPECT_EQ(report.find("Zq8-hidden"), std::string::npos) << report;
  EXPECT_EQ(report.find("top secret"), std::string::npos) << report;
  const std::vector<std::string> lines = f.lines();
  for (std::string_view want : {
           "hmac_secret: set (14 characters) (file, line 2)",
           "warning: hmac_secret is set on more than one line (1, 2); the last one counts",
           "problem: hmac_secret is shorter than 16 bytes, so it can be guessed and links "
           "forged; use 32 random characters or more",
           "problem: gateway_url is empty, so no copy gets a footer",
           "sample link: none, since hmac_secret and gateway_url are both needed",
       }) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want << "\n" << report;
  }
  for (const config::SettingRow& key : config::setting_rows()) {
    const std::string head = std::string(key.name) + ": ";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.starts_with(head); }),
              1)
        << key.name;
  }
  EXPECT_EQ(f.exit_status(), 1);
}

}  // namespace
}  // namespace cli
