#include <gtest/gtest.h>

#include <string>

#include "link/selftest.hpp"

namespace {

TEST(Selftest, LineIsPinned) {
  // Operators and gateways compare against this exact line: it must never
  // change.
  EXPECT_EQ(link::selftest_line(),
            "selftest OK \xE2\x80\x94 sig=2430a1ddc24f66ac713b92218d4c1c0e "
            "url=https://gateway.example.net/unsub?list=updates%40example.org&email=ann%40x.test"
            "&sig=2430a1ddc24f66ac713b92218d4c1c0e\n");
}

}  // namespace
