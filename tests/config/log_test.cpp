#include "config/log.hpp"

#include <gtest/gtest.h>

namespace config {
namespace {

TEST(LogLine, Format) {
  EXPECT_EQ(format_log_line("2026-01-02 03:04:05", LogLevel::kWarn, "a\nb"),
            "2026-01-02 03:04:05 WARN a\nb\n");
  EXPECT_EQ(format_log_line("2026-01-02 03:04:05", LogLevel::kError, ""),
            "2026-01-02 03:04:05 ERROR \n");
}

TEST(LogPath, FolderOrProgramFolder) {
  Config cfg;
  EXPECT_EQ(log_path(read_settings(cfg), "prog"), platform::join_path("prog", "quire-stamp.log"));
  cfg["log_dir"] = "logs";
  EXPECT_EQ(log_path(read_settings(cfg), "prog"), platform::join_path("logs", "quire-stamp.log"));
}

}  // namespace
}  // namespace config
