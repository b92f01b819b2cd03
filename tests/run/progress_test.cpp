#include "run/progress.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <new>

namespace run {
namespace {

TEST(RunProgress, OutOfMemoryMessage) {
  RunProgress p;
  p.prepare();
  p.set_total(3);
  p.count_one();
  EXPECT_EQ(p.out_of_memory_message(),
            "out of memory \xE2\x80\x94 run stopped after 1 of 3 recipients");
}

TEST(RunProgress, TheLineNeedsNoMemoryBeyondWhatWasReserved) {
  RunProgress p;
  p.prepare();
  const char* before = p.out_of_memory_message().data();
  // The longest numbers there are: the text must still fit the room.
  p.set_total(std::numeric_limits<std::size_t>::max());
  for (int i = 0; i < 3; ++i) p.count_one();
  const std::string_view longest = p.out_of_memory_message();
  EXPECT_EQ(longest.data(), before);
  EXPECT_TRUE(longest.ends_with(" of 18446744073709551615 recipients")) << longest;
}

}  // namespace
}  // namespace run
