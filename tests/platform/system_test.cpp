// Process services, clocks and HMAC-SHA256 of the platform layer, on the
// running system.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.hpp"

namespace platform {
namespace {

std::string file_name(std::string_view path) {
  const std::size_t cut = path.find_last_of(kNativePathStyle == PathStyle::kWindows ? "\\/" : "/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

TEST(Process, ExecutablePathNamesThisProgram) {
  auto exe = executable_path();
  ASSERT_TRUE(exe.ok()) << exe.reason();
  EXPECT_TRUE(is_absolute_path(exe.value())) << exe.value();
  EXPECT_TRUE(path_exists(exe.value())) << exe.value();
  EXPECT_TRUE(file_name(exe.value()).starts_with("platform_tests")) << exe.value();
  auto parent = parent_folder(kNativePathStyle, exe.value());
  ASSERT_TRUE(parent.has_value());
  EXPECT_TRUE(path_exists(*parent)) << *parent;
}

TEST(Process, CurrentFolderAgreesWithTheStandardLibrary) {
  auto here = current_folder();
  ASSERT_TRUE(here.ok()) << here.reason();
  EXPECT_TRUE(is_absolute_path(here.value())) << here.value();
  std::error_code ec;
  const std::u8string want = std::filesystem::current_path(ec).u8string();
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(here.value(), std::string(want.begin(), want.end()));
}

TEST(Process, ProcessIdIsSet) {
  EXPECT_NE(process_id(), 0u);
}

TEST(Process, CommandLine) {
  char prog[] = "quire-stamp";
  char word[] = "help";
  char* argv[] = {prog, word, nullptr};
  const std::vector<std::string> args = command_line(2, argv);
  if (kNativePathStyle == PathStyle::kWindows) {
    // The system's own command line, whatever argv says: it starts with
    // this test program.
    ASSERT_FALSE(args.empty());
    auto exe = executable_path();
    ASSERT_TRUE(exe.ok()) << exe.reason();
    EXPECT_EQ(ascii_lower(file_name(args[0])), ascii_lower(file_name(exe.value()))) << args[0];
  } else {
    EXPECT_EQ(args, (std::vector<std::string>{"quire-stamp", "help"}));
    EXPECT_EQ(command_line(0, argv), std::vector<std::string>{""});
  }
}

TEST(Clock, NowIsInStepsAndAgreesWithTheSystemClock) {
  const std::uint64_t step = clock_step_ns();
  ASSERT_GT(step, 0u);
  const std::uint64_t first = now_ns();
  std::uint64_t last = first;
  // Many readings in a row: each a whole number of steps, none going back,
  // and the clock moves on within a bounded number of them.
  for (int i = 0; i < 10'000'000 && last == first; ++i) {
    const std::uint64_t t = now_ns();
    ASSERT_EQ(t % step, 0u) << t;
    ASSERT_GE(t, last);
    last = t;
  }
  EXPECT_GT(last, first);

  const auto sys = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto diff = static_cast<long long>(last) - static_cast<long long>(sys);
  // Both clocks read the same wall-clock time since 1970; an error in the
  // epoch or the unit is off by years.
  constexpr long long kTenMinutes = 600LL * 1'000'000'000LL;
  EXPECT_LT(diff < 0 ? -diff : diff, kTenMinutes) << last << " vs " << sys;
}

TEST(Clock, LocalTimeStampShape) {
  const std::string s = local_time_stamp();
  ASSERT_EQ(s.size(), 19u) << s;
  const std::string_view pattern = "dddd-dd-dd dd:dd:dd";
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    SCOPED_TRACE(i);
    if (pattern[i] == 'd') {
      EXPECT_TRUE(s[i] >= '0' && s[i] <= '9') << s;
    } else {
      EXPECT_EQ(s[i], pattern[i]) << s;
    }
  }
  auto two = [&](std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
  EXPECT_GE(s.substr(0, 4), "2020");
  EXPECT_GE(two(5), 1);
  EXPECT_LE(two(5), 12);
  EXPECT_GE(two(8), 1);
  EXPECT_LE(two(8), 31);
  EXPECT_LE(two(11), 23);
  EXPECT_LE(two(14), 59);
  EXPECT_LE(two(17), 60);
}

std::string hex(const std::array<std::uint8_t, 32>& mac) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : mac) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

TEST(HmacSha256, KnownValues) {
  const std::string key20(20, '\x0b');
  const std::string key131(131, '\xaa');
  struct Case {
    std::string_view name;
    std::string_view key;
    std::vector<std::string_view> pieces;
    std::string_view want;
  };
  const Case cases[] = {
      {"empty key, empty message",
       "",
       {},
       "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
      {"empty key",
       "",
       {"abc"},
       "fd7adb152c05ef80dccf50a1fa4c05d5a3ec6da95575fc312ae7c5d091836351"},
      {"RFC 4231 case 1",
       key20,
       {"Hi There"},
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"RFC 4231 case 2",
       "Jefe",
       {"what do ya want for nothing?"},
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"RFC 4231 case 2 in pieces",
       "Jefe",
       {"what do ya", "", " want for", " nothing?", ""},
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"RFC 4231 case 6, key longer than a block",
       key131,
       {"Test Using Larger Than Block-Size Key - Hash Key First"},
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(hmac_sha256(c.key, c.pieces).value()), c.want);
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Answers from a real resolver are tested against a stub server in
// tests/e2e; here only what needs none: a spent budget asks nothing.
TEST(Dns, SpentBudgetFailsWithoutAQuery) {
  const TxtAnswer a = query_txt("_dmarc.example.com", std::chrono::milliseconds(0));
  EXPECT_EQ(a.status, TxtStatus::kFailed);
  EXPECT_EQ(a.detail, "time budget spent");
  EXPECT_TRUE(a.records.empty());
}

}  // namespace
}  // namespace platform
