// A fresh folder for one test, removed with everything in it at the end.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.hpp"

namespace testing_support {

class TempFolder {
 public:
  TempFolder() {
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = ".";
    const std::filesystem::path p =
        base / ("qs-test-" + std::to_string(platform::process_id()) + "-" +
                std::to_string(platform::now_ns()) + "-" + std::to_string(counter++));
    // The program's paths are UTF-8 on every platform.
    const std::u8string u8 = p.u8string();
    path_.assign(u8.begin(), u8.end());
    std::filesystem::create_directories(p, ec);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(std::u8string(path_.begin(), path_.end())),
                                ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string join(std::string_view name) const { return platform::join_path(path_, name); }

 private:
  std::string path_;
};

}  // namespace testing_support
