#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "link/signature.hpp"

namespace {

using namespace std::string_view_literals;

struct KnownCase {
  std::string_view name, secret, list, email, want;
};

// Computed independently: HMAC-SHA256 over the hand-folded message, first
// 16 bytes.
const KnownCase kKnown[] = {
    {"mixed-case pair", "demo-keyval", "Updates@Example.ORG", "ANN@x.test",
     "2430a1ddc24f66ac713b92218d4c1c0e"},
    {"empty secret and pair sign the separator alone", "", "", "",
     "b16e85152df8e5b39742268c179d7026"},
    {"empty list", "s3cret", "", "Sub@Example.com", "7106cb23d3c19fba55a29e92f7159aed"},
    {"empty email", "s3cret", "List@Example.com", "", "2a6e316feb5464522fca319fbffcdf50"},
    {"secret used as given, spaces and capitals kept", " Key \xC3\xBC ", "a@b", "c@d",
     "68e54a6eed187bea207703216b5ef59c"},
};

TEST(SignLink, KnownSignatures) {
  for (const KnownCase& c : kKnown) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link::sign_link(c.secret, c.list, c.email).value(), c.want);
  }
}

struct PairCase {
  std::string_view name;
  std::string_view secret_a, list_a, email_a;
  std::string_view secret_b, list_b, email_b;
  bool same;
};

const PairCase kPairs[] = {
    {"mixed case signs like lower case", "k", "Updates@Example.ORG", "ANN@x.test", "k",
     "updates@example.org", "ann@x.test", true},
    {"all capitals sign like lower case", "k", "UPDATES@EXAMPLE.ORG", "ANN@X.TEST", "k",
     "updates@example.org", "ann@x.test", true},
    {"a separator inside a value is not escaped", "k", "A|B", "C", "k", "A", "B|C", true},
    {"empty list folds the address", "k", "", "Sub@X", "k", "", "sub@x", true},
    {"empty address folds the list", "k", "List@X", "", "k", "list@x", "", true},
    {"accented capital is not folded", "k", "list@x", "\xC3\x89lodie@x", "k", "list@x",
     "\xC3\xA9lodie@x", false},
    {"Cyrillic capital is not folded", "k", "\xD0\x90@x", "a@x", "k", "\xD0\xB0@x", "a@x", false},
    {"'@' is not a capital of '`'", "k", "@", "", "k", "`", "", false},
    {"'[' is not a capital of '{'", "k", "[", "", "k", "{", "", false},
    {"list and address are not interchangeable", "k", "a@x", "b@x", "k", "b@x", "a@x", false},
    {"the separator's place matters", "k", "ab", "", "k", "a", "b", false},
    {"the secret is not folded", "Key", "a@x", "b@x", "key", "a@x", "b@x", false},
};

TEST(SignLink, FoldingAndSeparator) {
  for (const PairCase& c : kPairs) {
    SCOPED_TRACE(c.name);
    const std::string a = link::sign_link(c.secret_a, c.list_a, c.email_a).value();
    const std::string b = link::sign_link(c.secret_b, c.list_b, c.email_b).value();
    if (c.same) {
      EXPECT_EQ(a, b);
    } else {
      EXPECT_NE(a, b);
    }
  }
}

TEST(SignLink, LongSecretSignsLikeItsDigest) {
  // A secret longer than the 64-byte block is keyed by its SHA-256 digest
  // (RFC 2104); the digest of 131 bytes 0xaa, from the openssl command line.
  const std::string long_secret(131, '\xaa');
  const std::string_view digest =
      "\x45\xad\x4b\x37\xc6\xe2\xfc\x0a\x2c\xfc\xc1\xb5\xda\x52\x41\x32"
      "\xec\x70\x76\x15\xc2\xca\xe1\xdb\xbc\x43\xc9\x7a\xa5\x21\xdb\x81"sv;
  ASSERT_EQ(digest.size(), 32u);
  EXPECT_EQ(link::sign_link(long_secret, "List@Example.org", "Sub@Example.com").value(),
            link::sign_link(digest, "List@Example.org", "Sub@Example.com").value());
}

TEST(SignLink, AlwaysThirtyTwoLowerHexDigits) {
  const std::string long_value(10000, 'Z');
  for (const std::string_view value : {""sv, "a"sv, std::string_view(long_value)}) {
    SCOPED_TRACE(value.size());
    const std::string sig = link::sign_link(value, value, value).value();
    EXPECT_EQ(sig.size(), link::kSignatureLength);
    EXPECT_EQ(sig.find_first_not_of("0123456789abcdef"), std::string::npos) << sig;
  }
}

}  // namespace
