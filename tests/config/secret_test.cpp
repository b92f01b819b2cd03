#include "config/secret.hpp"

#include <gtest/gtest.h>

namespace config {
namespace {

TEST(Secret, HoldsShownAndWithout) {
  struct Case {
    std::string_view name, secret, value;
    bool holds;
    std::string_view without;
  };
  const Case cases[] = {
      {"no secret set", "", "/var/CommuniGate", false, "/var/CommuniGate"},
      {"plain value", "4ade90", "/var/CommuniGate", false, "/var/CommuniGate"},
      {"the secret itself", "4ade90", "4ade90", true, "(hidden: holds the secret)"},
      {"a line read whole", "4ade90", "/v\rhmac_secret = 4ade90\rlog_level = 4", true,
       "/v\rhmac_secret = (hidden: holds the secret)\rlog_level = 4"},
      {"twice", "4ade90", "a4ade90b4ade90", true,
       "a(hidden: holds the secret)b(hidden: holds the secret)"},
      {"a part of the secret is not it", "4ade90", "4ade9", false, "4ade9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(holds_secret(c.secret, c.value), c.holds);
    EXPECT_EQ(shown_value(c.secret, c.value), c.holds ? kHiddenSecret : c.value);
    EXPECT_EQ(without_secret(c.secret, c.value), c.without);
  }
}

}  // namespace
}  // namespace config
