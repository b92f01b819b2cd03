#include "config/log.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace config {
namespace {

TEST(LogLine, Format) {
  EXPECT_EQ(format_log_line("2026-01-02 03:04:05", LogLevel::kWarn, 4658, "a\nb"),
            "2026-01-02 03:04:05 WARN [4658] a\nb\n");
  EXPECT_EQ(format_log_line("2026-01-02 03:04:05", LogLevel::kError, 0, ""),
            "2026-01-02 03:04:05 ERROR [0] \n");
  // The widest process id still fits the room a caller reserves.
  const std::string widest =
      format_log_line("2026-01-02 03:04:05", LogLevel::kDebug, UINT64_MAX, "");
  EXPECT_LE(widest.size(), kLogLineOverhead);
}

TEST(LogPath, FolderOrProgramFolder) {
  Config cfg;
  EXPECT_EQ(log_path(read_settings(cfg), "prog"), platform::join_path("prog", "quire-stamp.log"));
  cfg["log_dir"] = "logs";
  EXPECT_EQ(log_path(read_settings(cfg), "prog"), platform::join_path("logs", "quire-stamp.log"));
}

TEST(LogLine, NeverShowsTheSecret) {
  std::vector<CapturedLine> lines;
  capture_log_for_tests(&lines, 4);
  hide_in_log("4ade90");
  log_line(LogLevel::kError, "read queue file /v\rhmac_secret = 4ade90\r/q failed");
  log_line(LogLevel::kInfo, "nothing secret");
  hide_in_log("");
  capture_log_for_tests(nullptr, 0);
  const std::vector<CapturedLine> want = {
      {LogLevel::kError, "read queue file /v\rhmac_secret = (hidden: holds the secret)\r/q failed"},
      {LogLevel::kInfo, "nothing secret"},
  };
  EXPECT_EQ(lines, want);
}

}  // namespace
}  // namespace config
