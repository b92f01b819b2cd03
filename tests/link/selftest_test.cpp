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

TEST(Selftest, PublishedSecretsAreKnownExactly) {
  struct Case {
    std::string_view secret;
    bool published;
  };
  const Case cases[] = {
      {"demo-keyval", true},
      {"REPLACE-ME-with-64-random-hex-digits", true},
      {"demo-keyval ", false},
      {"replace-me-with-64-random-hex-digits", false},
      {"", false},
      {"4ade90c1f2b7e8d34a5c6b7e8f9a0b1c", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(link::is_published_secret(c.secret), c.published) << c.secret;
  }
}

}  // namespace
